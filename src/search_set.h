// The fields of a prepared set of texts, for the search files: how it is
// prepared (search_prepare.cpp) and how each search path reads it
// (search_plain.cpp, search_scan.h). Others hold a set only through
// search.h, and need this header only to give one its room.
#ifndef DIAGFILTER_SEARCH_SET_H
#define DIAGFILTER_SEARCH_SET_H

#include "search.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t FINGERPRINT_MAX = 3;
constexpr std::size_t BUCKET_COUNT = 8;
constexpr std::size_t KEY_SLOT_COUNT = 256;
// Up to this many anchor bytes are each found with memchr, which the C
// library vectorises; with more, one pass over a byte table costs less.
constexpr std::size_t ANCHORS_BY_MEMCHR = 8;

struct text_set {
    std::size_t count = 0;
    std::string_view texts[TEXT_SET_MAX];
    const char *bytes[TEXT_SET_MAX] = {};  // the same, for the vector scans
    std::size_t sizes[TEXT_SET_MAX] = {};
    bool has_empty = false;  // an empty text occurs everywhere
    // A few texts of one byte are looked for first, with memchr, when only
    // whether a text occurs matters.
    char single_bytes[4] = {};
    std::size_t single_byte_count = 0;

    // The packed search. Each text has a fingerprint: `fingerprint_size`
    // of its bytes from `fingerprint_at[i]` (all of it when it is shorter).
    // The texts are grouped into buckets, one bit each; a byte's nibbles
    // look up the buckets whose fingerprints may hold that byte at each
    // place. Only the texts of the buckets that a position passes, and
    // whose fingerprint hashes like the bytes there, are compared there.
    std::size_t fingerprint_size = 0;
    std::size_t fingerprint_at[TEXT_SET_MAX] = {};
    std::size_t fingerprint_at_max = 0;
    std::uint64_t texts_of_buckets[256] = {};  // for each set of buckets, their texts
    std::uint8_t bucket_reach[256] = {};       // and how far their fingerprints lie into them
    // The texts whose key (the bytes from the fingerprint on, as many as all
    // have) hashes into each slot, and those too short for a whole
    // fingerprint: what a position can begin, by the bytes it holds.
    std::uint64_t fingerprint_slots[KEY_SLOT_COUNT] = {};
    std::uint64_t fingerprint_mask = 0;  // of the bytes of a key
    std::uint64_t short_texts = 0;
    alignas(16) std::uint8_t low_nibbles[FINGERPRINT_MAX][16] = {};
    alignas(16) std::uint8_t high_nibbles[FINGERPRINT_MAX][16] = {};

    // How a text is compared, once a position may begin it: 8 of its bytes
    // (all of a shorter one) from `check_at[i]`, where the fingerprint is,
    // as one word; for a text of more than 8 bytes, the 8 at the other end
    // as another; and only then, for a text of more than 16, in full.
    std::size_t check_at[TEXT_SET_MAX] = {};
    std::uint64_t check_word[TEXT_SET_MAX] = {};
    std::uint64_t check_mask[TEXT_SET_MAX] = {};
    std::size_t other_at[TEXT_SET_MAX] = {};
    std::uint64_t other_word[TEXT_SET_MAX] = {};

    // The plain search, for CPUs without a byte shuffle and for sets that it
    // searches faster. Each text has an anchor byte at `anchor_at[i]`; a position that holds an anchor byte
    // hashes the `key_size` bytes from it into a slot, and only the texts
    // of that slot are compared there. The positions are found with one
    // memchr for each anchor byte, where there are a few, else with the
    // byte table.
    std::size_t anchor_at[TEXT_SET_MAX] = {};
    std::size_t anchor_at_max = 0;
    unsigned char anchor_bytes[ANCHORS_BY_MEMCHR] = {};
    std::size_t anchor_count = 0;
    bool is_anchor[256] = {};
    // A memchr or two on anchor bytes that few positions of compiler output
    // hold costs less than a vector scan: the plain search is the faster
    // one for such a set, on any CPU. Where the input holds them more
    // often, the pump may choose the scan again (search_by_anchors()).
    bool plain_is_faster = false;
    bool packed_ready = false;  // the fields of the packed search are filled
    std::size_t key_size = 0;
    std::uint64_t key_mask = 0;
    std::uint64_t slot_texts[KEY_SLOT_COUNT] = {};
};

// Fills the fields of the packed search, once: build_text_set() leaves them
// empty for a set that it has searched by its anchors.
void prepare_packed_search(text_set &set);

#endif
