// Containment: whether, and where, a text occurs in another as contiguous,
// case-sensitive bytes. NUL is an ordinary byte. Every search in the
// program goes through here: find_text() for one text, find_any() for a
// set of texts searched for in one pass.
#ifndef DIAGFILTER_SEARCH_H
#define DIAGFILTER_SEARCH_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes of compiler output in groups, from the rarest to the most
// common, with roughly how many of every 10000 bytes each byte of a group
// makes there ("EDC" stands in every diagnostic). Bytes not listed (control
// bytes, bytes above 0x7f) are rarer still.
struct byte_group {
    const char *bytes;
    unsigned per_10000;
};

constexpr byte_group BYTE_GROUPS[] = {
    {"ZQJXKV", 1},
    {"YWGBPFMUHLRN~`^|\\{}[]@#$%&!?<>*+'\t", 5},
    {"OAISTzqjx", 15},
    {"kvbywg;\"", 40},
    {"98765432=,", 80},
    {"CDE()-", 100},
    {"10:_/.", 150},
    {"pfmhudcl\n", 250},
    {"rsnioat", 500},
    {"e", 700},
    {" ", 1400},
};

// Each byte's rank: 0 for the rarest (those not listed), then by group and
// place in the group.
constexpr std::array<unsigned char, 256> make_byte_ranks()
{
    std::array<unsigned char, 256> ranks{};
    unsigned char rank = 0;
    for (const byte_group &group : BYTE_GROUPS) {
        for (const char *byte = group.bytes; *byte != '\0'; ++byte)
            ranks[static_cast<unsigned char>(*byte)] = ++rank;
    }
    return ranks;
}

constexpr std::array<unsigned char, 256> BYTE_RANKS = make_byte_ranks();

// The position in `text` (not empty) of the byte that is least common in
// compiler output. Searches anchor on it.
constexpr std::size_t rarest_byte(std::string_view text)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (BYTE_RANKS[static_cast<unsigned char>(text[i])] < BYTE_RANKS[static_cast<unsigned char>(text[best])])
            best = i;
    }
    return best;
}

// What the searches give where nothing is found.
constexpr std::size_t NOT_FOUND = std::string_view::npos;

// Where `needle` first occurs in `haystack`, or NOT_FOUND. An
// empty needle occurs at 0. `anchor` is rarest_byte(needle): searches for a
// constant compute it once.
std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t anchor);

// The last newline in `text`, or null.
const char *last_newline(const char *text, std::size_t size);

inline std::size_t find_text(std::string_view haystack, std::string_view needle)
{
    return needle.empty() ? 0 : find_text(haystack, needle, rarest_byte(needle));
}

// A set of texts, prepared once by build_text_set() and then searched for
// all at once by find_any(). Fixed size; it refers to the texts, which must
// outlive it. The members are find_any()'s own.
constexpr std::size_t TEXT_SET_MAX = 64;
constexpr std::size_t FINGERPRINT_MAX = 3;
constexpr std::size_t BUCKET_COUNT = 8;
constexpr std::size_t KEY_SLOT_COUNT = 256;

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

    // The plain search, for CPUs without a byte shuffle. Each text has an
    // anchor byte at `anchor_at[i]`; a position that holds an anchor byte
    // hashes the `key_size` bytes from it into a slot, and only the texts
    // of that slot are compared there. With a single anchor byte the
    // positions are found with memchr.
    std::size_t anchor_at[TEXT_SET_MAX] = {};
    std::size_t anchor_at_max = 0;
    int single_anchor = -1;
    bool is_anchor[256] = {};
    std::size_t key_size = 0;
    std::uint64_t key_mask = 0;
    std::uint64_t slot_texts[KEY_SLOT_COUNT] = {};
};

// Prepares `set` for the first `count` (at most TEXT_SET_MAX) of `texts`:
// any bytes, any lengths, repeats allowed.
void build_text_set(text_set &set, const std::string_view *texts, std::size_t count);

// Where the first occurrence of any text of the set begins, and the length
// and index of the shortest text that occurs there; `at` is
// NOT_FOUND when none occurs. An empty text occurs at 0.
struct text_match {
    std::size_t at;
    std::size_t size;
    std::size_t text;
};

text_match find_any(const text_set &set, std::string_view haystack);

// The first `room` (at least 1) starts in `haystack` at which a text of the
// set begins, in order, each with the shortest text there, found in one
// pass: into `found`, and how many there are. When that is `room`, more may
// follow the last. An empty text begins everywhere; only 0 is given for it.
std::size_t find_all(const text_set &set, std::string_view haystack, text_match *found, std::size_t room);

// Whether any text of the set occurs in `haystack`: find_any() without
// making sure that what it finds is the first.
bool holds_any(const text_set &set, std::string_view haystack);

#endif
