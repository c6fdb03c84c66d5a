// -c: how many chunks each pattern silenced, said once the copies are
// done, so that patterns that silence nothing any more can be found.
#ifndef DIAGFILTER_COUNTS_H
#define DIAGFILTER_COUNTS_H

#include <string_view>

// Starts the counts of the patterns in the list, all added by now.
void start_counts();

// Counts a silenced chunk for every pattern that it holds.
void count_silenced(std::string_view chunk);

// One line a pattern on standard error, in the list's order, a pattern
// given twice once: "N silenced by <PATTERN>", with ": no warning held it"
// where N is 0.
void report_counts();

#endif
