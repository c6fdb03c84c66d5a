/*
 * Models the expected filtering result and makes test data for it. The input is cut into chunks,
 * and a chunk goes to the silenced text only if it holds both a warning marker and one of the
 * expanded patterns; otherwise it goes to the output. Both texts keep input order, so together
 * they hold every input byte once.
 */
#include "reference.h"

#include <algorithm>

std::vector<std::string> reference_patterns(const std::vector<std::string> &arguments)
{
    std::vector<std::string> patterns;
    for (const std::string &argument : arguments) {
        if (argument == "SOM") {
            patterns.insert(patterns.end(), {"EDC0811", "EDC0805", "somInitializeClass"});
        } else {
            patterns.push_back(argument);
        }
    }
    return patterns;
}

std::vector<std::string_view> reference_chunks(std::string_view input)
{
    // These views point into the caller's buffer, which must outlive them.
    std::vector<std::string_view> chunks;
    std::size_t at = 0;
    while (at < input.size()) {
        // A line of 1200 bytes plus its newline gives chunks of 999 and 202 bytes.
        const std::string_view next = input.substr(at, 999);
        const std::size_t newline = next.find('\n');
        const std::size_t chunk_end = at + (newline == std::string_view::npos ? next.size() : newline + 1);
        chunks.push_back(input.substr(at, chunk_end - at));
        at = chunk_end;
    }
    return chunks;
}

reference_result reference_filter(std::string_view input, const std::vector<std::string> &arguments)
{
    const std::vector<std::string> patterns = reference_patterns(arguments);
    reference_result result;
    for (const std::string_view chunk : reference_chunks(input)) {
        // Each chunk is judged alone: the tail of a long silenced line has no marker of its own,
        // so it is kept.
        const bool warning = chunk.find("warning EDC") != std::string_view::npos;
        const bool silenced = std::any_of(patterns.begin(), patterns.end(), [&](const std::string &pattern) {
            return chunk.find(pattern) != std::string_view::npos;
        });
        (warning && silenced ? result.silenced : result.output) += chunk;
    }
    // A marker never spans a newline, so anywhere in the input means within
    // one line: in one chunk, or across two chunks of a long line.
    result.error_seen = input.find("error EDC") != std::string_view::npos;
    return result;
}

std::string first_difference(std::string_view actual, std::string_view expected)
{
    if (actual == expected)
        return "";
    // The four-iterator form stops at the shorter text's end.
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(differ.first - actual.begin());
    auto around = [at](std::string_view text) {
        std::string shown;
        // For "abc" against "abcd", at is 3: substr accepts a position equal to the size and
        // yields an empty excerpt.
        for (const char c : text.substr(at, 24))
            shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        return "\"" + shown + "\"";
    };
    return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size()) + " were expected, first differing at byte "
           + std::to_string(at) + ": " + around(actual) + " for " + around(expected);
}

std::string compiler_like_input(std::size_t size)
{
    std::string input;
    // Size is tested only between groups, so the last group is whole and the result may exceed the
    // request.
    for (int i = 0; input.size() < size; ++i) {
        input += "a.c(" + std::to_string(i) + ":1) : warning EDC0811: dropped\n";
        input += "a.c(" + std::to_string(i) + ":2) : warning EDC0999: kept\n";
        if (i == 7)
            input += "a.c(9:9) : error EDC0100: x\n";
        input += "Compiling b" + std::to_string(i) + ".c\n";
    }
    return input;
}
