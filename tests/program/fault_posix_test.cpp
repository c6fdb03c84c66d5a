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
    EXPECT_EQ(read_for(output.read_end, 5, first), first);  // while the input is still open
    EXPECT_EQ(read_file(s.log_path()), first);            // and the log had it first

    const std::string rest = "a.c : warning EDC0811: x\nlast\n";
    ASSERT_EQ(write(input.write_end, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    input.close_write_end();
    EXPECT_EQ(read_for(output.read_end, 5, "last\n"), "last\n");
    output.close_read_end();
    run_usage usage;
    EXPECT_EQ(wait_filter(child, &usage), 0);
    EXPECT_LT(usage.cpu_seconds, 0.2) << "the filter spun while it waited";
    EXPECT_GE(usage.waits, 2) << "the filter never waited for its input";
    EXPECT_EQ(s.error_text(), "");
}

// ---- Nothing left to write ----

// Every way in which no copy is left: no log, or a log that failed, or a
// log reached through standard output; and standard output gone. The
// input never ends (a producer writes for ever), as with `yes` or `tail
// -f`: diagfilter must end at once, as cat and tee do, not read on.
struct nothing_left_case {
    const char *name;
    std::string log;         // "-", "/dev/full", or "{out}": standard output's file
    std::string output;      // "gone": a pipe without a reader, SIGPIPE ignored; "full": /dev/full;
                             // "closed"; "limited": a file past a file-size limit
    std::string errors;      // what standard error holds ("{out}": standard output's file)
    // What the producer writes for ever: kept, or dropped, so that only
    // what is known before any write can end the copy.
    std::string line = "x.c : warning EDC0999: kept";
};

class NothingLeftToWrite : public testing::TestWithParam<nothing_left_case> {};

TEST_P(NothingLeftToWrite, EndsTheCopyAtOnce)
{
    const nothing_left_case &c = GetParam();
    for (const bool run_form : {false, true}) {
        scratch_streams s("");
        const std::string output_path = s.directory + "/out";
        pipe_ends producer_pipe, without_reader;
        without_reader.close_read_end();
        const std::vector<std::string> producing = {"/usr/bin/yes", c.line};
        int output = -1;
        if (c.output == "gone")
            output = without_reader.write_end;
        else if (c.output == "full")
            output = open("/dev/full", O_WRONLY | O_CLOEXEC);
        else
            output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(output, 0);
        launch_options options;
        options.ignore_sigpipe = true;
        options.time_limit = 60;  // a run that reads for ever is ended, and fails the test
        if (c.output == "closed")
            options.closed = {1};
        if (c.output == "limited")
            options.file_size_limit = 64 * 1024;
        const std::string log = c.log == "{out}" ? output_path : c.log;
        std::vector<std::string> arguments{log, "SOM"};
        int producer = -1;
        int input = s.input;
        if (run_form) {
            arguments = running(arguments, producing);
        } else {
            launch_options quiet;
            quiet.ignore_sigpipe = true;  // it ends on its write error once the pipe is closed
            const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
            producer = start_words(producing, s.input, producer_pipe.write_end, discard, quiet);
            close(discard);
            producer_pipe.close_write_end();
            input = producer_pipe.read_end;
        }
        const auto started = std::chrono::steady_clock::now();
        const int status = wait_filter(start_filter(arguments, input, output, s.errors, options));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        producer_pipe.close_read_end();
        if (producer >= 0)
            wait_filter(producer);
        close(output);
        // In the run form the command, whose pipe diagfilter closed, ends
        // with its write error, and its status comes first; under an
        // emulator, which catches every signal itself, the command has
        // SIGPIPE's default action and ends by it.
        const int command_status = under_emulator() ? -SIGPIPE : 1;
        EXPECT_EQ(status, run_form ? command_status : seen_status(IO_FAILED)) << (run_form ? "run form" : "pipe form");
        EXPECT_LT(seconds, 30) << "it read on after nothing was left to write";
        std::string errors = c.errors;
        if (errors.find("{out}") != std::string::npos)
            errors.replace(errors.find("{out}"), 5, output_path);
        if (run_form)
            EXPECT_EQ(s.error_text().rfind(errors, 0), 0U) << s.error_text();  // yes adds its own
        else
            EXPECT_EQ(s.error_text(), errors);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingLeftToWrite,
    testing::Values(
        nothing_left_case{"no_log_output_gone", "-", "gone", "Can't write standard output: Broken pipe\n"},
        nothing_left_case{"no_log_output_full", "-", "full", "Can't write standard output: No space left on device\n"},
        nothing_left_case{"no_log_output_closed", "-", "closed", "Can't write standard output: Bad file descriptor\n"},
        nothing_left_case{"no_log_output_closed_every_line_dropped", "-", "closed",
                          "Can't write standard output: Bad file descriptor\n", "x.c : warning EDC0811: dropped"},
        nothing_left_case{"no_log_output_past_a_limit", "-", "limited", "Can't write standard output: File too large\n"},
        nothing_left_case{"log_failed_output_gone", "/dev/full", "gone",
                          "Can't write </dev/full>: No space left on device\nCan't write standard output: Broken pipe\n"},
        nothing_left_case{"log_failed_output_full", "/dev/full", "full",
                          "Can't write </dev/full>: No space left on device\n"
                          "Can't write standard output: No space left on device\n"},
        nothing_left_case{"log_through_output_past_a_limit", "{out}", "limited",
                          "Can't write standard output: File too large\n"}),
    [](const testing::TestParamInfo<nothing_left_case> &info) { return std::string(info.param.name); });

// While one copy is left, the input is read to its end: the log whole
// however soon standard output went, and the other way round.
TEST(NothingLeftToWrite, OneCopyLeftIsWrittenToTheEnd)
{
    const std::string input = bulk_input();
    for (const bool log_left : {true, false}) {
        scratch_streams s(input);
        pipe_ends without_reader;
        without_reader.close_read_end();
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        launch_options options;
        options.ignore_sigpipe = true;
        const int status = wait_filter(start_filter({log_left ? s.log_path() : "/dev/full", "SOM"}, s.input,
                                                    log_left ? without_reader.write_end : s.output, s.errors, options));
        close(full);
        EXPECT_EQ(status, seen_status(IO_FAILED));
        EXPECT_EQ(s.input_read(), static_cast<long long>(input.size()));
        EXPECT_EQ(first_difference(log_left ? s.log_text() : s.output_text(), reference_filter(input, SOM).output), "");
    }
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
