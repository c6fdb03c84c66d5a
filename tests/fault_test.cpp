// The program under real faults: full devices, a closed pipe, an unreadable
// input, a non-blocking input, logs that cannot be made. Nothing may be
// lost, and no failure may end with a status that reads as success.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Several of the pump's blocks, with warnings to drop and an error, so that
// -4 must win over -1.
std::string bulk_input()
{
    return compiler_like_input(400 * 1024);
}

const std::vector<std::string> SOM = {"SOM"};

TEST(Faults, FullLogDeviceIsReportedAndOutputStaysWhole)
{
    const std::string input = bulk_input();
    const filter_result result = run_filter({"/dev/full", "SOM"}, input);
    EXPECT_EQ(result.status, seen_status(IO_FAILED));
    EXPECT_EQ(result.errors, "Can't write </dev/full>: No space left on device\n");
    EXPECT_EQ(result.output, reference_filter(input, SOM).output);
    EXPECT_EQ(result.input_read, static_cast<long long>(input.size()));
}

TEST(Faults, FullOutputDeviceIsReportedAndLogStaysWhole)
{
    const std::string input = bulk_input();
    scratch_streams s(input);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int status = run_with_streams({s.log_path(), "SOM"}, s.input, full, s.errors);
    close(full);
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(s.error_text(), "Can't write standard output: No space left on device\n");
    EXPECT_EQ(read_file(s.log_path()), reference_filter(input, SOM).output);
    EXPECT_EQ(s.input_read(), static_cast<long long>(input.size()));
}

TEST(Faults, ClosedOutputPipeWithSigpipeIgnoredIsReportedAndLogStaysWhole)
{
    const std::string input = bulk_input();
    scratch_streams s(input);
    pipe_ends without_reader;
    without_reader.close_read_end();
    const int output = without_reader.write_end;
    ASSERT_GE(output, 0);
    launch_options options;
    options.ignore_sigpipe = true;
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, output, s.errors, options));
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(s.error_text(), "Can't write standard output: Broken pipe\n");
    EXPECT_EQ(read_file(s.log_path()), reference_filter(input, SOM).output);
    EXPECT_EQ(s.input_read(), static_cast<long long>(input.size()));
}

TEST(Faults, ClosedOutputPipeEndsTheProgramBySigpipeByDefault)
{
    scratch_streams s(bulk_input());
    pipe_ends without_reader;
    without_reader.close_read_end();
    const int output = without_reader.write_end;
    ASSERT_GE(output, 0);
    const int status = run_with_streams({"-"}, s.input, output, s.errors);
    EXPECT_EQ(status, -SIGPIPE);
}

TEST(Faults, UnreadableInputIsReported)
{
    scratch_streams s("");
    const int directory = open(s.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const int status = run_with_streams({s.log_path(), "SOM"}, directory, s.output, s.errors);
    close(directory);
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(s.error_text(), "Can't read standard input: Is a directory\n");
    EXPECT_TRUE(file_exists(s.log_path()));
    EXPECT_EQ(s.output_text(), "");
}

// Waits up to five seconds for `expected` to arrive on `descriptor`.
std::string read_for(int descriptor, std::size_t expected)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.size() < expected && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// A compiler that writes a line and goes on working: the line must come
// through at once, and an empty non-blocking input is waited on, not spun on.
TEST(Faults, NonBlockingInputIsWaitedOnAndLinesComeThroughLive)
{
    scratch_streams s("");
    pipe_ends input, output;
    ASSERT_EQ(fcntl(input.read_end, F_SETFL, fcntl(input.read_end, F_GETFL) | O_NONBLOCK), 0);
    const int child = start_filter({s.log_path(), "SOM"}, input.read_end, output.write_end, s.errors);
    input.close_read_end();
    output.close_write_end();

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string first = "Compiling a.c\n";
    ASSERT_EQ(write(input.write_end, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    EXPECT_EQ(read_for(output.read_end, first.size()), first);  // while the input is still open
    EXPECT_EQ(read_file(s.log_path()), first);            // and the log had it first

    const std::string rest = "a.c : warning EDC0811: x\nlast\n";
    ASSERT_EQ(write(input.write_end, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    input.close_write_end();
    EXPECT_EQ(read_for(output.read_end, 5), "last\n");
    output.close_read_end();
    run_usage usage;
    EXPECT_EQ(wait_filter(child, &usage), 0);
    EXPECT_LT(usage.cpu_seconds, 0.2) << "the filter spun while it waited";
    EXPECT_GE(usage.waits, 2) << "the filter never waited for its input";
    EXPECT_EQ(s.error_text(), "");
}

struct unopenable_case {
    const char *name;
    std::string path;  // "{dir}" stands for a scratch directory holding a regular file "file"
    const char *reason;
};

class UnopenableLog : public testing::TestWithParam<unopenable_case> {};

TEST_P(UnopenableLog, EndsBeforeReadingOrWriting)
{
    scratch_streams s("a.c : warning EDC0999: x\n");
    write_file(s.directory + "/file", "not a directory\n");
    std::string path = GetParam().path;
    if (path.rfind("{dir}", 0) == 0)
        path.replace(0, 5, s.directory);
    const int status = run_with_streams({path, "SOM"}, s.input, s.output, s.errors);
    EXPECT_EQ(status, seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(s.error_text(), "Can't open <" + path + ">: " + GetParam().reason + "\n");
    EXPECT_EQ(s.input_read(), 0);
    EXPECT_EQ(s.output_text(), "");
}

// A log that exists but that the user may not write: refused like any log
// that cannot be opened, before anything is read, and left as it was. Run
// as a user without privileges, whom the file's mode stops (root would
// write it all the same).
TEST(UnopenableLog, ExistingLogThatMayNotBeWritten)
{
    scratch_streams s("a.c : warning EDC0999: x\n");
    write_file(s.log_path(), "yesterday's log\n");
    ASSERT_EQ(chmod(s.log_path().c_str(), 0444), 0);
    const int status = run_unprivileged(s.directory, {s.log_path(), "SOM"}, s.input, s.output, s.errors);
    if (status == 1000 && missing_tool_fails())
        FAIL() << "running as root without setpriv (util-linux): no user without privileges to run as";
    if (status == 1000)
        GTEST_SKIP() << "running as root without setpriv (util-linux): no user without privileges to run as";
    EXPECT_EQ(status, seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(s.error_text(), "Can't open <" + s.log_path() + ">: Permission denied\n");
    EXPECT_EQ(s.input_read(), 0);
    EXPECT_EQ(s.output_text(), "");
    EXPECT_EQ(read_file(s.log_path()), "yesterday's log\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableLog,
                         testing::Values(unopenable_case{"missing_directory", "{dir}/missing/build.log", "No such file or directory"},
                                         unopenable_case{"file_used_as_directory", "{dir}/file/build.log", "Not a directory"},
                                         unopenable_case{"a_directory", "{dir}", "Is a directory"},
                                         unopenable_case{"empty_name", "", "No such file or directory"}),
                         [](const testing::TestParamInfo<unopenable_case> &info) { return std::string(info.param.name); });

}  // namespace
