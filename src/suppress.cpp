// The suppression list and the warning test.
//
// The pump searches whole blocks for the entries and asks line_is_kept()
// about each chunk where one shows, so the entries are indexed as they are
// added (the entry index, below). No search costs more for more entries.
#include "suppress.h"

#include "search.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

std::string_view suppress_patterns[MAX_SUPPRESS_PATTERNS];
std::size_t suppress_count = 0;

namespace {

constexpr const char *SOM_KEYWORD = "SOM";
constexpr std::string_view SOM_GROUP[] = {"EDC0811", "EDC0805", "somInitializeClass"};

constexpr std::size_t WARNING_MARKER_ANCHOR = rarest_byte(WARNING_MARKER);

// The entry index. Every entry has a key: `key_length` of its bytes (the
// shortest entry's length, at most 8), taken where the entry has a rare
// byte. A text is looked at only where it holds a byte that begins a key
// and, `pair_distance` bytes on, a byte that a key holds there; only there
// is the key found hashed, and only the entries in its bucket compared.
constexpr std::size_t KEY_BYTES_MAX = 8;
constexpr unsigned BUCKET_BITS = 11;
constexpr std::size_t BUCKET_COUNT = std::size_t{1} << BUCKET_BITS;
static_assert(MAX_SUPPRESS_PATTERNS <= 64, "an entry set must fit one bucket word");

std::uint64_t bucket_entries[BUCKET_COUNT];     // bit i: entry i's key hashes here
std::size_t key_offset[MAX_SUPPRESS_PATTERNS];  // where each entry's key begins in it
std::size_t key_length = 0;
std::uint64_t key_mask = 0;
bool has_empty_entry = false;
std::array<bool, 256> begins_key{};             // the bytes that begin keys
char key_starts[MAX_SUPPRESS_PATTERNS];         // the same, as a list
std::size_t key_start_count = 0;
std::size_t pair_distance = 0;                  // where in the keys the second bytes of the pair lie
char pair_seconds[MAX_SUPPRESS_PATTERNS];       // the distinct bytes the keys hold there
std::size_t pair_second_count = 0;

// `key_length` bytes at `p`, as one word in a fixed byte order.
std::uint64_t load_key(const char *p, std::size_t available)
{
    std::uint64_t word = 0;
    if (available >= KEY_BYTES_MAX) {
        std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
    } else {
        for (std::size_t i = 0; i < available; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return word & key_mask;
}

std::size_t bucket_of(std::uint64_t key)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - BUCKET_BITS));
}

// Where the key of `entry` begins: at a byte that already begins another
// key if one is in reach (fewer bytes to look for), else at its rarest.
std::size_t choose_key_offset(std::string_view entry)
{
    const std::string_view reach{entry.data(), entry.size() - key_length + 1};
    for (std::size_t at = 0; at < reach.size(); ++at) {
        if (begins_key[static_cast<unsigned char>(reach[at])])
            return at;
    }
    return rarest_byte(reach);
}

// The distance at which the keys' second bytes are fewest and rarest,
// with the bytes found there. A distance of 0 means none: single bytes.
void choose_pair()
{
    pair_distance = 0;
    std::memcpy(pair_seconds, key_starts, key_start_count);
    pair_second_count = key_start_count;
    std::size_t best_score = SIZE_MAX;
    for (std::size_t distance = 1; distance < key_length; ++distance) {
        std::array<bool, 256> seen{};
        char bytes[MAX_SUPPRESS_PATTERNS];
        std::size_t count = 0;
        std::size_t score = 0;
        for (std::size_t i = 0; i < suppress_count; ++i) {
            const auto byte = static_cast<unsigned char>(suppress_patterns[i][key_offset[i] + distance]);
            if (!seen[byte]) {
                seen[byte] = true;
                bytes[count++] = static_cast<char>(byte);
                score += 1 + BYTE_RANKS[byte];
            }
        }
        if (count <= BYTE_SET_MAX && score < best_score) {
            best_score = score;
            pair_distance = distance;
            std::memcpy(pair_seconds, bytes, count);
            pair_second_count = count;
        }
    }
}

void index_entries()
{
    std::memset(bucket_entries, 0, sizeof bucket_entries);
    begins_key.fill(false);
    key_start_count = 0;
    has_empty_entry = false;
    key_length = KEY_BYTES_MAX;
    for (std::size_t i = 0; i < suppress_count; ++i) {
        if (suppress_patterns[i].size() < key_length)
            key_length = suppress_patterns[i].size();
    }
    if (key_length == 0) {
        has_empty_entry = true;  // contained in every chunk
        return;
    }
    key_mask = key_length == KEY_BYTES_MAX ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * key_length)) - 1;
    for (std::size_t i = 0; i < suppress_count; ++i) {
        const std::string_view entry = suppress_patterns[i];
        key_offset[i] = choose_key_offset(entry);
        const unsigned char start = static_cast<unsigned char>(entry[key_offset[i]]);
        if (!begins_key[start]) {
            begins_key[start] = true;
            key_starts[key_start_count++] = static_cast<char>(start);
        }
        bucket_entries[bucket_of(load_key(entry.data() + key_offset[i], entry.size() - key_offset[i]))] |=
            std::uint64_t{1} << i;
    }
    choose_pair();
}

// Whether an entry whose key begins at `at` lies wholly in the text.
bool entry_keyed_at(const char *text, std::size_t size, std::size_t at)
{
    if (size - at < key_length)
        return false;
    std::uint64_t candidates = bucket_entries[bucket_of(load_key(text + at, size - at))];
    while (candidates != 0) {
        const auto i = static_cast<std::size_t>(__builtin_ctzll(candidates));
        candidates &= candidates - 1;
        const std::string_view entry = suppress_patterns[i];
        if (at < key_offset[i])
            continue;
        const std::size_t start = at - key_offset[i];
        if (entry.size() <= size - start && std::memcmp(text + start, entry.data(), entry.size()) == 0)
            return true;
    }
    return false;
}

// Where an entry occurs in the text: a position inside the first one whose
// key comes first, or npos. Not for an empty entry.
std::size_t find_entry(std::string_view text)
{
    if (key_start_count <= BYTE_SET_MAX)
        return find_pair_where(text, {key_starts, key_start_count}, pair_distance, {pair_seconds, pair_second_count},
                               entry_keyed_at);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (begins_key[static_cast<unsigned char>(text[at])] && entry_keyed_at(text.data(), text.size(), at))
            return at;
    }
    return std::string_view::npos;
}

bool holds_entry(std::string_view chunk)
{
    return has_empty_entry || find_entry(chunk) != std::string_view::npos;
}

void append_entry(std::string_view text)
{
    if (suppress_count < MAX_SUPPRESS_PATTERNS)
        suppress_patterns[suppress_count++] = text;
}

}  // namespace

std::size_t suppress_entries_for(const char *argument)
{
    return std::strcmp(argument, SOM_KEYWORD) == 0 ? std::size(SOM_GROUP) : 1;
}

void add_suppress_argument(const char *argument)
{
    if (std::strcmp(argument, SOM_KEYWORD) == 0) {
        for (const std::string_view text : SOM_GROUP)
            append_entry(text);
    } else {
        append_entry(argument);
    }
    index_entries();
}

int line_is_kept(std::string_view chunk)
{
    if (suppress_count == 0)
        return 1;
    if (find_text(chunk, WARNING_MARKER, WARNING_MARKER_ANCHOR) == std::string_view::npos)
        return 1;
    return holds_entry(chunk) ? 0 : 1;
}

std::size_t find_suppress_candidate(std::string_view text)
{
    if (suppress_count == 0)
        return std::string_view::npos;
    // Entries are rarer than warnings, so they make the better filter; but
    // an empty entry is in every chunk, and too many key bytes make a slow
    // scan: then the marker is the filter.
    if (has_empty_entry || key_start_count > BYTE_SET_MAX)
        return find_text(text, WARNING_MARKER, WARNING_MARKER_ANCHOR);
    return find_entry(text);
}

void clear_suppress_list()
{
    suppress_count = 0;
    index_entries();
}
