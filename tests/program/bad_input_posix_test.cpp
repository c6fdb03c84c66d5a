// Unusual input through the built program: with nothing suppressed the
// output is the input, byte for byte; with suppression exactly the chunks
// that the rules drop are gone, from the output and from the log.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace std::string_literals;

namespace {

struct input_case {
    const char *name;
    std::string (*make)();
};

std::string every_byte_value()
{
    std::string input;
    for (int round = 0; round < 3; ++round) {
        for (int byte = 0; byte < 256; ++byte)
            input += static_cast<char>(byte);
        input += "warning EDC0811 \x80\xff\n";
    }
    return input;
}

// Lines of 998 to 1001 bytes, newline included, with a silenced warning at
// the start or ending just before, at or after the cut at 999.
std::string lines_around_the_chunk_size()
{
    const std::string warning = "warning EDC0811";
    std::string input;
    for (std::size_t length : {998, 999, 1000, 1001}) {
        for (std::size_t from_end : {length - 1, std::size_t{17}, std::size_t{16}, std::size_t{15}}) {
            std::string line(length - 1, 'x');
            line.replace(length - 1 - from_end, warning.size(), warning);
            input += line + '\n';
        }
    }
    return input;
}

// A single line of 100 MiB with warnings and errors all along it.
std::string hundred_mib_line()
{
    std::string input;
    input.reserve(100 << 20);
    const std::string piece = "warning EDC0811 in a long, long line; error EDC0100 too; " + std::string(4000, 'z');
    while (input.size() + piece.size() <= (100u << 20))
        input += piece;
    input.append((100u << 20) - input.size(), 'q');
    return input;
}

const input_case CASES[] = {
    {"nul_bytes", [] { return "\0\0\nwarning EDC0811\0 x\n\0warning EDC0999\n a\0b\0c"s; }},
    {"carriage_returns", [] { return "warning EDC0811\rplain\r\rwarning EDC0999\r"s; }},
    {"crlf_lines", [] { return "Compiling a.c\r\nwarning EDC0811: x\r\nwarning EDC0999: y\r\n"s; }},
    {"every_byte_value", every_byte_value},
    {"lines_around_the_chunk_size", lines_around_the_chunk_size},
    {"ending_inside_a_chunk", [] { return "a\nwarning EDC0999\n"s + std::string(500, 'p') + "warning EDC0811"; }},
    {"no_newline_anywhere", [] { return std::string(10000, 'n') + "warning EDC0811" + std::string(3000, 'm'); }},
    {"hundred_mib_line_without_newline", hundred_mib_line},
};

class BadInput : public testing::TestWithParam<input_case> {};

TEST_P(BadInput, NothingSuppressedCopiesEveryByte)
{
    const std::string input = GetParam().make();
    const filter_result result = run_filter({"-"}, input);
    EXPECT_TRUE(result.output == input) << "output of " << result.output.size() << " bytes for " << input.size();
    EXPECT_EQ(result.status, seen_status(reference_filter(input, {}).error_seen ? -1 : 0));
    EXPECT_EQ(result.errors, "");
}

TEST_P(BadInput, SuppressionDropsExactlyTheSilencedChunks)
{
    const std::string input = GetParam().make();
    const std::vector<std::string> arguments = {"SOM", "EDC0999"};
    const reference_result expected = reference_filter(input, arguments);
    const std::string directory = scratch_directory();
    std::vector<std::string> command_line = arguments;
    command_line.insert(command_line.begin(), directory + "/build.log");
    const filter_result result = run_filter(command_line, input);
    EXPECT_TRUE(result.output == expected.output) << "output of " << result.output.size() << " bytes, "
                                                  << expected.output.size() << " expected";
    EXPECT_TRUE(read_file(directory + "/build.log") == expected.output);
    EXPECT_EQ(result.status, seen_status(expected.error_seen ? -1 : 0));
}

#ifndef _WIN32
// The peak memory of the program on `input`, in KiB, as GNU time, a small
// process of its own, measures it: a program forked from this one would
// count this one's memory as its own. The least of three runs, for where
// the loader places the libraries moves the figure by a few hundred KiB
// from one run to the next. 0 where time is missing.
long peak_memory_kib(const std::string &input_file)
{
    if (access("/usr/bin/time", X_OK) != 0)
        return 0;
    long least = 0;
    for (int run = 0; run < 3; ++run) {
        const std::string directory = scratch_directory();
        const int input = open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        launch_options options;
        options.wrapper = {"/usr/bin/time", "-f", "%M", "-o", directory + "/memory"};
        wait_filter(start_filter({"-", "SOM"}, input, null, null, options));
        close(input);
        close(null);
        const std::string measured = read_file(directory + "/memory");
        const std::size_t last = measured.find_last_not_of('\n');
        const long kib = last == std::string::npos ? 0 : std::atol(measured.c_str() + measured.rfind('\n', last) + 1);
        if (kib <= 0)
            return 0;
        least = run == 0 ? kib : std::min(least, kib);
    }
    return least;
}

// Memory is fixed however long a line is: a line of 100 MiB without a
// newline, silenced chunks and errors all along it, takes what 1 MiB of
// short lines takes.
TEST(BadInput, AHundredMibLineTakesNoMoreMemoryThanShortLines)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/short", compiler_like_input(1 << 20));
    write_file(directory + "/long", hundred_mib_line());
    const long short_line = peak_memory_kib(directory + "/short");
    const long long_line = peak_memory_kib(directory + "/long");
    if (short_line == 0 && missing_tool_fails())
        FAIL() << "GNU time is missing (Debian: apt-get install time)";
    if (short_line == 0)
        GTEST_SKIP() << "GNU time is missing (Debian: apt-get install time)";
    ASSERT_GT(long_line, 0) << "no measurement of the long line";
    EXPECT_LE(long_line, short_line + 512) << long_line << " KiB for a line of 100 MiB, " << short_line
                                           << " KiB for 1 MiB of short lines";
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<input_case> &info) { return std::string(info.param.name); });

}  // namespace
