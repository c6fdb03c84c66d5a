// The program at the process boundary: standard streams that a parent
// closed, a file-size limit, an output that takes a little at a time, and
// logs that are no plain file. Nothing may be lost or written twice, no
// message may land in a copy, and no failure may end with a status that
// reads as success.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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

// Standard error closed, and a failure that has a message to give: the
// message is lost, and lands neither on standard output nor in the log,
// which both hold exactly what they would with standard error open.
struct lost_message_case {
    const char *name;
    std::vector<std::string> arguments;  // "{log}": the scratch log; "{input}": the input's file
    bool input_is_a_directory;
    bool output_is_full;  // standard output is /dev/full, and the log shows what a message would add
    int status;
    bool output_whole;    // standard output holds the filtered input, else nothing
    bool log_whole;       // the log holds it, else it is empty or missing
};

class LostMessage : public testing::TestWithParam<lost_message_case> {};

TEST_P(LostMessage, GoesNowhereElse)
{
    const lost_message_case &c = GetParam();
    const std::string input = compiler_like_input(BULK);
    const std::string expected = reference_filter(input, SOM).output;
    scratch_streams s(input);
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument == "{log}" ? s.log_path() : argument == "{input}" ? s.directory + "/stdin" : argument);
    const int directory = open(s.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    ASSERT_GE(full, 0);
    launch_options options;
    options.closed = {2};
    const int status = wait_filter(start_filter(arguments, c.input_is_a_directory ? directory : s.input,
                                                c.output_is_full ? full : s.output, s.errors, options));
    close(directory);
    close(full);
    EXPECT_EQ(status, seen_status(c.status));
    EXPECT_EQ(first_difference(s.output_text(), c.output_whole ? expected : ""), "") << "standard output";
    EXPECT_EQ(first_difference(s.log_text(), c.log_whole ? expected : ""), "") << "the log";
    EXPECT_EQ(read_file(s.directory + "/stdin"), input) << "the input";
    EXPECT_EQ(s.error_text(), "") << "standard error was closed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostMessage,
    testing::Values(
        lost_message_case{"usage", {}, false, false, -2, false, false},
        lost_message_case{"too_many_texts", {"{log}", "SOM", "SOM", "SOM", "SOM", "SOM", "SOM", "SOM", "SOM", "SOM",
                                             "SOM", "SOM", "SOM", "SOM", "SOM", "SOM", "SOM", "SOM"},
                          false, false, -2, false, false},
        lost_message_case{"log_cannot_be_opened", {"/nonexistent/build.log", "SOM"}, false, false, LOG_NOT_OPENED, false, false},
        lost_message_case{"log_is_the_input", {"{input}", "SOM"}, false, false, LOG_NOT_OPENED, false, false},
        lost_message_case{"log_cannot_be_written", {"/dev/full", "SOM"}, false, false, IO_FAILED, true, false},
        lost_message_case{"output_cannot_be_written", {"{log}", "SOM"}, false, true, IO_FAILED, false, true},
        lost_message_case{"input_cannot_be_read", {"{log}", "SOM"}, true, false, IO_FAILED, false, false}),
    [](const testing::TestParamInfo<lost_message_case> &info) { return std::string(info.param.name); });

// ---- Messages on a standard error that is full for a while ----

// Standard error a non-blocking pipe that is full when a message comes,
// alone or as one pipe with standard output (as Node and some CI runners
// give): the message waits for room and arrives whole, once, in its
// place, never dropped for the stream's EAGAIN.
struct full_errors_case {
    const char *name;
    std::vector<std::string> arguments;  // "{log}": the scratch log
    bool shared_with_output;             // standard output is the same pipe
    std::string written;                 // what the pipe gets after its filler
};

class FullNonBlockingErrors : public testing::TestWithParam<full_errors_case> {};

TEST_P(FullNonBlockingErrors, MessagesWaitForRoomAndArriveWhole)
{
    const full_errors_case &c = GetParam();
    scratch_streams s("kept\nx.c : warning EDC0811: left out\n");
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument == "{log}" ? s.log_path() : argument);
    pipe_ends errors;
    ASSERT_EQ(fcntl(errors.write_end, F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(fcntl(errors.write_end, F_SETFL, fcntl(errors.write_end, F_GETFL) | O_NONBLOCK), 0);
    std::string filler;
    while (write(errors.write_end, "f", 1) == 1)
        filler += 'f';
    const int child = start_filter(arguments, s.input, c.shared_with_output ? errors.write_end : s.output,
                                   errors.write_end);
    errors.close_write_end();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program meets the full pipe first
    drained received(errors.take_read_end());
    const int status = wait_filter(child);
    EXPECT_NE(status, 0);
    EXPECT_EQ(received.finish(), filler + c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullNonBlockingErrors,
    testing::Values(
        full_errors_case{"usage", {}, false, "Usage:\n\t" DIAGFILTER_SHOWN_NAME " filename [warning number] ...\n\n"},
        full_errors_case{"unknown_option", {"-x"}, false,
                         "Unknown option <-x>: a log of that name is given as ./-x, and --help tells the options\n"},
        full_errors_case{"log_not_opened", {"/nonexistent/build.log"}, false,
                         "Can't open </nonexistent/build.log>: No such file or directory\n"},
        full_errors_case{"log_failed", {"/dev/full", "SOM"}, false, "Can't write </dev/full>: No space left on device\n"},
        full_errors_case{"log_failed_output_shared", {"/dev/full", "SOM"}, true,
                         "Can't write </dev/full>: No space left on device\nkept\n"},
        full_errors_case{"command_not_run_output_shared", {"{log}", "--", "/nonexistent/cc"}, true,
                         "Can't run </nonexistent/cc>: No such file or directory\n"}),
    [](const testing::TestParamInfo<full_errors_case> &info) { return std::string(info.param.name); });

// ---- Long messages ----

// A log's name for which "Can't open <NAME>: REASON\n" is `size` bytes: a
// path under `directory` in a directory that does not exist, of names
// short enough for any file system; past the limit of a path, the reason
// is that the name is too long.
std::string name_for_message(const std::string &directory, std::size_t size, std::string &message)
{
    const std::string_view head = "Can't open <";
    for (const std::string reason : {"No such file or directory", "File name too long"}) {
        const std::string tail = ">: " + reason + "\n";
        std::string name = directory + "/missing/d";
        const std::size_t length = size - head.size() - tail.size();
        while (name.size() < length)
            name += name.size() % 100 == 0 ? '/' : 'd';
        if ((name.size() < 4096) == (reason[0] == 'N')) {
            message = std::string(head) + name + tail;
            return name;
        }
    }
    return "";
}

const std::size_t MESSAGE_SIZES[] = {100, 4095, 4096, 4097, 8191, 8192, 8193, 20000};

// A message of any length arrives whole, in its place.
TEST(LongMessages, ArriveWhole)
{
    for (const std::size_t size : MESSAGE_SIZES) {
        scratch_streams s("kept\n");
        std::string message;
        const std::string name = name_for_message(s.directory, size, message);
        ASSERT_EQ(message.size(), size);
        const int status = wait_filter(start_filter({name, "SOM"}, s.input, s.output, s.errors));
        EXPECT_EQ(status, seen_status(LOG_NOT_OPENED)) << size << " bytes";
        EXPECT_EQ(s.error_text(), message) << size << " bytes";
        EXPECT_EQ(s.output_text(), "") << size << " bytes";
    }
}

// Up to 4096 bytes, what a pipe takes in one piece, a message is one
// write, so that the messages of parallel runs on one pipe never mix.
TEST(LongMessages, UpToAPipesAtomicWriteAreOneWrite)
{
    NEED_STRACE();
    for (const std::size_t size : MESSAGE_SIZES) {
        if (size > 4096)
            continue;
        scratch_streams s("kept\n");
        std::string message;
        const std::string name = name_for_message(s.directory, size, message);
        const std::string trace = s.directory + "/trace";
        launch_options options;
        options.wrapper = {"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=write", "-e", "signal=none"};
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
        wait_filter(start_filter({name, "SOM"}, s.input, s.output, s.errors, options));
        EXPECT_EQ(s.error_text(), message) << size << " bytes";
        int writes = 0;
        const std::string traced = read_file(trace);
        for (std::size_t at = traced.find("write(2,"); at != std::string::npos; at = traced.find("write(2,", at + 1))
            ++writes;
        EXPECT_EQ(writes, 1) << size << " bytes";
    }
}

// ---- No descriptor to spare ----

// Descriptors limited to the three standard ones, and one of them closed:
// a log that would take that number cannot be moved above them. It is
// refused with the true reason, and none that this run made is left.
TEST(NoDescriptorToSpare, TheLogIsRefusedWithItsReasonAndNothingIsLeft)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's start-up fills a closed standard stream, and loops when no descriptor is free";
    for (const int closed : {0, 1, 2}) {
        for (const bool existing : {false, true}) {
            scratch_streams s("a line\n");
            if (existing)
                write_file(s.log_path(), "yesterday's log\n");
            launch_options options;
            options.closed = {closed};
            options.open_files_limit = 3;
            const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
            const std::string what = "standard stream " + std::to_string(closed) + (existing ? ", log there" : ", no log");
            EXPECT_EQ(status, seen_status(LOG_NOT_OPENED)) << what;
            if (closed != 2) {
                EXPECT_EQ(s.error_text(), "Can't open <" + s.log_path() + ">: Too many open files\n") << what;
            }
            EXPECT_EQ(file_exists(s.log_path()), existing) << what;
            if (existing) {
                EXPECT_EQ(s.log_text(), "yesterday's log\n") << what;
            }
            EXPECT_EQ(s.output_text(), "") << what;
        }
    }
}

// A log named by a symbolic link whose file is missing: the file it
// names is made, as a shell's ">" and tee make it, relative to the link's
// own directory, through a chain of links too; the link stays a link. A
// link that leads nowhere that can be made is refused with the reason.
TEST(LogThroughALink, ADanglingLinkMakesTheFileItNames)
{
    const std::string top = scratch_directory();
    std::filesystem::create_directories(top + "/sub");
    std::filesystem::create_directories(top + "/dir");
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links;  // a link's path, and what it holds ("{dir}": where it runs)
        std::string log;                                         // the log's name there
        std::string made;                                        // the file made there; empty: none
        bool append;
        bool run_form;
        std::string reason;  // why it is refused; empty: it is not
    } cases[] = {
        {"relative", {{"build.log", "real.log"}}, "build.log", "real.log", false, false, ""},
        {"absolute", {{"build.log", "{dir}/sub/real.log"}}, "build.log", "sub/real.log", false, false, ""},
        {"into_a_directory", {{"build.log", "sub/real.log"}}, "build.log", "sub/real.log", false, false, ""},
        {"relative_to_the_links_directory", {{"dir/build.log", "real.log"}}, "dir/build.log", "dir/real.log", false,
         false, ""},
        {"up_from_the_links_directory", {{"dir/build.log", "../sub/real.log"}}, "dir/build.log", "sub/real.log", false,
         false, ""},
        {"a_chain", {{"build.log", "dir/a.log"}, {"dir/a.log", "../sub/b.log"}}, "build.log", "sub/b.log", false,
         false, ""},
        {"added_to", {{"build.log", "real.log"}}, "build.log", "real.log", true, false, ""},
        {"in_the_run_form", {{"build.log", "real.log"}}, "build.log", "real.log", false, true, ""},
        {"into_a_missing_directory", {{"build.log", "missing/real.log"}}, "build.log", "", false, false,
         "No such file or directory"},
        {"a_loop", {{"build.log", "other.log"}, {"other.log", "build.log"}}, "build.log", "", false, false,
         "Too many levels of symbolic links"},
    };
    for (const auto &c : cases) {
        const std::string directory = scratch_directory();
        std::filesystem::copy(top, directory, std::filesystem::copy_options::recursive);
        for (auto [link, target] : c.links) {
            if (target.rfind("{dir}", 0) == 0)
                target.replace(0, 5, directory);
            ASSERT_EQ(symlink(target.c_str(), (directory + "/" + link).c_str()), 0) << c.name;
        }
        const std::string log = directory + "/" + c.log;
        std::vector<std::string> arguments = {log, "SOM"};
        if (c.append)
            arguments.insert(arguments.begin(), "-a");
        const std::string input = "a.c : warning EDC0811: x\nkept\n";
        const filter_result result = c.run_form ? run_filter(running(arguments, {"/bin/cat"}), input)
                                                : run_filter(arguments, input);
        if (c.reason.empty()) {
            EXPECT_EQ(result.status, 0) << c.name << ": " << result.errors;
            EXPECT_EQ(result.output, "kept\n") << c.name;
            EXPECT_EQ(read_file(directory + "/" + c.made), "kept\n") << c.name;
        } else {
            EXPECT_EQ(result.status, seen_status(LOG_NOT_OPENED)) << c.name;
            EXPECT_EQ(result.errors, "Can't open <" + log + ">: " + c.reason + "\n") << c.name;
            EXPECT_EQ(result.output, "") << c.name;
        }
        for (const auto &link : c.links)
            EXPECT_TRUE(std::filesystem::is_symlink(directory + "/" + link.first)) << c.name << ": " << link.first;
        // Nothing else was made.
        std::size_t files = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(directory))
            files += entry.is_symlink() || entry.is_directory() ? 0 : 1;
        EXPECT_EQ(files, c.made.empty() ? 0U : 1U) << c.name;
    }
}

// A dangling link's file, made and then refused for want of a descriptor
// above the standard streams, is removed again; the link is left.
TEST(LogThroughALink, TheFileMadeForALogRefusedIsRemovedAndTheLinkKept)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's start-up fills a closed standard stream, and loops when no descriptor is free";
    for (const int closed : {0, 1}) {
        scratch_streams s("a line\n");
        ASSERT_EQ(symlink("real.log", s.log_path().c_str()), 0);
        launch_options options;
        options.closed = {closed};
        options.open_files_limit = 3;
        const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
        EXPECT_EQ(status, seen_status(LOG_NOT_OPENED)) << closed;
        EXPECT_EQ(s.error_text(), "Can't open <" + s.log_path() + ">: Too many open files\n") << closed;
        EXPECT_FALSE(file_exists(s.directory + "/real.log")) << closed;
        EXPECT_TRUE(std::filesystem::is_symlink(s.log_path())) << closed;
    }
}

// One descriptor past the standard streams is free: the log takes it, or,
// where it took a closed stream's number, moves to it, and gets the whole
// copy; the closed stream fails as it must.
TEST(OneDescriptorToSpare, TheLogTakesItAndGetsTheCopy)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's start-up fills a closed standard stream";
    for (const int closed : {-1, 1, 2}) {
        scratch_streams s("a line\n");
        launch_options options;
        if (closed >= 0)
            options.closed = {closed};
        options.open_files_limit = 4;
        const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
        const std::string what = closed < 0 ? "no stream closed" : "standard stream " + std::to_string(closed) + " closed";
        EXPECT_EQ(status, seen_status(closed == 1 ? IO_FAILED : 0)) << what;
        EXPECT_EQ(s.log_text(), "a line\n") << what;
        EXPECT_EQ(s.output_text(), closed == 1 ? "" : "a line\n") << what;
        if (closed == 1) {
            EXPECT_EQ(s.error_text(), "Can't write standard output: Bad file descriptor\n") << what;
        }
    }
}

// With the log open, nothing is left for the command's pipe: the command
// cannot be started, and is not.
TEST(NoDescriptorToSpare, TheCommandCannotBeStarted)
{
    scratch_streams s("");
    launch_options options;
    options.open_files_limit = 4;
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check at exit needs a descriptor too
    const int status = wait_filter(
        start_filter(running({s.log_path()}, {"/bin/echo", "ran"}), s.input, s.output, s.errors, options));
    EXPECT_EQ(status, 126);
    EXPECT_EQ(s.error_text(), "Can't run </bin/echo>: Too many open files\n");
    EXPECT_EQ(s.output_text(), "");
    EXPECT_EQ(s.log_text(), "");
}

// The standard streams (0, 1, 2) whose bits `set` holds: each of the 8
// sets of them that a parent may have closed.
std::vector<int> streams_in(int set)
{
    std::vector<int> streams;
    for (int stream = 0; stream <= 2; ++stream) {
        if ((set & (1 << stream)) != 0)
            streams.push_back(stream);
    }
    return streams;
}

// The run form with each set of standard streams closed, with a log and
// without: the command runs with the streams the caller left open, and
// diagfilter needs no descriptor more than it holds. Its own (the log,
// both ends of the command's pipe, and of the pipe that reports a failed
// start) stand above the standard streams' numbers, so that no closed
// stream lends its number to one. With one descriptor fewer the command
// is not started, and the status says so.
TEST(RunDescriptors, TheFewestThereCanBeAreEnoughAndOneFewerIsAFailure)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's start-up fills a closed standard stream";
    for (int closed_set = 0; closed_set < 8; ++closed_set) {
        for (const bool with_log : {true, false}) {
          for (const bool with_silenced : {false, true}) {
            const std::vector<int> closed = streams_in(closed_set);
            const bool output_open = (closed_set & 2) == 0;
            const bool errors_open = (closed_set & 4) == 0;
            if (!with_log && !output_open)
                continue;  // nowhere to copy to
            const long long held = (with_log ? 1 : 0) + (with_silenced ? 1 : 0) + 2;
            const long long fewest = 3 + held + 2;
            std::string what = "closed:";
            for (const int stream : closed)
                what += " " + std::to_string(stream);
            what += with_log ? ", a log" : ", no log";
            // A file of -s made new, then a log that is there already:
            // the open of the one leaves nothing to the open of the other.
            what += with_silenced ? ", -s" : "";
            for (const long long limit : {fewest, fewest - 1}) {
                scratch_streams s("");
                launch_options options;
                options.closed = closed;
                options.open_files_limit = limit;
                std::vector<std::string> arguments{with_log ? s.log_path() : "-"};
                if (with_silenced) {
                    arguments.insert(arguments.begin(), {"-s", s.log_path() + ".silenced"});
                    if (with_log)
                        write_file(s.log_path(), "old\n");
                }
                const std::vector<std::string> command = standin({"out=said", "err=told", "exit=5"});
                const int status = wait_filter(start_filter(running(arguments, command), s.input,
                                                            s.output, s.errors, options));
                const std::string where = what + ", limit " + std::to_string(limit);
                if (limit == fewest) {
                    EXPECT_EQ(status, 5) << where;
                    if (with_log) {
                        EXPECT_EQ(s.log_text(), "said\ntold\n") << where;
                    }
                    EXPECT_EQ(s.output_text(), output_open ? "said\ntold\n" : "") << where;
                    const char *said = output_open || !errors_open ? "" : "Can't write standard output: Bad file descriptor\n";
                    EXPECT_EQ(s.error_text(), said) << where;
                } else {
                    EXPECT_NE(status, 5) << where;
                    EXPECT_NE(status, 0) << where;
                    EXPECT_EQ(s.output_text(), "") << where;
                    if (errors_open) {
                        EXPECT_NE(s.error_text().find("Too many open files"), std::string::npos)
                            << where << ": " << s.error_text();
                    }
                }
            }
          }
        }
    }
}

// A command that cannot start, with each set of standard streams closed:
// the pipe that tells diagfilter why stands above the standard streams'
// numbers too, so that the child's moves onto standard output and
// standard error never close it and the reason comes back: the status is
// the start's, the log holds nothing, and the message is said where
// standard error is open.
TEST(RunDescriptors, AFailedStartWithStandardStreamsClosedLeavesTheLogEmpty)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's start-up fills a closed standard stream";
    const std::string directory = scratch_directory();
    const struct {
        std::string command;
        int status;
        std::string reason;
    } starts[] = {{directory + "/missing", 127, "No such file or directory"}, {directory, 126, "Permission denied"}};
    for (int closed_set = 1; closed_set < 8; ++closed_set) {
        const std::vector<int> closed = streams_in(closed_set);
        const bool output_open = (closed_set & 2) == 0;
        const bool errors_open = (closed_set & 4) == 0;
        for (const auto &start : starts) {
            std::string what = "closed:";
            for (const int stream : closed)
                what += " " + std::to_string(stream);
            what += ", " + start.reason;
            scratch_streams s("");
            launch_options options;
            options.closed = closed;
            const int status = wait_filter(start_filter(running({s.log_path()}, {start.command}), s.input, s.output,
                                                        s.errors, options));
            EXPECT_EQ(status, start.status) << what;
            EXPECT_TRUE(file_exists(s.log_path())) << what;
            EXPECT_EQ(s.log_text(), "") << what;
            EXPECT_EQ(s.output_text(), "") << what;
            const std::string output_failed = output_open ? "" : "Can't write standard output: Bad file descriptor\n";
            EXPECT_EQ(s.error_text(),
                      errors_open ? output_failed + "Can't run <" + start.command + ">: " + start.reason + "\n" : "")
                << what;
        }
    }
}

// Below the fewest descriptors the run form needs, at every limit down to
// the standard streams' three (or what the loader needs), with each set of
// them closed: the command
// is never started, and the reason is the one a full table gives, as the
// log's is.
TEST(RunDescriptors, AtEveryLimitBelowTheFewestTheReasonIsTooManyOpenFiles)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's start-up fills a closed standard stream";
    const std::string directory = scratch_directory();
    const std::string ran = directory + "/ran";
    for (int closed_set = 0; closed_set < 8; ++closed_set) {
        const std::vector<int> closed = streams_in(closed_set);
        const bool errors_open = (closed_set & 4) == 0;
        // The loader needs a descriptor of its own to start the program.
        const long long open_streams = 3 - static_cast<long long>(closed.size());
        for (long long limit = std::max(3LL, open_streams + 1); limit < 3 + 2 + 2; ++limit) {
            const std::string where = "closed set " + std::to_string(closed_set) + ", limit " + std::to_string(limit);
            scratch_streams s("");
            launch_options options;
            options.closed = closed;
            options.open_files_limit = limit;
            const int status = wait_filter(start_filter(running({"-"}, {"/bin/sh", "-c", "echo > " + ran}), s.input,
                                                        s.output, s.errors, options));
            EXPECT_EQ(status, 126) << where;
            EXPECT_FALSE(file_exists(ran)) << where << ": the command ran";
            if (errors_open) {
                const std::string said = s.error_text();
                EXPECT_NE(said.find("Can't run </bin/sh>: Too many open files\n"), std::string::npos) << where << ": " << said;
            }
        }
    }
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
    pipe_ends out;
    drained output(out.take_read_end());
    launch_options options;
    options.file_size_limit = SIZE_LIMIT;
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors, options));
    out.close_write_end();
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
// wait for room, not spin, and lose nothing. A program that waits gives up
// the processor each time the pipe is full, hundreds of times here, and
// uses little more of it than the same run into a file; one that spins on
// EAGAIN waits almost never, and burns the processor all the while.
TEST(UnusualStreams, NonBlockingOutputWithASlowReader)
{
    constexpr std::size_t PIPE_SIZE = 4096;
    const std::string input = compiler_like_input(2 << 20);
    const std::string expected = reference_filter(input, SOM).output;

    scratch_streams into_a_file(input);
    run_usage unhindered;
    ASSERT_EQ(wait_filter(start_filter({into_a_file.log_path(), "SOM"}, into_a_file.input, into_a_file.output,
                                       into_a_file.errors),
                          &unhindered),
              seen_status(ERROR_SEEN));

    scratch_streams s(input);
    pipe_ends out;
    ASSERT_EQ(fcntl(out.write_end, F_SETPIPE_SZ, PIPE_SIZE), static_cast<int>(PIPE_SIZE));
    ASSERT_EQ(fcntl(out.write_end, F_SETFL, fcntl(out.write_end, F_GETFL) | O_NONBLOCK), 0);
    drained output(out.take_read_end(), PIPE_SIZE, std::chrono::microseconds(2000));
    const int child = start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors);
    out.close_write_end();
    run_usage usage;
    const int status = wait_filter(child, &usage);
    EXPECT_EQ(first_difference(output.finish(), expected), "");
    EXPECT_EQ(status, seen_status(ERROR_SEEN));
    EXPECT_EQ(first_difference(s.log_text(), expected), "");
    EXPECT_EQ(s.error_text(), "");
    const auto fills = static_cast<long>(expected.size() / PIPE_SIZE);
    EXPECT_GE(usage.waits, fills / 4) << "the filter waited " << usage.waits << " times for a pipe that filled "
                                      << fills << " times: it spun";
    EXPECT_LT(usage.cpu_seconds, 2 * unhindered.cpu_seconds + 0.1)
        << "the filter spun while the output was full: " << usage.cpu_seconds << " s of processor time, "
        << unhindered.cpu_seconds << " s into a file";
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
    pipe_ends out;
    drained output(out.take_read_end());
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors));
    out.close_write_end();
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
    pipe_ends out;
    out.close_read_end();
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, s.input, out.write_end, s.errors));
    out.close_write_end();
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
    const char *const missing =
        why_mounts_cannot_run(wrapper, "a file system cannot be mounted here (unshare and mount, of util-linux)");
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
    EXPECT_EQ(s.error_text(), "Can't open <" + log + ">: Read-only file system\n");
    EXPECT_EQ(s.output_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyMount, testing::Values("new.log", "old.log"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(0, 3) + "_log";
                         });

}  // namespace

// An input opened with O_DIRECT, as some build systems hand over a file:
// it takes reads of whole blocks into aligned memory only, and any other
// read fails with EINVAL. Every size around a block, a read and a chunk,
// from the file's start and from an aligned place inside it.
struct direct_case {
    std::size_t size;
    off_t from;
};

class DirectInput : public testing::TestWithParam<direct_case> {};

TEST_P(DirectInput, IsCopiedWhole)
{
    const direct_case c = GetParam();
    const std::string whole = compiler_like_input(c.size + static_cast<std::size_t>(c.from)).substr(0, c.size + static_cast<std::size_t>(c.from));
    const std::string input = whole.substr(static_cast<std::size_t>(c.from));
    scratch_streams s(whole);
    const int direct = open((s.directory + "/stdin").c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (direct < 0) {
        const std::string why = "this file system takes no O_DIRECT: " + std::string(std::strerror(errno));
        if (missing_tool_fails())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(lseek(direct, c.from, SEEK_SET), c.from);
    const int status = wait_filter(start_filter({s.log_path(), "SOM"}, direct, s.output, s.errors));
    close(direct);
    const reference_result expected = reference_filter(input, SOM);
    EXPECT_EQ(s.error_text(), "");
    EXPECT_EQ(first_difference(s.output_text(), expected.output), "");
    EXPECT_EQ(first_difference(s.log_text(), expected.output), "");
    EXPECT_EQ(status, seen_status(expected.error_seen ? ERROR_SEEN : CLEAN));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DirectInput,
                         testing::Values(direct_case{0, 0}, direct_case{1, 0}, direct_case{511, 0}, direct_case{512, 0},
                                         direct_case{4095, 0}, direct_case{4096, 0}, direct_case{4097, 0},
                                         direct_case{128 * 1024 - 1, 0}, direct_case{128 * 1024, 0},
                                         direct_case{128 * 1024 + 1, 0}, direct_case{3 * 128 * 1024 + 999, 0},
                                         direct_case{1000 * 1000, 0}, direct_case{5000, 4096},
                                         direct_case{300 * 1000, 128 * 1024}),
                         [](const testing::TestParamInfo<direct_case> &info) {
                             return std::to_string(info.param.size) + "_bytes_from_" + std::to_string(info.param.from);
                         });
