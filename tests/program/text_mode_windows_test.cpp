// What only a platform whose streams have a text mode shows: CRLF is read
// as LF, so CRLF lines match and chunk lengths count the translated bytes;
// kept lines are written with CRLF; and the signed statuses reach the
// caller whole.
#include "run_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

TEST(TextMode, CrlfLinesMatchAndKeptLinesAreWrittenWithCrlf)
{
    const std::string directory = scratch_directory();
    const std::string log = directory + "/build.log";
    const filter_result result = run_filter(
        {log, "SOM"}, "Compiling a.c\r\na.c : warning EDC0811: x\r\na.c : warning EDC0999: y\r\nlast\n");
    EXPECT_EQ(result.output, "Compiling a.c\r\na.c : warning EDC0999: y\r\nlast\r\n");
    EXPECT_EQ(read_file(log), result.output);
    EXPECT_EQ(result.status, 0);
}

TEST(TextMode, ChunkLengthsCountTranslatedBytes)
{
    // 998 bytes and CRLF: 999 bytes once read, one chunk, silenced whole.
    // Counted untranslated, its LF would be a chunk of its own and pass.
    const std::string line = std::string(983, 'x') + "warning EDC0811" + "\r\n";
    const filter_result result = run_filter({"-", "SOM"}, line + "kept\r\n");
    EXPECT_EQ(result.output, "kept\r\n");
}

TEST(TextMode, MessagesEndWithCrlf)
{
    const filter_result result = run_filter({}, "");
    EXPECT_EQ(result.errors, "Usage:\r\n\t" DIAGFILTER_SHOWN_NAME " filename [warning number] ...\r\n\r\n");
}

struct status_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string input;
    int status;
};

class SignedStatus : public testing::TestWithParam<status_case> {};

TEST_P(SignedStatus, ReachesTheCaller)
{
    const status_case &c = GetParam();
    EXPECT_EQ(run_filter(c.arguments, c.input).status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedStatus,
                         testing::Values(status_case{"error_seen", {"-"}, "a.c : error EDC0100: x\n", -1},
                                         status_case{"usage", {}, "", -2},
                                         status_case{"log_not_opened", {"Z:/no/such/directory/build.log"}, "", -3}),
                         [](const testing::TestParamInfo<status_case> &info) { return std::string(info.param.name); });

TEST(TextMode, AnUnopenableLogIsReportedWithItsReason)
{
    const std::string log = scratch_directory() + "/missing/build.log";
    const filter_result result = run_filter({log, "SOM"}, "line\n");
    EXPECT_EQ(result.status, -3);
    EXPECT_EQ(result.errors, "Can't open <" + log + ">: No such file or directory\r\n");
}

// A device, which has no size to truncate, is a log like any other file.
TEST(TextMode, TheNulDeviceIsALog)
{
    const filter_result result = run_filter({"NUL", "SOM"}, "a.c : warning EDC0811: x\nkept\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "kept\r\n");
    EXPECT_EQ(result.errors, "");
}

TEST(SignedStatus, FailedOutputReachesTheCallerAsMinusFour)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/stdin", "line\n");
    const int input = _open((directory + "/stdin").c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    int ends[2];
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT), 0);
    _close(ends[0]);  // nobody reads: every write fails
    const int status = run_with_streams({"-"}, input, ends[1], errors);
    _close(ends[1]);
    _close(input);
    _close(errors);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(read_file(directory + "/stderr").rfind("Can't write standard output: ", 0), 0U);
}

// A parent that closed standard output or input: the log does not take its
// place, and the run fails with -4.
TEST(TextModeClosedStreams, ClosedOutputFailsAndTheLogIsWhole)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/stdin", "a.c : warning EDC0811: x\nkept\n");
    const int input = _open((directory + "/stdin").c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    const int status = run_with_streams({directory + "/build.log", "SOM"}, input, -1, errors);
    _close(input);
    _close(errors);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(read_file(directory + "/stderr"), "Can't write standard output: Bad file descriptor\r\n");
    EXPECT_EQ(read_file(directory + "/build.log"), "kept\r\n");
}

TEST(TextModeClosedStreams, ClosedInputFails)
{
    const std::string directory = scratch_directory();
    const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    const int status = run_with_streams({directory + "/build.log", "SOM"}, -1, errors, errors);
    _close(errors);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(read_file(directory + "/stderr").rfind("Can't read standard input: ", 0), 0U);
    EXPECT_EQ(read_file(directory + "/build.log"), "");
}

// Streams that are one file on disk, told apart by volume and file index:
// the log that is standard input's file is refused before anything is
// truncated; standard output on standard input's file is refused before
// anything is read; the log that is standard output's file gets each kept
// chunk once.
TEST(SameFile, LogThatIsTheInputIsRefused)
{
    const std::string directory = scratch_directory();
    const std::string file = directory + "/build.log";
    write_file(file, "a.c : warning EDC0811: x\nkept\n");
    const int input = _open(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const int output = _open((directory + "/stdout").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    const int status = run_with_streams({file, "SOM"}, input, output, errors);
    const long read_at = _lseek(input, 0, SEEK_CUR);
    _close(input);
    _close(output);
    _close(errors);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(read_file(directory + "/stderr"), "Can't open <" + file + ">: it is the standard input\r\n");
    EXPECT_EQ(read_file(file), "a.c : warning EDC0811: x\nkept\n");
    EXPECT_EQ(read_at, 0);
}

// The log on standard error's file, as with 2>build.log or 2>>build.log:
// refused before it is truncated, the message after what the file held.
TEST(SameFile, LogThatIsTheErrorsIsRefused)
{
    const std::string directory = scratch_directory();
    const std::string file = directory + "/build.log";
    for (const bool append : {false, true}) {
        write_file(file, "yesterday\n");
        write_file(directory + "/stdin", "kept\n");
        const int input = _open((directory + "/stdin").c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        const int output = _open((directory + "/stdout").c_str(),
                                 _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        const int errors = _open(file.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
        std::vector<std::string> arguments{file, "SOM"};
        if (append)
            arguments.insert(arguments.begin(), "-a");
        const int status = run_with_streams(arguments, input, output, errors);
        _close(input);
        _close(output);
        _close(errors);
        EXPECT_EQ(status, -3) << "append: " << append;
        EXPECT_EQ(read_file(file), "yesterday\nCan't open <" + file + ">: it is the standard error\r\n")
            << "append: " << append;
        EXPECT_EQ(read_file(directory + "/stdout"), "") << "append: " << append;
    }
}

TEST(SameFile, OutputThatIsTheInputIsRefused)
{
    const std::string directory = scratch_directory();
    const std::string file = directory + "/out.txt";
    write_file(file, "kept\n");
    const int input = _open(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const int output = _open(file.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
    const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    const int status = run_with_streams({"-"}, input, output, errors);
    _close(input);
    _close(output);
    _close(errors);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(read_file(directory + "/stderr"), "Can't write standard output: it is the standard input\r\n");
    EXPECT_EQ(read_file(file), "kept\n");
}

// With input left to read, however little, standard output on its file is
// refused; with none left, nothing can be fed, and the run ends at once.
TEST(SameFile, OutputOnTheInputsFileAtTheLastByteAndAtTheEnd)
{
    for (const bool at_the_end : {false, true}) {
        const std::string directory = scratch_directory();
        const std::string file = directory + "/out.txt";
        write_file(file, "kept\n");
        const int input = _open(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        _lseek(input, at_the_end ? 5 : 4, SEEK_SET);
        const int output = _open(file.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
        const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                 _S_IREAD | _S_IWRITE);
        const int status = run_with_streams({"-"}, input, output, errors);
        const long input_at = _lseek(input, 0, SEEK_CUR);
        _close(input);
        _close(output);
        _close(errors);
        EXPECT_EQ(status, at_the_end ? 0 : -4) << (at_the_end ? "at the end" : "at the last byte");
        EXPECT_EQ(input_at, at_the_end ? 5 : 4) << "the input was moved";
        EXPECT_EQ(read_file(file), "kept\n");
    }
}

TEST(SameFile, LogThatIsTheOutputGetsEachChunkOnce)
{
    const std::string directory = scratch_directory();
    const std::string file = directory + "/build.log";
    write_file(directory + "/stdin", "a.c : warning EDC0811: x\nkept\n");
    write_file(file, "before\r\n");
    const int input = _open((directory + "/stdin").c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const int output = _open(file.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
    const int errors = _open((directory + "/stderr").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
    const int status = run_with_streams({file, "SOM"}, input, output, errors);
    _close(input);
    _close(output);
    _close(errors);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(directory + "/stderr"), "");
    EXPECT_EQ(read_file(file), "before\r\nkept\r\n");
}

}  // namespace
