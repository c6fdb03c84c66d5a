// A prepared needle set, complete, so that the layer that holds one can
// give it its room without allocating. Its fields are the search's own:
// prepare_needle_set() fills them, and the anchor search (portable.cpp)
// and the packed search (kernels/scan.h) read them. Nothing else does.
#ifndef DIAGFILTER_SEARCH_NEEDLE_SET_H
#define DIAGFILTER_SEARCH_NEEDLE_SET_H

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
// A set of up to this many needles on one or two anchor bytes is searched,
// where the CPU has a pair scan, by pairs of bytes (below).
constexpr std::size_t PAIRED_NEEDLES_MAX = 8;
constexpr std::size_t PAIRED_ANCHORS_MAX = 2;

struct needle_set {
    std::size_t count = 0;
    std::string_view needles[NEEDLE_SET_MAX];
    const char *bytes[NEEDLE_SET_MAX] = {};  // the same, for the kernels
    std::size_t sizes[NEEDLE_SET_MAX] = {};
    bool has_empty = false;  // an empty needle occurs everywhere
    // A few needles of one byte are looked for first, with memchr, when
    // only whether a needle occurs matters.
    char single_bytes[4] = {};
    std::size_t single_byte_count = 0;

    // The packed search. Each needle has a fingerprint: `fingerprint_size`
    // of its bytes from `fingerprint_at[i]` (all of it when it is shorter).
    // The needles are grouped into buckets, one bit each; a byte's nibbles
    // look up the buckets whose fingerprints may hold that byte at each
    // place. Only the needles of the buckets that a position passes, and
    // whose fingerprint hashes like the bytes there, are compared there.
    std::size_t fingerprint_size = 0;
    std::size_t fingerprint_at[NEEDLE_SET_MAX] = {};
    std::size_t fingerprint_at_max = 0;
    std::uint64_t needles_of_buckets[256] = {};  // for each set of buckets, their needles
    std::uint8_t bucket_reach[256] = {};         // and how far their fingerprints lie into them
    // The needles whose key (the bytes from the fingerprint on, as many as
    // all have) hashes into each slot, and those too short for a whole
    // fingerprint: what a position can begin, by the bytes it holds.
    std::uint64_t fingerprint_slots[KEY_SLOT_COUNT] = {};
    std::uint64_t fingerprint_mask = 0;  // of the bytes of a key
    std::uint64_t short_needles = 0;
    alignas(16) std::uint8_t low_nibbles[FINGERPRINT_MAX][16] = {};
    alignas(16) std::uint8_t high_nibbles[FINGERPRINT_MAX][16] = {};

    // How a needle is compared, once a position may begin it: 8 of its
    // bytes (all of a shorter one) from `check_at[i]`, where the fingerprint
    // is, as one word; for a needle of more than 8 bytes, the 8 at the other
    // end as another; and only then, for a needle of more than 16, in full.
    std::size_t check_at[NEEDLE_SET_MAX] = {};
    std::uint64_t check_word[NEEDLE_SET_MAX] = {};
    std::uint64_t check_mask[NEEDLE_SET_MAX] = {};
    std::size_t other_at[NEEDLE_SET_MAX] = {};
    std::uint64_t other_word[NEEDLE_SET_MAX] = {};

    // The anchor search. Each needle has an anchor byte at `anchor_at[i]`;
    // a position that holds an anchor byte hashes the `key_size` bytes from
    // it into a slot, and only the needles of that slot are compared there.
    // The positions are found with one memchr for each anchor byte, where
    // there are a few, else with the byte table.
    std::size_t anchor_at[NEEDLE_SET_MAX] = {};
    std::size_t anchor_at_max = 0;
    unsigned char anchor_bytes[ANCHORS_BY_MEMCHR] = {};
    std::size_t anchor_count = 0;
    bool is_anchor[256] = {};
    // Whether the set is searched by its anchors: on a CPU without a packed
    // search, and for a set of a few anchor bytes that compiler output
    // seldom holds, where a memchr or two costs less than a vector scan.
    // Where the input holds them more often, the pump may switch
    // (choose_anchor_search()).
    bool by_anchors = false;
    bool packed_ready = false;  // the fields of the packed search are filled
    std::size_t key_size = 0;
    std::uint64_t key_mask = 0;
    std::uint64_t slot_needles[KEY_SLOT_COUNT] = {};

    // The anchor search by pairs, where the CPU has a pair scan: a vector
    // scan for the positions that hold a needle's anchor byte and, at
    // `pair_offset[i]` from it, the byte at the needle's farther end
    // (`pair_partner[i]`), which stops far less often than at every anchor
    // byte where the anchor bytes are common. `pair_anchor[i]` is the index
    // in `anchor_bytes` of the needle's anchor byte. 0 needles paired where
    // the set has more needles or anchor bytes than a pair scan takes.
    std::size_t pair_count = 0;
    std::uint8_t pair_anchor[PAIRED_NEEDLES_MAX] = {};
    unsigned char pair_partner[PAIRED_NEEDLES_MAX] = {};
    std::ptrdiff_t pair_offset[PAIRED_NEEDLES_MAX] = {};
    std::size_t pair_before = 0;  // how far a partner lies before its anchor, at most
    std::size_t pair_after = 0;   // and after it
};

#endif
