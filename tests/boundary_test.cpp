// The program at the process boundary: standard streams that a parent
// closed, a file-size limit, an output that takes a little at a time, and
// logs that are no plain file. Nothing may be lost or written twice, no
// message may land in a copy, and no failure may end with a status that
// reads as success.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ERROR_SEEN = -1;
constexpr int LOG_NOT_OPENED = -3;
constexpr int IO_FAILED = -4;

// Several of the pump's blocks.
constexpr std::size_t BULK = 400 * 1024;

const std::vector<std::string> SOM = {"SOM"};

// Everything read from a descriptor until its end, on a thread of its own,
// pausing after each read of at most `piece` bytes. Given a FIFO's path,
// the thread opens it, which waits for the program to open it too.
struct drained {
    std::string text;
    std::string fifo;
    std::thread reader;

    explicit drained(int descriptor, std::size_t piece = 65536,
                     std::chrono::microseconds pause = std::chrono::microseconds(0))
        : reader([this, descriptor, piece, pause] { read_all(descriptor, piece, pause); })
    {
    }
    explicit drained(const std::string &path)
        : fifo(path), reader([this] { read_all(open(fifo.c_str(), O_RDONLY | O_CLOEXEC), 65536, {}); })
    {
    }
    void read_all(int descriptor, std::size_t piece, std::chrono::microseconds pause)
    {
        std::vector<char> buffer(piece);
        ssize_t got;
        while (descriptor >= 0 && (got = read(descriptor, buffer.data(), piece)) > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
            std::this_thread::sleep_for(pause);
        }
        close(descriptor);
    }
    // Once the program has ended.
    std::string finish()
    {
        if (!fifo.empty()) {
            // Where the program never opened the FIFO, the reader still waits.
            const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (unblock >= 0)
                close(unblock);
        }
        reader.join();
        return text;
    }
};

// A pipe for standard output, whose read end a drained() takes, or that is
// closed for a pipe without a reader. The test closes the write end once
// the program has it.
struct output_pipe {
    int write_end = -1;
    int read_end = -1;
    output_pipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe2";
        read_end = ends[0];
        write_end = ends[1];
    }
};

// ---- Standard streams that the parent closed ----

struct closed_case {
    const char *name;
    std::vector<int> closed;
    int status;
    std::string errors;  // when standard error is open
    bool log_whole;      // the log holds the whole filtered input, else nothing
    bool output_whole;   // standard output does, else nothing
};

class ClosedStreams : public testing::TestWithParam<closed_case> {};

// The log must never take a closed stream's number: what goes to that
// stream, messages included, would land in the log. So the log holds
// exactly the filtered input, once, and nothing else.
TEST_P(ClosedStreams, LogHoldsWhatItShouldAndTheStatusTellsTheFailure)
{
    const closed_case &c = GetParam();
    const std::string input = compiler_like_input(BULK);
    const std::string expected = reference_filter(input, SOM).output;
    scratch_streams s(input);
    launch_options options;
    options.closed = c.closed;
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
    const bool input_closed = c.closed.front() == 0;
    EXPECT_EQ(s.input_read(), input_closed ? 0 : static_cast<long long>(input.size())) << "the input is drained";
    EXPECT_EQ(status, seen_status(c.status));
    EXPECT_EQ(first_difference(s.log_text(), c.log_whole ? expected : ""), "");
    EXPECT_EQ(first_difference(s.output_text(), c.output_whole ? expected : ""), "");
    EXPECT_EQ(s.error_text(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedStreams,
    testing::Values(
        closed_case{"standard_input", {0}, IO_FAILED, "Can't read standard input: Bad file descriptor\n", false, false},
        closed_case{"standard_output", {1}, IO_FAILED, "Can't write standard output: Bad file descriptor\n", true, false},
        closed_case{"standard_error", {2}, ERROR_SEEN, "", true, true},
        closed_case{"standard_output_and_error", {1, 2}, IO_FAILED, "", true, false},
        closed_case{"all_three", {0, 1, 2}, IO_FAILED, "", false, false}),
    [](const testing::TestParamInfo<closed_case> &info) { return std::string(info.param.name); });

// Standard error closed and standard output failing: the message is lost,
// and must not go anywhere else.
TEST(ClosedStreams, ClosedStandardErrorLosesTheMessageButNothingElse)
{
    const std::string input = compiler_like_input(BULK);
    scratch_streams s(input);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    launch_options options;
    options.closed = {2};
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, full, full, options));
    close(full);
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(first_difference(s.log_text(), reference_filter(input, SOM).output), "") << "a message went into the log";
}

// ---- A file-size limit ----

constexpr long long SIZE_LIMIT = 100 * 1024;

// The log passes the limit: the write that crosses it is cut at the limit,
// the next fails with EFBIG and is reported, and standard output, a pipe
// that no limit applies to, gets everything.
TEST(FileSizeLimit, OnTheLogIsAWriteFailureAndOutputStaysWhole)
{
    const std::string input = compiler_like_input(BULK);
    const std::string expected = reference_filter(input, SOM).output;
    ASSERT_GT(expected.size(), static_cast<std::size_t>(2 * SIZE_LIMIT));
    scratch_streams s(input);
    output_pipe out;
    drained output(out.read_end);
    launch_options options;
    options.file_size_limit = SIZE_LIMIT;
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors, options));
    close(out.write_end);
    EXPECT_EQ(first_difference(output.finish(), expected), "");
    EXPECT_EQ(s.input_read(), static_cast<long long>(input.size()));
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(first_difference(s.log_text(), expected.substr(0, SIZE_LIMIT)), "");
    EXPECT_EQ(s.error_text(), "Can't write <" + s.log_path() + ">: File too large\n");
}

// Standard output passes the limit; the log, a FIFO that no limit applies
// to, gets everything.
TEST(FileSizeLimit, OnStandardOutputIsAWriteFailureAndTheLogStaysWhole)
{
    const std::string input = compiler_like_input(BULK);
    const std::string expected = reference_filter(input, SOM).output;
    scratch_streams s(input);
    ASSERT_EQ(mkfifo(s.log_path().c_str(), 0600), 0);
    drained log(s.log_path());
    launch_options options;
    options.file_size_limit = SIZE_LIMIT;
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
    EXPECT_EQ(first_difference(log.finish(), expected), "");
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(first_difference(s.output_text(), expected.substr(0, SIZE_LIMIT)), "");
    EXPECT_EQ(s.error_text(), "Can't write standard output: File too large\n");
}

// ---- Outputs and logs that are no plain file ----

// A reader that takes a page at a time and pauses: the program's writes
// to the non-blocking pipe come back short or with EAGAIN, and it must
// wait for room, not spin, and lose nothing.
TEST(UnusualStreams, NonBlockingOutputWithASlowReader)
{
    const std::string input = compiler_like_input(2 << 20);
    const std::string expected = reference_filter(input, SOM).output;
    scratch_streams s(input);
    output_pipe out;
    fcntl(out.write_end, F_SETPIPE_SZ, 4096);
    ASSERT_EQ(fcntl(out.write_end, F_SETFL, fcntl(out.write_end, F_GETFL) | O_NONBLOCK), 0);
    const auto started = std::chrono::steady_clock::now();
    drained output(out.read_end, 4096, std::chrono::microseconds(2000));
    const int child = start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors);
    close(out.write_end);
    double cpu_seconds = 0;
    const int status = wait_filter(child, &cpu_seconds);
    EXPECT_EQ(first_difference(output.finish(), expected), "");
    const double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, seen_status(ERROR_SEEN));
    EXPECT_EQ(first_difference(s.log_text(), expected), "");
    EXPECT_EQ(s.error_text(), "");
    EXPECT_GT(wall_seconds, 0.5) << "the reader was not slow enough to fill the pipe";
    EXPECT_LT(cpu_seconds, wall_seconds / 3) << "the filter spun while the output was full";
}

TEST(UnusualStreams, LogIsAFifoWithAReader)
{
    const std::string input = compiler_like_input(BULK);
    const std::string expected = reference_filter(input, SOM).output;
    scratch_streams s(input);
    ASSERT_EQ(mkfifo(s.log_path().c_str(), 0600), 0);
    drained log(s.log_path());
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, s.output, s.errors));
    EXPECT_EQ(first_difference(log.finish(), expected), "");
    EXPECT_EQ(status, seen_status(ERROR_SEEN));
    EXPECT_EQ(first_difference(s.output_text(), expected), "");
    EXPECT_EQ(s.error_text(), "");
}

// The log is standard output under another name: each block reaches the
// pipe twice, the log's copy first. The input is one block.
TEST(UnusualStreams, LogIsASymbolicLinkToStandardOutput)
{
    const std::string input = compiler_like_input(50 * 1024);
    const std::string expected = reference_filter(input, SOM).output;
    scratch_streams s(input);
    ASSERT_EQ(symlink("/dev/stdout", s.log_path().c_str()), 0);
    output_pipe out;
    drained output(out.read_end);
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors));
    close(out.write_end);
    EXPECT_EQ(first_difference(output.finish(), expected + expected), "");
    EXPECT_EQ(status, seen_status(ERROR_SEEN));
    EXPECT_EQ(s.error_text(), "");
}

// Each block goes to the log before standard output: with SIGPIPE's
// default action and a pipe without a reader, the first write to standard
// output ends the program, and by then the log has the block.
TEST(UnusualStreams, TheLogIsWrittenBeforeStandardOutput)
{
    const std::string input = compiler_like_input(50 * 1024);
    scratch_streams s(input);
    output_pipe out;
    close(out.read_end);
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors));
    close(out.write_end);
    EXPECT_EQ(status, -SIGPIPE);
    EXPECT_EQ(first_difference(s.log_text(), reference_filter(input, SOM).output), "");
}

// A log on a file system mounted read-only, new or already there: refused
// before anything is read. Needs root, for a mount of its own in a mount
// namespace of its own, which ends with the program.
class ReadOnlyMount : public testing::TestWithParam<const char *> {};

TEST_P(ReadOnlyMount, LogIsRefused)
{
    scratch_streams s("a.c : warning EDC0999: x\n");
    const std::string mount_point = s.directory + "/ro";
    ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
    const std::vector<std::string> wrapper = {
        "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
        "set -e; m=$1; shift; mount -t tmpfs -o size=64k diagfilter-test \"$m\";"
        " echo yesterday > \"$m/old.log\"; mount -o remount,ro \"$m\"; exec \"$@\"",
        "sh", mount_point};
    std::string probe;
    for (const std::string &word : wrapper)
        probe += "'" + word + "' ";
    const char *const missing = geteuid() != 0 ? "mounting a read-only file system needs root"
                                : std::system((probe + "true > /dev/null 2>&1").c_str()) != 0
                                    ? "a file system cannot be mounted here (unshare and mount, of util-linux)"
                                    : nullptr;
    if (missing != nullptr && missing_tool_fails())
        FAIL() << missing;
    if (missing != nullptr)
        GTEST_SKIP() << missing;
    launch_options options;
    options.wrapper = wrapper;
    const std::string log = mount_point + "/" + GetParam();
    const int status = wait_filter(start_filter({log, "SOM"}, s.input, s.output, s.errors, options));
    EXPECT_EQ(s.input_read(), 0);
    EXPECT_EQ(status, seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(s.error_text(), "Can't open <" + log + ">\n");
    EXPECT_EQ(s.output_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyMount, testing::Values("new.log", "old.log"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(0, 3) + "_log";
                         });

}  // namespace
