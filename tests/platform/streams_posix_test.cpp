// The POSIX streams layer, in-process: writes that the stream takes a
// piece at a time, a stream that is full for a while, failures that must
// come back to the caller, and a log that must not take a standard
// stream's number.
#include "platform.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include <filesystem>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// A non-blocking pipe that holds one page.
void make_small_and_non_blocking(int descriptor)
{
    ASSERT_GE(fcntl(descriptor, F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK), 0);
}

std::string patterned(std::size_t size)
{
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

std::string read_to_end(int descriptor, std::chrono::microseconds pause)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(pause);
    }
    return text;
}

double thread_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The pipe takes at most a page per write: each write comes back short,
// and the next must go on from the byte where it stopped.
TEST(WriteAll, ShortWritesGoOnFromWhereTheyStopped)
{
    pipe_ends pipe;
    make_small_and_non_blocking(pipe.write_end);
    const std::string data = patterned(1 << 20);
    std::string received;
    std::thread reader([&] { received = read_to_end(pipe.read_end, std::chrono::microseconds(50)); });
    EXPECT_EQ(write_all(pipe.write_end, data.data(), data.size()), 0);
    pipe.close_write_end();
    reader.join();
    EXPECT_TRUE(received == data) << received.size() << " bytes arrived of " << data.size();
}

// A full pipe that a reader empties only later: the write waits for room,
// without spinning, and then writes all.
TEST(WriteAll, WaitsWhileTheStreamIsFull)
{
    pipe_ends pipe;
    make_small_and_non_blocking(pipe.write_end);
    std::string filler;
    while (write(pipe.write_end, "f", 1) == 1)
        filler += 'f';
    ASSERT_EQ(errno, EAGAIN);
    std::string received;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        received = read_to_end(pipe.read_end, std::chrono::microseconds(0));
    });
    const double cpu_before = thread_cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(write_all(pipe.write_end, "after the wait\n", 15), 0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = thread_cpu_seconds() - cpu_before;
    pipe.close_write_end();
    reader.join();
    EXPECT_EQ(received, filler + "after the wait\n");
    EXPECT_GT(waited, 0.2) << "the write did not wait for the reader";
    EXPECT_LT(cpu, 0.05) << "the write spun while the pipe was full";
}

struct failing_write_case {
    const char *name;
    int error;
};

class WriteAllFails : public testing::TestWithParam<failing_write_case> {};

// What the stream says is what the caller gets: -1 and errno.
TEST_P(WriteAllFails, WithTheStreamsReason)
{
    int descriptor = -1;
    pipe_ends pipe;
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    if (GetParam().error == ENOSPC) {
        descriptor = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
        pipe.close_read_end();
        descriptor = pipe.write_end;
    }
    ASSERT_GE(descriptor, 0);
    errno = 0;
    EXPECT_EQ(write_all(descriptor, "x\n", 2), -1);
    EXPECT_EQ(errno, GetParam().error);
    sigaction(SIGPIPE, &previous, nullptr);
    if (GetParam().error == ENOSPC)
        close(descriptor);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteAllFails,
                         testing::Values(failing_write_case{"full_device", ENOSPC},
                                         failing_write_case{"pipe_without_reader", EPIPE}),
                         [](const testing::TestParamInfo<failing_write_case> &info) { return std::string(info.param.name); });

TEST(CloseFile, AFailedCloseIsReported)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    EXPECT_EQ(close_file(ends[1]), 0);
    errno = 0;
    EXPECT_EQ(close_file(ends[1]), -1) << "closing a closed descriptor succeeded";
    EXPECT_EQ(errno, EBADF);
}

// With standard input closed, a new file would take number 0; the log must
// not, and 0 must stay closed, so that reading it fails as it should.
TEST(OpenLogFile, NeverTakesAStandardStreamsNumber)
{
    char name[] = "/tmp/diagfilter-platform-XXXXXX";
    const int made = mkstemp(name);
    ASSERT_GE(made, 0);
    close(made);
    const int saved = fcntl(STANDARD_INPUT, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 0);
    close(STANDARD_INPUT);
    EXPECT_FALSE(stream_is_open(STANDARD_INPUT));
    log_relation relation = log_relation::standard_input;
    const int log = open_log_file(name, false, relation);
    const bool input_still_closed = !stream_is_open(STANDARD_INPUT);
    dup2(saved, STANDARD_INPUT);
    close(saved);
    EXPECT_GT(log, 2);
    EXPECT_EQ(relation, log_relation::own);
    EXPECT_TRUE(input_still_closed);
    EXPECT_TRUE(stream_is_open(STANDARD_INPUT));
    EXPECT_NE(fcntl(log, F_GETFD) & FD_CLOEXEC, 0) << "the log would leak into programs started from here";
    close(log);
    unlink(name);
}

// A log that cannot be opened stands to no standard stream, whatever
// the caller's variable held, and leaves nothing made.
TEST(OpenLogFile, ThatFailsIsOwnAndSaysWhy)
{
    const std::string missing = "/nonexistent/directory/build.log";
    for (const log_relation before : {log_relation::standard_input, log_relation::standard_output,
                                      log_relation::standard_error}) {
        log_relation relation = before;
        errno = 0;
        EXPECT_EQ(open_log_file(missing.c_str(), false, relation), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(relation, log_relation::own);
    }
}

// A chain of dangling links is followed to the file it ends in, made
// there, for every length the kernel follows in one name (40); one longer
// is the kernel's loop. A link whose file's name, read from the link's
// directory, is longer than a name can be is refused as too long.
TEST(OpenLogFile, FollowsAChainOfDanglingLinksOfEveryLength)
{
    char top[] = "/tmp/diagfilter-links-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    for (int length = 1; length <= 41; ++length) {
        const std::string directory = std::string(top) + "/" + std::to_string(length);
        ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
        // link0 -> link1 -> ... -> link<length-1> -> end.log
        for (int i = 0; i < length; ++i) {
            const std::string target = i + 1 < length ? "link" + std::to_string(i + 1) : "end.log";
            ASSERT_EQ(symlink(target.c_str(), (directory + "/link" + std::to_string(i)).c_str()), 0);
        }
        log_relation relation = log_relation::own;
        const int log = open_log_file((directory + "/link0").c_str(), false, relation);
        const int error = errno;
        struct stat made {};
        const bool end_made = stat((directory + "/end.log").c_str(), &made) == 0;
        if (length <= 40) {
            EXPECT_GE(log, 0) << length << " links: " << std::strerror(error);
            EXPECT_TRUE(end_made) << length << " links";
        } else {
            EXPECT_EQ(log, -1) << length << " links";
            EXPECT_EQ(error, ELOOP) << length << " links";
            EXPECT_FALSE(end_made) << length << " links";
        }
        if (log >= 0)
            close(log);
    }
    const std::string directory = std::string(top) + "/long";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // As long as a link may hold (4095), but past a name's room with the
    // link's directory before it.
    std::string target;
    while (target.size() + 8 < 4090)
        target += "missing/";
    target += std::string(4090 - target.size(), 'x');
    ASSERT_EQ(symlink(target.c_str(), (directory + "/build.log").c_str()), 0);
    log_relation relation = log_relation::standard_input;
    errno = 0;
    EXPECT_EQ(open_log_file((directory + "/build.log").c_str(), false, relation), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(relation, log_relation::own);
    std::filesystem::remove_all(top);
}

}  // namespace
