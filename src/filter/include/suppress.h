// The suppression list and the test that drops silenced compiler warnings.
#ifndef DIAGFILTER_SUPPRESS_H
#define DIAGFILTER_SUPPRESS_H

#include "search.h"

#include <cstddef>
#include <string_view>

constexpr std::size_t MAX_SUPPRESS_PATTERNS = 50;
constexpr std::string_view WARNING_MARKER = "warning EDC";

// The patterns, in the order they were added. Each refers to a
// command-line argument or to a text of the SOM group; none is copied.
extern std::string_view suppress_patterns[MAX_SUPPRESS_PATTERNS];
extern std::size_t suppress_count;

// How many patterns `argument` adds to the list: 3 for "SOM", else 1.
std::size_t patterns_for(const char *argument);

// Adds one command-line argument: the three SOM texts for "SOM", else the
// argument itself. An argument that no longer fits is not stored; the
// command line is checked with patterns_for() before this is called.
void add_suppress_argument(const char *argument);

// Empties the list, for another run in the same process (start_run()).
void clear_suppress_list();

// The patterns as one needle set, to search for all at once. Prepared
// when first asked for after the list changed; pump() asks before its
// first read, so that no input waits on it. The pump may change how it is
// searched (choose_anchor_search()), which gives the same answers.
needle_set &pattern_set();

// Where WARNING_MARKER first occurs in `text`, or NOT_FOUND.
std::size_t find_warning_marker(std::string_view text);

// 1 when the chunk is to be written, 0 when it is a silenced warning: it
// contains WARNING_MARKER and at least one pattern.
int line_is_kept(std::string_view chunk);

#endif
