// What the pump looks for in a block, and how it decides the chunks where
// it finds it. A silenced warning holds both a pattern and the warning
// marker, so either will do: the patterns or the marker, whichever costs
// less to find and to decide the chunks of on the input so far. Where
// either shows, a candidate: a chunk that may be a silenced warning.
#ifndef DIAGFILTER_CANDIDATES_H
#define DIAGFILTER_CANDIDATES_H

#include "pump.h"
#include "search.h"

#include <cstddef>
#include <string_view>

// A batch holds the first candidates in a text, in order: where each
// begins, its length, and which pattern it is. `count` is 0 when there is
// none, or when no chunk can be dropped; when it is CANDIDATE_BATCH, more
// may follow.
constexpr std::size_t CANDIDATE_BATCH = 64;

struct candidate_batch {
    needle_match matches[CANDIDATE_BATCH];
    std::size_t count;
    bool is_marker;  // the warning marker, else patterns
};

// What looking one way finds in `text`: how far it was searched, the
// occurrences (at most `most` of them, and the text is searched up to the
// last), the lines that hold one, and, when the patterns are looked for,
// the lines among those that hold no warning marker, the positions at
// which their search stopped to compare, and whether it is the anchor
// search. The cost model weighs these; bench/cost_probe measures what each
// costs.
struct search_counts {
    std::size_t bytes;
    std::size_t occurrences;
    std::size_t lines;
    std::size_t non_warning_lines;
    std::size_t stops;
    bool by_anchors;
};

search_counts count_looked_for(std::string_view text, bool marker, std::size_t most);

// Starts a new input, looking for what `looking` says: forgets what was
// learnt of the last one.
void start_candidate_search(look_for looking);

// Whether the marker is what is looked for now.
bool looking_for_marker();

void find_candidates(std::string_view text, candidate_batch &batch);

// The answer of line_is_kept(chunk), for a chunk that holds the start of
// the first candidate of a batch that begins in it, with `candidate.at` made
// relative to the chunk. What was found is not searched for again.
int candidate_is_kept(std::string_view chunk, const needle_match &candidate, bool is_marker);

#endif
