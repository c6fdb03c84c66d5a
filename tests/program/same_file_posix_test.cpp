// Streams that are one file: the log, standard input and standard output
// named or opened so that two of them are the same file, by the same name,
// a hard link, a symbolic link or a name of the descriptor itself. The
// input is never destroyed, a copy never feeds its own input, and a log
// that is standard output's file gets each kept chunk once. Streams that
// cannot alias so (a terminal, /dev/null) work as any others.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Several of the pump's blocks, with an error, so that a status of 0 or
// -1 tells whether the input was read.
const std::string INPUT = compiler_like_input(300 * 1024);
const std::string FILTERED = reference_filter(INPUT, {"SOM"}).output;

// Were the program to feed its own input, it would fill the disk: its
// files may not grow past this, and it is ended after this many seconds.
constexpr long long FILE_SIZE_LIMIT = 64LL << 20;
constexpr unsigned TIME_LIMIT = 10;

const std::string INPUT_IS_LOG = "Can't open <{log}>: it is the standard input\n";
const std::string OUTPUT_IS_INPUT = "Can't write standard output: it is the standard input\n";

// Where a descriptor starts, before the program reads or writes it.
enum class offset { start, middle, last_byte, end };

long long offset_in(offset at, std::size_t size)
{
    switch (at) {
    case offset::start: return 0;
    case offset::middle: return static_cast<long long>(size / 2);
    case offset::last_byte: return static_cast<long long>(size) - 1;
    default: return static_cast<long long>(size);
    }
}

const char *offset_name(offset at)
{
    return at == offset::start ? "start" : at == offset::middle ? "middle" : at == offset::last_byte ? "last_byte" : "end";
}

int open_at(const std::string &path, int flags, long long at)
{
    const int descriptor = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor >= 0 && lseek(descriptor, at, SEEK_SET) != at)
        ADD_FAILURE() << "lseek " << path;
    return descriptor;
}

long long offset_of(int descriptor)
{
    return lseek(descriptor, 0, SEEK_CUR);
}

// A scratch directory with the input in a file, the other names that
// the log can be given for it, and a file for standard error.
struct one_file {
    std::string directory = scratch_directory();
    std::string file = directory + "/build.txt";
    int errors = open((directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    explicit one_file(const std::string &contents)
    {
        write_file(file, contents);
        if (link(file.c_str(), (directory + "/hard link").c_str()) != 0
            || symlink(file.c_str(), (directory + "/symbolic link").c_str()) != 0)
            ADD_FAILURE() << "cannot link to " << file;
    }
    ~one_file() { close(errors); }
    one_file(const one_file &) = delete;
    one_file &operator=(const one_file &) = delete;

    // "{file}", "{hard}" and "{symbolic}" stand for the names in the
    // directory; any other name is taken as it is.
    std::string name(const std::string &form) const
    {
        if (form == "{file}")
            return file;
        if (form == "{hard}")
            return directory + "/hard link";
        if (form == "{symbolic}")
            return directory + "/symbolic link";
        if (form == "{relative}")
            return directory + "/../" + directory.substr(directory.rfind('/') + 1) + "/./build.txt";
        return form;
    }
    std::string error_text() const { return read_file(directory + "/stderr"); }
};

std::string with_log(std::string text, const std::string &log)
{
    const std::size_t at = text.find("{log}");
    if (at != std::string::npos)
        text.replace(at, 5, log);
    return text;
}

int run(const std::vector<std::string> &arguments, int input, int output, int errors)
{
    launch_options options;
    options.time_limit = TIME_LIMIT;
    options.file_size_limit = FILE_SIZE_LIMIT;
    return wait_filter(start_filter(arguments, input, output, errors, options));
}

// The names of the input's file, and of the output's, that a log can be given.
const char *const INPUT_NAMES[] = {"{file}", "{hard}", "{symbolic}", "{relative}", "/dev/stdin", "/proc/self/fd/0"};
const char *const OUTPUT_NAMES[] = {"{file}", "{hard}", "{symbolic}", "{relative}", "/dev/stdout", "/proc/self/fd/1"};

// A test name of a file name.
std::string name_of(std::string form)
{
    for (char &c : form)
        c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    return form;
}
constexpr offset OFFSETS[] = {offset::start, offset::middle, offset::last_byte, offset::end};

// ---- The log is the file that standard input reads ----

class LogIsTheInput : public testing::TestWithParam<std::tuple<const char *, offset>> {};

// Truncating the log would destroy the input before it was read: the log
// is refused before anything is truncated, read or written, whatever the
// input's offset.
TEST_P(LogIsTheInput, IsRefusedAndTheInputIsUntouched)
{
    const auto [form, at] = GetParam();
    one_file f(INPUT);
    const std::string log = f.name(form);
    const long long start = offset_in(at, INPUT.size());
    const int input = open_at(f.file, O_RDONLY, start);
    const int output = open((f.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int status = run({log, "SOM"}, input, output, f.errors);
    EXPECT_EQ(status, seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(f.error_text(), with_log(INPUT_IS_LOG, log));
    EXPECT_EQ(first_difference(read_file(f.file), INPUT), "") << "the input was changed";
    EXPECT_EQ(offset_of(input), start) << "the input was read";
    EXPECT_EQ(read_file(f.directory + "/stdout"), "");
    close(input);
    close(output);
}

INSTANTIATE_TEST_SUITE_P(Names, LogIsTheInput, testing::Combine(testing::ValuesIn(INPUT_NAMES), testing::ValuesIn(OFFSETS)),
                         [](const testing::TestParamInfo<LogIsTheInput::ParamType> &info) {
                             return name_of(std::get<0>(info.param)) + "_input_at_" + offset_name(std::get<1>(info.param));
                         });

// The log named as the pipe or FIFO that standard input reads: its writes
// would come back as input, which would never end while the program held
// a writer.
TEST(LogIsTheInput, PipeOrFifoIsRefused)
{
    one_file f("");
    const std::string fifo = f.directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool named_fifo : {false, true}) {
        int ends[2];
        if (named_fifo) {
            ends[0] = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ends[1] = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(fcntl(ends[0], F_SETFL, 0), 0);
        } else {
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        }
        ASSERT_EQ(write(ends[1], "a.c : warning EDC0999: x\n", 25), 25);
        const std::string log = named_fifo ? fifo : "/dev/stdin";
        const int output = open((f.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_EQ(ftruncate(f.errors, 0), 0);
        ASSERT_EQ(lseek(f.errors, 0, SEEK_SET), 0);
        const int status = run({log, "SOM"}, ends[0], output, f.errors);
        EXPECT_EQ(status, seen_status(LOG_NOT_OPENED)) << log;
        EXPECT_EQ(f.error_text(), with_log(INPUT_IS_LOG, log));
        EXPECT_EQ(read_file(f.directory + "/stdout"), "") << log;
        char left[64];
        ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);  // a program that read it all must not hang the test
        EXPECT_EQ(read(ends[0], left, sizeof left), 25) << "the input was read: " << log;
        close(ends[0]);
        close(ends[1]);
        close(output);
    }
}

// ---- Standard output is the file that standard input reads ----

// How the caller opened standard output on the input's file.
enum class opened { append, read_write, write_only };

struct feed_case {
    const char *name;
    opened as;
    offset output_at;  // ignored for append
    offset input_at;
    bool refused;      // else the input has nothing left, and the run ends at once
};

class OutputIsTheInput : public testing::TestWithParam<std::tuple<feed_case, bool>> {};

// Wherever the output lands, what is written would be read again while
// input is left: the run is refused before anything is read or written,
// and before a log is opened. With nothing left to read, nothing is fed.
TEST_P(OutputIsTheInput, IsRefusedWhileInputIsLeft)
{
    const auto [c, with_a_log] = GetParam();
    one_file f(INPUT);
    const std::string log = f.directory + "/build.log";
    if (with_a_log)
        write_file(log, "yesterday's log\n");
    const long long input_start = offset_in(c.input_at, INPUT.size());
    const int input = open_at(f.file, O_RDONLY, input_start);
    const int flags = c.as == opened::append ? O_WRONLY | O_APPEND : c.as == opened::read_write ? O_RDWR : O_WRONLY;
    const long long output_start = c.as == opened::append ? 0 : offset_in(c.output_at, INPUT.size());
    const int output = open_at(f.file, flags, output_start);
    const int status = run({with_a_log ? log : "-", "SOM"}, input, output, f.errors);
    EXPECT_EQ(first_difference(read_file(f.file), INPUT), "") << "the file was changed";
    EXPECT_EQ(offset_of(input), input_start) << "the input was read";
    EXPECT_EQ(offset_of(output), output_start) << "the output was written";
    if (c.refused) {
        EXPECT_EQ(status, seen_status(IO_FAILED));
        EXPECT_EQ(f.error_text(), OUTPUT_IS_INPUT);
        if (with_a_log) {
            EXPECT_EQ(read_file(log), "yesterday's log\n") << "the log was truncated";
        }
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(f.error_text(), "");
        if (with_a_log) {
            EXPECT_EQ(read_file(log), "");
        }
    }
    close(input);
    close(output);
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, OutputIsTheInput,
    testing::Combine(
        testing::Values(feed_case{"appended_input_at_start", opened::append, offset::start, offset::start, true},
                        feed_case{"appended_input_in_the_middle", opened::append, offset::start, offset::middle, true},
                        feed_case{"appended_input_at_its_last_byte", opened::append, offset::start, offset::last_byte, true},
                        feed_case{"appended_input_at_end", opened::append, offset::start, offset::end, false},
                        feed_case{"read_write_at_start", opened::read_write, offset::start, offset::start, true},
                        feed_case{"written_at_its_end", opened::write_only, offset::end, offset::start, true},
                        feed_case{"written_ahead_of_the_input", opened::write_only, offset::middle, offset::start, true},
                        feed_case{"written_behind_the_input", opened::write_only, offset::start, offset::middle, true},
                        feed_case{"written_at_its_end_input_at_end", opened::write_only, offset::end, offset::end, false}),
        testing::Bool()),
    [](const testing::TestParamInfo<OutputIsTheInput::ParamType> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_with_a_log" : "_without_a_log");
    });

// A FIFO opened for reading and writing as both streams: what is written
// is read again.
TEST(OutputIsTheInput, SameFifoIsRefused)
{
    one_file f("");
    const std::string fifo = f.directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int both = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(both, 0);
    ASSERT_EQ(write(both, "line\n", 5), 5);
    const int status = run({"-"}, both, both, f.errors);
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(f.error_text(), OUTPUT_IS_INPUT);
    close(both);
}

// ---- The log is the file that standard output writes ----

// How the caller opened standard output on what becomes the log's file.
enum class output_kind {
    truncated,    // "> file"
    appended,     // ">> file" on what the file held
    after_header, // the caller wrote a header, and the program writes on
};

class LogIsTheOutput : public testing::TestWithParam<std::tuple<const char *, output_kind>> {};

// Each kept chunk reaches the file once, through standard output, where
// the caller put standard output: what the file held before stays, and no
// truncation leaves a hole before the output's offset.
TEST_P(LogIsTheOutput, GetsEachKeptChunkOnce)
{
    const auto [form, kind] = GetParam();
    const std::string before = kind == output_kind::truncated ? "" : "what the file held before\n";
    one_file f(before);
    const std::string log = f.name(form);
    const int input = open((f.directory + "/stdin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(write(input, INPUT.data(), INPUT.size()), static_cast<ssize_t>(INPUT.size()));
    ASSERT_EQ(lseek(input, 0, SEEK_SET), 0);
    const int output = open_at(f.file, kind == output_kind::appended ? O_WRONLY | O_APPEND : O_WRONLY,
                               static_cast<long long>(before.size()));
    const int status = run({log, "SOM"}, input, output, f.errors);
    EXPECT_EQ(status, seen_status(ERROR_SEEN));
    EXPECT_EQ(f.error_text(), "");
    EXPECT_EQ(first_difference(read_file(f.file), before + FILTERED), "");
    EXPECT_EQ(offset_of(input), static_cast<long long>(INPUT.size()));
    close(input);
    close(output);
}

INSTANTIATE_TEST_SUITE_P(Names, LogIsTheOutput,
                         testing::Combine(testing::ValuesIn(OUTPUT_NAMES),
                                          testing::Values(output_kind::truncated, output_kind::appended,
                                                          output_kind::after_header)),
                         [](const testing::TestParamInfo<LogIsTheOutput::ParamType> &info) {
                             const output_kind kind = std::get<1>(info.param);
                             return name_of(std::get<0>(info.param)) + (kind == output_kind::truncated ? "_truncated"
                                            : kind == output_kind::appended ? "_appended"
                                                                           : "_after_a_header");
                         });

// ---- The log is the file that standard error writes ----

class LogIsTheErrors : public testing::TestWithParam<std::tuple<const char *, bool>> {};

// Standard error on the log's file (`2> build.log`, `2>> build.log`): a
// message and the log would write over each other, and a message would
// land inside the copy. The log is refused before anything is truncated
// or read; the message goes where standard error goes.
TEST_P(LogIsTheErrors, IsRefusedAndNothingIsTruncated)
{
    const auto [form, appended] = GetParam();
    const std::string before = appended ? "what the file held before\n" : "";
    one_file f(before);
    const std::string log = f.name(form);
    const int input = open((f.directory + "/stdin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(write(input, INPUT.data(), INPUT.size()), static_cast<ssize_t>(INPUT.size()));
    ASSERT_EQ(lseek(input, 0, SEEK_SET), 0);
    const int output = open((f.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errors = open(f.file.c_str(), appended ? O_WRONLY | O_APPEND | O_CLOEXEC : O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int status = run({log, "SOM"}, input, output, errors);
    EXPECT_EQ(status, seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(read_file(f.file), before + "Can't open <" + log + ">: it is the standard error\n");
    EXPECT_EQ(offset_of(input), 0) << "the input was read";
    EXPECT_EQ(read_file(f.directory + "/stdout"), "");
    close(input);
    close(output);
    close(errors);
}

const char *const ERROR_NAMES[] = {"{file}", "{hard}", "{symbolic}", "{relative}", "/dev/stderr", "/proc/self/fd/2"};

INSTANTIATE_TEST_SUITE_P(Names, LogIsTheErrors, testing::Combine(testing::ValuesIn(ERROR_NAMES), testing::Bool()),
                         [](const testing::TestParamInfo<LogIsTheErrors::ParamType> &info) {
                             return name_of(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_appended" : "_truncated");
                         });

// Standard output and standard error one file, with no log (`> out 2>&1`):
// the caller asked for the messages among the output, and gets them there.
TEST(LogIsTheErrors, OutputAndErrorsOneFileWithoutALogIsTheCallersChoice)
{
    one_file f("");
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int both = open(f.file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    EXPECT_EQ(run({"/nonexistent/build.log"}, input, both, both), seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(read_file(f.file), "Can't open </nonexistent/build.log>: No such file or directory\n");
    close(input);
    close(both);
}

// ---- Every kind of stream ----

// What a stream can be. For each, the program's standard input and
// output on one such object, and a log named by a standard stream's own
// name (/dev/stdin, /dev/stdout), decide as a careful user expects: a
// copy that would feed its own input or destroy it is refused; a log
// that cannot be opened as a file is refused with its reason; streams
// that merely show in one place (a terminal, a socket to a peer, /dev/null)
// work.
enum class kind { regular, pipe, fifo, socket, terminal, null_device, directory };

const char *kind_name(kind k)
{
    switch (k) {
    case kind::regular: return "regular_file";
    case kind::pipe: return "pipe";
    case kind::fifo: return "fifo";
    case kind::socket: return "socket";
    case kind::terminal: return "terminal";
    case kind::null_device: return "null_device";
    default: return "directory";
    }
}

// One object of a kind: the program's end of it (`ours`, for reading and
// writing where the kind allows, `ours_write` where a pipe has a second
// end) and the test's end, for the input it gives and the output it takes.
struct stream_object {
    std::string directory = scratch_directory();
    int ours = -1;
    int ours_write = -1;
    int theirs = -1;
    int theirs_write = -1;

    explicit stream_object(kind k)
    {
        int ends[2];
        switch (k) {
        case kind::regular:
            write_file(directory + "/file", "");
            ours = open((directory + "/file").c_str(), O_RDWR | O_CLOEXEC);
            break;
        case kind::pipe:
            if (pipe2(ends, O_CLOEXEC) == 0) {
                ours = ends[0];
                ours_write = ends[1];
            }
            break;
        case kind::fifo:
            mkfifo((directory + "/fifo").c_str(), 0600);
            ours = open((directory + "/fifo").c_str(), O_RDWR | O_CLOEXEC);
            break;
        case kind::socket:
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
                ours = ends[0];
                theirs = ends[1];
            }
            break;
        case kind::terminal: {
            theirs = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            grantpt(theirs);
            unlockpt(theirs);
            ours = open(ptsname(theirs), O_RDWR | O_NOCTTY | O_CLOEXEC);
            // Lines as typed, without echo, and output as written.
            termios mode{};
            tcgetattr(ours, &mode);
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(ours, TCSANOW, &mode);
            break;
        }
        case kind::null_device:
            ours = open("/dev/null", O_RDWR | O_CLOEXEC);
            break;
        default:
            ours = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            break;
        }
        if (ours < 0)
            ADD_FAILURE() << "cannot make a " << kind_name(k);
    }
    ~stream_object()
    {
        for (const int descriptor : {ours, ours_write, theirs, theirs_write}) {
            if (descriptor >= 0)
                close(descriptor);
        }
    }
    stream_object(const stream_object &) = delete;
    stream_object &operator=(const stream_object &) = delete;
    int writing_end() const { return ours_write >= 0 ? ours_write : ours; }
};

std::string read_until_end(int descriptor)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0)  // a terminal's EIO once its last writer is gone
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

const std::string SMALL = "Compiling a.c\na.c : warning EDC0811: x\na.c : warning EDC0999: y\n";

// Standard input and standard output the same socket, or the same
// terminal, as in every interactive session and every socket-activated
// service: the peer's lines come in, the kept ones go back, nothing is
// refused.
TEST(StreamKinds, ATerminalOrASocketAsBothInputAndOutputIsNoFeed)
{
    for (const kind k : {kind::socket, kind::terminal}) {
        stream_object object(k);
        const std::string typed = k == kind::terminal ? SMALL + "\x04" : SMALL;  // ^D: the end of a terminal's input
        ASSERT_EQ(write(object.theirs, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        if (k == kind::socket)
            shutdown(object.theirs, SHUT_WR);
        one_file f("");
        const int filter = start_filter({"-", "SOM"}, object.ours, object.ours, f.errors);
        close(object.ours);
        object.ours = -1;
        std::string shown;
        std::thread reader([&] { shown = read_until_end(object.theirs); });
        const int status = wait_filter(filter);
        reader.join();
        EXPECT_EQ(status, 0) << kind_name(k);
        EXPECT_EQ(shown, reference_filter(SMALL, {"SOM"}).output) << kind_name(k);
        EXPECT_EQ(f.error_text(), "") << kind_name(k);
    }
}

// Standard input and output on one object: what the program decides.
struct both_case {
    kind k;
    int status;
    std::string errors;
};

class StreamKindsBoth : public testing::TestWithParam<both_case> {};

TEST_P(StreamKindsBoth, AsInputAndOutput)
{
    const both_case &c = GetParam();
    stream_object object(c.k);
    if (c.k == kind::regular)
        write_file(object.directory + "/file", SMALL);
    if (c.k == kind::pipe || c.k == kind::fifo) {
        ASSERT_EQ(write(object.writing_end(), SMALL.data(), SMALL.size()), static_cast<ssize_t>(SMALL.size()));
    }
    one_file f("");
    const int status = run({"-", "SOM"}, object.ours, object.writing_end(), f.errors);
    EXPECT_EQ(status, seen_status(c.status));
    EXPECT_EQ(f.error_text(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamKindsBoth,
    testing::Values(both_case{kind::regular, IO_FAILED, OUTPUT_IS_INPUT}, both_case{kind::pipe, IO_FAILED, OUTPUT_IS_INPUT},
                    both_case{kind::fifo, IO_FAILED, OUTPUT_IS_INPUT}, both_case{kind::null_device, CLEAN, ""},
                    both_case{kind::directory, IO_FAILED, "Can't read standard input: Is a directory\n"}),
    [](const testing::TestParamInfo<both_case> &info) { return std::string(kind_name(info.param.k)); });

// A log named as a standard stream's own name, on each kind of object.
struct named_case {
    kind k;
    const char *log;   // /dev/stdin or /dev/stdout
    int status;
    std::string errors;  // "{log}": the log's name
};

class StreamKindsLog : public testing::TestWithParam<named_case> {};

TEST_P(StreamKindsLog, NamedAsTheStream)
{
    const named_case &c = GetParam();
    stream_object object(c.k);
    one_file f("");
    const bool as_input = std::string(c.log) == "/dev/stdin";
    const int other_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int other_output = open((f.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (as_input && c.k == kind::terminal) {
        ASSERT_EQ(write(object.theirs, "\x04", 1), 1);  // the end of the terminal's input
    }
    std::string shown;
    std::thread reader;
    if (!as_input && object.theirs >= 0)  // a peer that takes what comes
        reader = std::thread([&] { shown = read_until_end(object.theirs); });
    const int status = run({c.log, "SOM"}, as_input ? object.ours : other_input,
                           as_input ? other_output : object.writing_end(), f.errors);
    if (reader.joinable()) {
        close(object.ours);
        object.ours = -1;
        reader.join();
    }
    EXPECT_EQ(status, seen_status(c.status));
    EXPECT_EQ(f.error_text(), with_log(c.errors, c.log));
    close(other_input);
    close(other_output);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamKindsLog,
    testing::Values(named_case{kind::socket, "/dev/stdin", LOG_NOT_OPENED, "Can't open <{log}>: No such device or address\n"},
                    named_case{kind::terminal, "/dev/stdin", CLEAN, ""},
                    named_case{kind::null_device, "/dev/stdin", CLEAN, ""},
                    named_case{kind::directory, "/dev/stdin", LOG_NOT_OPENED, "Can't open <{log}>: Is a directory\n"},
                    named_case{kind::socket, "/dev/stdout", LOG_NOT_OPENED, "Can't open <{log}>: No such device or address\n"},
                    named_case{kind::terminal, "/dev/stdout", CLEAN, ""},
                    named_case{kind::null_device, "/dev/stdout", CLEAN, ""},
                    named_case{kind::fifo, "/dev/stdout", CLEAN, ""}),
    [](const testing::TestParamInfo<named_case> &info) {
        return std::string(kind_name(info.param.k)) + (std::string(info.param.log) == "/dev/stdin" ? "_input" : "_output");
    });

// ---- Files that are not one ----

// Two files of two file systems may have one inode number: the device
// tells them apart, and a log that only shares the input's inode number is
// a log like any other. Needs root, for two file systems of its own, in a
// mount namespace of its own that ends with the program.
TEST(NotTheSameFile, TheSameInodeOnAnotherFileSystem)
{
    one_file f("");
    const std::string a = f.directory + "/a", b = f.directory + "/b";
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    // Standard input and the log, each the first file of a new tmpfs, which
    // numbers its inodes from the same start.
    const std::vector<std::string> wrapper = {
        "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
        "set -e; a=$1; b=$2; shift 2; mount -t tmpfs diagfilter-a \"$a\"; mount -t tmpfs diagfilter-b \"$b\";"
        " printf \"a.c : warning EDC0811: x\\\\nkept\\\\n\" > \"$a/input\"; : > \"$b/build.log\";"
        " [ \"$(stat -c %i \"$a/input\")\" = \"$(stat -c %i \"$b/build.log\")\" ] || exit 99;"
        " exec \"$@\" < \"$a/input\"",
        "sh", a, b};
    const char *const missing = why_mounts_cannot_run(
        wrapper, "two tmpfs with one inode number cannot be made here (unshare and mount, of util-linux)");
    if (missing != nullptr && missing_tool_fails())
        FAIL() << missing;
    if (missing != nullptr)
        GTEST_SKIP() << missing;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = open((f.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    launch_options options;
    options.wrapper = wrapper;
    options.time_limit = TIME_LIMIT;
    const int status = wait_filter(start_filter({b + "/build.log", "SOM"}, input, output, f.errors, options));
    close(input);
    close(output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f.error_text(), "");
    EXPECT_EQ(read_file(f.directory + "/stdout"), "kept\n");
}

// ---- Streams that cannot alias so ----

// /dev/null as the log and as standard output, or as standard input and
// the log: nothing is fed back and nothing can be destroyed.
TEST(NoAlias, DevNullAsLogAndOutputOrAsInputAndLog)
{
    one_file f(INPUT);
    const int input = open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    EXPECT_EQ(run({"/dev/null", "SOM"}, input, null, f.errors), seen_status(ERROR_SEEN));
    EXPECT_EQ(offset_of(input), static_cast<long long>(INPUT.size()));
    const int output = open((f.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(run({"/dev/null", "SOM"}, null, output, f.errors), 0);
    EXPECT_EQ(f.error_text(), "");
    close(input);
    close(null);
    close(output);
}

// A terminal as standard output and as the log: two streams that happen
// to show in one place, each written whole, the log first.
TEST(NoAlias, TerminalAsLogAndOutputGetsBoth)
{
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string name = ptsname(terminal);
    const int screen = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(screen, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(screen, &raw), 0);
    cfmakeraw(&raw);  // bytes as written, no CR added
    ASSERT_EQ(tcsetattr(screen, TCSANOW, &raw), 0);
    std::string shown;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(terminal, buffer, sizeof buffer)) > 0)  // EIO once every writer is gone
            shown.append(buffer, static_cast<std::size_t>(got));
    });
    const std::string input = "Compiling a.c\na.c : warning EDC0811: x\na.c : error EDC0100: y\n";
    one_file f(input);
    const int in = open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
    const int status = run({name, "SOM"}, in, screen, f.errors);
    close(screen);
    reader.join();
    close(terminal);
    close(in);
    const std::string kept = reference_filter(input, {"SOM"}).output;
    EXPECT_EQ(status, seen_status(ERROR_SEEN));
    EXPECT_EQ(shown, kept + kept);
    EXPECT_EQ(f.error_text(), "");
}

}  // namespace
