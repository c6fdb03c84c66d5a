// Containment: whether, and where, a text occurs in another as contiguous,
// case-sensitive bytes. NUL is an ordinary byte. Every search in the
// program goes through here: find_text() for one text, find_all() and its
// kin for a set of texts searched for in one pass.
#ifndef DIAGFILTER_SEARCH_H
#define DIAGFILTER_SEARCH_H

#include <cstddef>
#include <string_view>

// What the searches give where nothing is found.
constexpr std::size_t NOT_FOUND = std::string_view::npos;

// The position in `text` (not empty) of the byte that is least common in
// compiler output. Searches anchor on it.
std::size_t rarest_byte(std::string_view text) noexcept;

// Where `needle` first occurs in `haystack`, or NOT_FOUND. An empty needle
// occurs at 0. `anchor` is rarest_byte(needle): searches for a constant
// compute it once.
std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t anchor);

inline std::size_t find_text(std::string_view haystack, std::string_view needle)
{
    return needle.empty() ? 0 : find_text(haystack, needle, rarest_byte(needle));
}

// The last newline in `text`, or null.
const char *last_newline(const char *text, std::size_t size);

// A set of texts, prepared once by build_text_set() and then searched for
// all at once. Fixed size; it refers to the texts, which must outlive it.
// Its fields are the search's own (search_set.h).
constexpr std::size_t TEXT_SET_MAX = 64;
struct text_set;

// Prepares `set` for the first `count` (at most TEXT_SET_MAX) of `texts`:
// any bytes, any lengths, repeats allowed.
void build_text_set(text_set &set, const std::string_view *texts, std::size_t count);

// Whether the set holds an empty text, which occurs everywhere.
bool holds_empty_text(const text_set &set);

// Whether the set is searched here by its anchor bytes, with memchr, which
// costs little per byte and more per position that holds one; else by a
// vector scan, which costs about the same at every byte. build_text_set()
// chooses by how often compiler output holds the anchor bytes.
bool searched_by_anchors(const text_set &set);

// Whether the other of the two can be chosen on this CPU, and chooses it.
// Both give the same answers.
bool can_choose_search(const text_set &set);
void search_by_anchors(text_set &set, bool by_anchors);

// Where an occurrence of a text of the set begins, and the length and index
// of the shortest text that occurs there; `at` is NOT_FOUND when there is
// none. An empty text occurs at 0.
struct text_match {
    std::size_t at;
    std::size_t size;
    std::size_t text;
};

// The first occurrence of any text of the set.
text_match find_any(const text_set &set, std::string_view haystack);

// The first `room` (at least 1) starts in `haystack` at which a text of the
// set begins, in order, each with the shortest text there, found in one
// pass: into `found`, and how many there are. When that is `room`, more may
// follow the last. An empty text begins everywhere; only 0 is given for it.
// `stops`, where given, grows by the positions at which the search stopped
// to compare texts, which is most of what it costs beyond its scan.
std::size_t find_all(const text_set &set, std::string_view haystack, text_match *found, std::size_t room,
                     std::size_t *stops = nullptr);

// Whether any text of the set occurs in `haystack`: find_any() without
// making sure that what it finds is the first.
bool holds_any(const text_set &set, std::string_view haystack);

#endif
