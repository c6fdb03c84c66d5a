// Containment: whether, and where, needles occur in a haystack as
// contiguous, case-sensitive bytes. NUL is an ordinary byte. Every search
// of the program goes through here: find_needle() for one needle, and a
// needle set, prepared once, for many needles searched for in one pass.
#ifndef DIAGFILTER_SEARCH_H
#define DIAGFILTER_SEARCH_H

#include <cstddef>
#include <string_view>

// What the searches give where nothing is found.
constexpr std::size_t NOT_FOUND = std::string_view::npos;

// The position in `needle` (not empty) of the byte that is least common in
// compiler output. Searches anchor on it.
std::size_t rarest_byte(std::string_view needle) noexcept;

// Where `needle` first occurs in `haystack`, or NOT_FOUND. An empty needle
// occurs at 0. `anchor` is rarest_byte(needle): searches for a constant
// compute it once.
std::size_t find_needle(std::string_view haystack, std::string_view needle, std::size_t anchor);

inline std::size_t find_needle(std::string_view haystack, std::string_view needle)
{
    return needle.empty() ? 0 : find_needle(haystack, needle, rarest_byte(needle));
}

// The last newline in `text`, or null.
const char *last_newline(const char *text, std::size_t size);

// A set of needles, prepared once by prepare_needle_set() and then searched
// for all at once. Fixed size; it refers to the needles, which must outlive
// it. Its fields are the search's own (needle_set.h, for its room).
constexpr std::size_t NEEDLE_SET_MAX = 64;
struct needle_set;

// Prepares `set` for the first `count` (at most NEEDLE_SET_MAX) of
// `needles`: any bytes, any lengths, repeats allowed.
void prepare_needle_set(needle_set &set, const std::string_view *needles, std::size_t count);

// Whether the set holds an empty needle, which occurs everywhere.
bool holds_empty_needle(const needle_set &set);

// A set is searched one of two ways, which give the same answers: the
// packed search, a vector scan that costs about the same at every byte; or
// the anchor search, which costs little per byte and more at each position
// that holds an anchor byte: memchr on a few anchor bytes, or, where the CPU
// has a pair scan and the set is small, a vector scan for each needle's
// anchor byte beside the byte at its farther end. prepare_needle_set()
// chooses by how often compiler output holds the anchor bytes; where the
// CPU has no packed search, it is always the anchor search.
bool uses_anchor_search(const needle_set &set);

// Whether this CPU can search the set the other way too.
bool can_switch_search(const needle_set &set);

// Searches the set by its anchors, or with the packed search where the CPU
// has it (can_switch_search()).
void choose_anchor_search(needle_set &set, bool anchors);

// Where a needle of the set begins in a haystack, and the length and index
// of the shortest needle that begins there; `at` is NOT_FOUND when there is
// none. An empty needle begins at 0.
struct needle_match {
    std::size_t at;
    std::size_t size;
    std::size_t needle;
};

// The first `room` (at least 1) matches in `haystack`, at distinct starts
// and in order, found in one pass: into `matches`, and how many there are.
// When that is `room`, more may follow the last. An empty needle begins
// everywhere; only 0 is given for it. `stops`, where given, grows by the
// positions at which the search stopped to compare needles, which is most
// of what it costs beyond its scan.
std::size_t find_first_matches(const needle_set &set, std::string_view haystack, needle_match *matches,
                               std::size_t room, std::size_t *stops = nullptr);

// Whether any needle of the set occurs in `haystack`: find_first_matches()
// without making sure that what it finds is the first.
bool contains_any(const needle_set &set, std::string_view haystack);

#endif
