// The suppression list and the test that drops silenced compiler warnings.
#ifndef DIAGFILTER_SUPPRESS_H
#define DIAGFILTER_SUPPRESS_H

#include "search.h"

#include <cstddef>
#include <string_view>

constexpr std::size_t MAX_SUPPRESS_PATTERNS = 50;
constexpr std::string_view WARNING_MARKER = "warning EDC";

// The entries, in the order they were added. Each refers to a command-line
// argument or to a text of the SOM group; none is copied.
extern std::string_view suppress_patterns[MAX_SUPPRESS_PATTERNS];
extern std::size_t suppress_count;

// How many entries `argument` adds to the list: 3 for "SOM", else 1.
std::size_t suppress_entries_for(const char *argument);

// Adds one command-line argument: the three SOM texts for "SOM", else the
// argument itself. An argument that no longer fits is not stored; the
// command line is checked with suppress_entries_for() before this is called.
void add_suppress_argument(const char *argument);

// Prepares the search for the entries once the list is complete; pump()
// calls it before its first read, so that no input waits on it. Without
// it, the first test prepares it.
void prepare_suppress_list();

// 1 when the chunk is to be written, 0 when it is a silenced warning: it
// contains WARNING_MARKER and at least one entry.
int line_is_kept(std::string_view chunk);

// What the pump looks for in a block: the entries or the warning marker,
// whichever costs less to find and to decide the chunks of, since a
// silenced warning holds both.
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

void find_suppress_candidates(std::string_view text, suppress_candidates &batch);

// The answer of line_is_kept(chunk), for a chunk that holds the start of
// the first candidate of a batch that begins in it, with `candidate.at` made
// relative to the chunk. What was found is not searched for again.
int candidate_is_kept(std::string_view chunk, const text_match &candidate, bool is_marker);

// Empties the list, for tests that make many runs in one process.
void clear_suppress_list();

#endif
