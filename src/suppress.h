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

// The entries as one set, for searching them all at once. Prepared when
// first asked for after the list changed; pump() asks before its first
// read, so that no input waits on it.
const text_set &suppress_set();

// The entries' set, to choose how it is searched (search_by_anchors()).
text_set &suppress_set_to_tune();

// Where WARNING_MARKER first occurs in `text`, or NOT_FOUND.
std::size_t find_warning_marker(std::string_view text);

// 1 when the chunk is to be written, 0 when it is a silenced warning: it
// contains WARNING_MARKER and at least one entry.
int line_is_kept(std::string_view chunk);

// Empties the list, for tests that make many runs in one process.
void clear_suppress_list();

#endif
