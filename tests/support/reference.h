// A filter written straight from the rules, to hold the real one
// against: the input is cut into chunks one at a time, and every chunk is
// searched whole with std::string_view::find. No speed tricks.
#ifndef DIAGFILTER_TESTS_REFERENCE_H
#define DIAGFILTER_TESTS_REFERENCE_H

#include <string>
#include <string_view>
#include <vector>

struct reference_result {
    std::string output;
    std::string silenced;  // the chunks left out, in order
    bool error_seen = false;
};

// The patterns that the suppression arguments stand for.
std::vector<std::string> reference_patterns(const std::vector<std::string> &arguments);

// The chunks of `input`, in order.
std::vector<std::string_view> reference_chunks(std::string_view input);

reference_result reference_filter(std::string_view input, const std::vector<std::string> &arguments);

// At least `size` bytes of a build's output, in groups of three lines: a
// warning that SOM silences, one that it keeps, a compile line; with an
// error after the eighth group, so that a failure must win over it.
std::string compiler_like_input(std::size_t size);

// Empty when `actual` is `expected`, else where and how they differ, in a
// line short enough to read for outputs of any size.
std::string first_difference(std::string_view actual, std::string_view expected);

#endif
