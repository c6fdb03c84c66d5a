// What the pump looks for in a block, and how it decides the chunks where
// it finds it. A silenced warning holds both an entry and the warning
// marker, so either will do: the entries or the marker, whichever costs
// less to find and to decide the chunks of on the input so far.
#ifndef DIAGFILTER_CANDIDATES_H
#define DIAGFILTER_CANDIDATES_H

#include "search.h"

#include <cstddef>
#include <string_view>

// A batch holds the first occurrences in a text, in order: where each
// begins, its length, and which entry it is. `count` is 0 when none occurs,
// or when no chunk can be dropped; when it is CANDIDATE_BATCH, more may
// follow.
constexpr std::size_t CANDIDATE_BATCH = 64;

struct suppress_candidates {
    text_match found[CANDIDATE_BATCH];
    std::size_t count;
    bool is_marker;  // the warning marker, else entries
};

// What looking one way finds in `text`: how far it was searched, the
// occurrences (at most `most` of them, and the text is searched up to the
// last), the lines that hold one, and, when the entries are looked for, the
// lines among those that hold no warning marker, the positions at which
// their search stopped to compare, and by which path it searches. The cost
// model weighs these; bench/cost_probe measures what each costs.
struct search_counts {
    std::size_t bytes;
    std::size_t occurrences;
    std::size_t lines;
    std::size_t plain_lines;
    std::size_t stops;
    bool by_anchors;  // the entries are searched by their anchor bytes (search.h)
};

search_counts count_looked_for(std::string_view text, bool marker, std::size_t most);

// Starts a new input: forgets what was learnt of the last one.
void reset_candidate_search();

void find_suppress_candidates(std::string_view text, suppress_candidates &batch);

// The answer of line_is_kept(chunk), for a chunk that holds the start of
// the first candidate of a batch that begins in it, with `candidate.at` made
// relative to the chunk. What was found is not searched for again.
int candidate_is_kept(std::string_view chunk, const text_match &candidate, bool is_marker);

// Either way gives the same bytes; tests hold each against the other. With
// an empty entry, which every chunk holds, it is always the marker.
enum class search_way { cheaper, entries, marker };
void force_search_way(search_way way);

#endif
