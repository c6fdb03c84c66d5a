// Pipes grown for a large stream, and only for one: a compile's worth of
// output leaves every pipe as it was, a stream past the first MiB grows
// the pipes it flows through, a pipe made larger by its owner stays so,
// nothing but a pipe is ever changed, and a refused resize changes nothing
// else. The sizes are read off the test's own ends of the pipes.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Where the program takes the stream to be large, and the size it gives.
constexpr std::size_t LARGE_STREAM = 1024 * 1024;
constexpr int GROWN = 256 * 1024;

int pipe_size(int descriptor)
{
    return fcntl(descriptor, F_GETPIPE_SZ);
}

// A new pipe's size here, for a pipe left as it was.
int default_pipe_size()
{
    pipe_ends ends;
    return pipe_size(ends.read_end);
}

void write_whole(int descriptor, const std::string &text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t written = write(descriptor, text.data() + at, text.size() - at);
        if (written <= 0)
            return;
        at += static_cast<std::size_t>(written);
    }
}

std::string read_to_end(int descriptor)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

struct piped_run {
    int status = 0;
    std::string output;
    std::string errors;
    int input_pipe = 0;   // the input pipe's size once the program has ended
    int output_pipe = 0;  // the output pipe's
};

// The program with `input` written into its standard input's pipe and its
// standard output's pipe drained, both pipes of `start_size` (0: as made).
piped_run run_through_pipes(const std::vector<std::string> &arguments, const std::string &input, int start_size = 0,
                            const launch_options &options = {})
{
    pipe_ends in;
    pipe_ends out;
    if (start_size > 0) {
        EXPECT_EQ(fcntl(in.write_end, F_SETPIPE_SZ, start_size), start_size);
        EXPECT_EQ(fcntl(out.write_end, F_SETPIPE_SZ, start_size), start_size);
    }
    const std::string directory = scratch_directory();
    const int errors = open((directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int process = start_filter(arguments, in.read_end, out.write_end, errors, options);
    close(errors);
    out.close_write_end();
    // The test keeps the input's read end, so that the pipe's size can be
    // read once the program has ended: it does not hold the input open.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        write_whole(in.write_end, input);
        in.close_write_end();
        written = true;
    });
    piped_run run;
    run.output = read_to_end(out.read_end);
    run.status = wait_filter(process);
    run.errors = read_file(directory + "/stderr");
    run.input_pipe = pipe_size(in.read_end);
    run.output_pipe = pipe_size(out.read_end);
    // A program that ended before its input did leaves the writer blocked
    // on the pipe that the test holds open: what is left is drained, so
    // that the test fails on what it finds instead of waiting for ever.
    const int flags = fcntl(in.read_end, F_GETFL);
    fcntl(in.read_end, F_SETFL, flags | O_NONBLOCK);
    for (bool done = false; !done;) {
        done = written;
        char buffer[65536];
        while (read(in.read_end, buffer, sizeof buffer) > 0) {
        }
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    return run;
}

// The program in the run form, its command copying `input` from a file and
// then telling the size of the pipe it writes into; standard output a pipe.
piped_run run_command_through_pipe(const std::string &input)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/input", input);
    const int in = open((directory + "/input").c_str(), O_RDONLY | O_CLOEXEC);
    const int errors = open((directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pipe_ends out;
    const int process = start_filter(running({"-", "SOM"}, standin({"copy", "pipe-size"})), in, out.write_end, errors);
    close(in);
    close(errors);
    out.close_write_end();
    piped_run run;
    run.output = read_to_end(out.read_end);
    run.status = wait_filter(process);
    run.errors = read_file(directory + "/stderr");
    run.output_pipe = pipe_size(out.read_end);
    return run;
}

int expected_status(const reference_result &expected)
{
    return seen_status(expected.error_seen ? ERROR_SEEN : CLEAN);
}

class PipeSize : public testing::TestWithParam<std::size_t> {};

TEST_P(PipeSize, GrowsOnlyPastTheFirstMiB)
{
    const std::size_t size = GetParam();
    const std::string input = compiler_like_input(size).substr(0, size);
    const reference_result expected = reference_filter(input, {"SOM"});
    const int before = default_pipe_size();
    ASSERT_LT(before, GROWN) << "this machine's pipes are made large already: nothing to grow";
    const int after = size >= LARGE_STREAM ? GROWN : before;

    const piped_run run = run_through_pipes({"-", "SOM"}, input);
    EXPECT_EQ(run.status, expected_status(expected));
    EXPECT_EQ(first_difference(run.output, expected.output), "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.input_pipe, after);
    EXPECT_EQ(run.output_pipe, after);
}

INSTANTIATE_TEST_SUITE_P(InputSizes, PipeSize,
                         testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{2048}, std::size_t{128 * 1024},
                                         LARGE_STREAM - 1, LARGE_STREAM, LARGE_STREAM + 1, 4 * LARGE_STREAM),
                         [](const testing::TestParamInfo<std::size_t> &info) {
                             return "Bytes" + std::to_string(info.param);
                         });

TEST(PipeSize, AnAlreadyLargerPipeIsNotMadeSmaller)
{
    const std::string input = compiler_like_input(4 * LARGE_STREAM);
    const reference_result expected = reference_filter(input, {"SOM"});
    const piped_run run = run_through_pipes({"-", "SOM"}, input, 4 * GROWN);
    EXPECT_EQ(run.status, expected_status(expected));
    EXPECT_EQ(first_difference(run.output, expected.output), "");
    EXPECT_EQ(run.input_pipe, 4 * GROWN);
    EXPECT_EQ(run.output_pipe, 4 * GROWN);
}

// The run form's own pipe from the command grows as standard input's does.
TEST(PipeSize, TheCommandsPipeGrowsOnlyForALargeStream)
{
    const int before = default_pipe_size();
    for (const std::size_t size : {std::size_t{0}, std::size_t{2048}, LARGE_STREAM / 2, 4 * LARGE_STREAM}) {
        SCOPED_TRACE("input of " + std::to_string(size) + " bytes");
        const std::string input = compiler_like_input(size).substr(0, size);
        // The command tells its pipe's size once it has written all: by
        // then diagfilter has read all but what the pipe holds.
        const int after = size >= 2 * LARGE_STREAM ? GROWN : before;
        const std::string told = "pipe=" + std::to_string(after) + "\n";
        const reference_result expected = reference_filter(input + told, {"SOM"});
        const piped_run run = run_command_through_pipe(input);
        EXPECT_EQ(run.status, expected_status(expected));
        EXPECT_EQ(first_difference(run.output, expected.output), "");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output_pipe, after);
    }
}


launch_options traced(const std::string &trace, const std::vector<std::string> &injections = {})
{
    launch_options options;
    options.wrapper = {"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=fcntl", "-e", "signal=none"};
    for (const std::string &inject : injections)
        options.wrapper.insert(options.wrapper.end(), {"-e", "inject=" + inject});
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    return options;
}

// The descriptors that the traced run asked to resize, and the ordinals of
// those calls among its fcntl calls, from 1, as inject's `when` counts.
struct resizes {
    std::vector<int> descriptors;
    std::vector<int> ordinals;
};

resizes resizes_in(const std::string &trace)
{
    resizes found;
    std::ifstream lines(trace);
    int ordinal = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fcntl(", 0) != 0)
            continue;
        ++ordinal;
        if (line.find("F_SETPIPE_SZ") != std::string::npos) {
            found.descriptors.push_back(std::atoi(line.c_str() + 6));
            found.ordinals.push_back(ordinal);
        }
    }
    return found;
}

// Asked, not only seen: a pipe as large as a grown one, or larger, is never
// asked to change, however full it is when the stream passes the first MiB.
TEST(PipeSize, APipeLargeEnoughIsNeverResized)
{
    NEED_STRACE();
    const std::string input = compiler_like_input(4 * LARGE_STREAM);
    for (const int size : {GROWN, 4 * GROWN}) {
        const std::string trace = scratch_directory() + "/trace";
        const piped_run run = run_through_pipes({"-", "SOM"}, input, size, traced(trace));
        EXPECT_EQ(run.errors, "") << size;
        EXPECT_EQ(resizes_in(trace).descriptors, std::vector<int>{}) << "pipes of " << size << " bytes";
    }
}

// One kind of stream, made for standard input or standard output: its
// descriptor for the program, and what keeps it served and closed.
enum class kind { file, pipe, socket, terminal, null_device };

const char *kind_name(kind k)
{
    switch (k) {
    case kind::file: return "File";
    case kind::pipe: return "Pipe";
    case kind::socket: return "Socket";
    case kind::terminal: return "Terminal";
    default: return "NullDevice";
    }
}

struct stream_case {
    kind input;
    kind output;
};

// A stream of `k` for the program; `peer` is the test's end, to feed the
// input or drain the output, -1 where there is none.
int make_stream(kind k, bool for_input, const std::string &file, int &peer)
{
    peer = -1;
    int ends[2];
    switch (k) {
    case kind::file:
        return open(file.c_str(), for_input ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    case kind::pipe:
        if (pipe2(ends, O_CLOEXEC) < 0)
            return -1;
        peer = for_input ? ends[1] : ends[0];
        return for_input ? ends[0] : ends[1];
    case kind::socket:
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0)
            return -1;
        peer = ends[1];
        return ends[0];
    case kind::terminal: {
        int main_end = -1;
        int side = -1;
        if (openpty(&main_end, &side, nullptr, nullptr, nullptr) < 0)
            return -1;
        // Raw, so that the bytes pass as they are; its peer drains it.
        fcntl(main_end, F_SETFD, FD_CLOEXEC);
        fcntl(side, F_SETFD, FD_CLOEXEC);
        peer = main_end;
        return side;
    }
    default:
        return open("/dev/null", for_input ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CLOEXEC);
    }
}

class PipeSizeKinds : public testing::TestWithParam<stream_case> {};

TEST_P(PipeSizeKinds, NothingButAPipeIsResized)
{
    NEED_STRACE();
    const stream_case streams = GetParam();
    const std::string directory = scratch_directory();
    const std::string input = compiler_like_input(3 * LARGE_STREAM);
    write_file(directory + "/input", streams.input == kind::null_device ? "" : input);
    int feed = -1;
    int drain = -1;
    const int in = make_stream(streams.input, true, directory + "/input", feed);
    const int out = make_stream(streams.output, false, directory + "/output", drain);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    const std::string trace = directory + "/trace";
    const int errors = open((directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int process = start_filter({"-", "SOM"}, in, out, errors, traced(trace));
    close(in);
    close(out);
    close(errors);
    std::thread feeder([&] {
        if (feed >= 0) {
            write_whole(feed, input);
            if (streams.input == kind::socket)
                shutdown(feed, SHUT_WR);
            else
                close(feed);
        }
    });
    std::string drained;
    if (drain >= 0)
        drained = read_to_end(drain);  // a terminal's ends with EIO once its side is closed
    const int status = wait_filter(process);
    feeder.join();
    if (feed >= 0 && streams.input == kind::socket)
        close(feed);
    if (drain >= 0)
        close(drain);
    EXPECT_EQ(read_file(directory + "/stderr"), "");
    EXPECT_NE(status, seen_status(IO_FAILED));

    std::vector<int> expected;
    if (streams.input == kind::pipe)
        expected.push_back(0);
    if (streams.output == kind::pipe)
        expected.push_back(1);
    if (streams.input == kind::null_device)
        expected.clear();  // an empty input is no large stream
    EXPECT_EQ(resizes_in(trace).descriptors, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PipeSizeKinds,
    testing::Values(stream_case{kind::pipe, kind::pipe}, stream_case{kind::pipe, kind::file},
                    stream_case{kind::file, kind::pipe}, stream_case{kind::file, kind::file},
                    stream_case{kind::socket, kind::pipe}, stream_case{kind::pipe, kind::socket},
                    stream_case{kind::socket, kind::socket}, stream_case{kind::file, kind::terminal},
                    stream_case{kind::pipe, kind::terminal}, stream_case{kind::pipe, kind::null_device},
                    stream_case{kind::null_device, kind::pipe}),
    [](const testing::TestParamInfo<stream_case> &info) {
        return std::string(kind_name(info.param.input)) + "To" + kind_name(info.param.output);
    });

// Past the user's budget of pipe pages the kernel refuses with EPERM; a
// pipe with more in it than the new size, EBUSY; an old kernel, EINVAL.
// Each, on either pipe or both, leaves the same bytes, status and silence.
class RefusedResize : public testing::TestWithParam<const char *> {};

TEST_P(RefusedResize, ChangesNothingElse)
{
    NEED_STRACE();
    const std::string input = compiler_like_input(3 * LARGE_STREAM);
    const reference_result expected = reference_filter(input, {"SOM"});
    const std::string trace = scratch_directory() + "/trace";
    const piped_run plain = run_through_pipes({"-", "SOM"}, input, 0, traced(trace));
    const resizes asked = resizes_in(trace);
    ASSERT_EQ(asked.descriptors, (std::vector<int>{0, 1}));
    const int before = default_pipe_size();

    const std::string error = GetParam();
    const int first = asked.ordinals[0];
    const int second = asked.ordinals[1];
    const struct {
        const char *name;
        std::string when;
        bool input_refused;
        bool output_refused;
    } refusals[] = {
        {"the input's", std::to_string(first), true, false},
        {"the output's", std::to_string(second), false, true},
        {"both", std::to_string(first) + "+" + std::to_string(second - first), true, true},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.name) + " refused with " + error);
        const piped_run run =
            run_through_pipes({"-", "SOM"}, input, 0,
                              traced(trace + ".refused", {"fcntl:error=" + error + ":when=" + refusal.when}));
        EXPECT_EQ(run.status, plain.status);
        EXPECT_EQ(run.status, expected_status(expected));
        EXPECT_EQ(first_difference(run.output, expected.output), "");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.input_pipe, refusal.input_refused ? before : GROWN);
        EXPECT_EQ(run.output_pipe, refusal.output_refused ? before : GROWN);
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedResize, testing::Values("EPERM", "EBUSY", "EINVAL"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
