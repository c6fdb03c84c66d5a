// The Windows command start, in-process: the longest command line that
// Windows takes and one byte more, how a command named by a path or found
// through PATH is looked for, and a pipe whose reader is gone.
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <direct.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <io.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

#include <tlhelp32.h>

namespace {

// CreateProcess takes 32767 characters with the closing null.
constexpr std::size_t LONGEST_COMMAND_LINE = 32766;

struct started {
    int error;           // spawn_command()'s
    std::string output;  // what the command wrote, as read in text mode
    int status;          // its exit status; -1 where it did not start
    int refused;         // the argument refused, with ARGUMENT_FOR_CMD
};

// `words` as spawn_command() takes them: one after another in `block`,
// each with its null, as a C runtime lays out the arguments it was given,
// and a null pointer after the last.
std::vector<char *> laid_out(const std::vector<std::string> &words, std::string &block)
{
    block.clear();
    for (const std::string &word : words)
        block += word + '\0';
    std::vector<char *> arguments;
    for (std::size_t at = 0; at < block.size(); at = block.find('\0', at) + 1)
        arguments.push_back(&block[at]);
    arguments.push_back(nullptr);
    return arguments;
}

// Starts `words` and, where it started, reads its output to the end and
// waits for it.
started run(const std::vector<std::string> &words)
{
    std::string block;
    std::vector<char *> arguments = laid_out(words, block);
    command_process command{-1, -1, -1};
    started result{spawn_command(arguments.data(), command), "", -1, command.refused};
    if (result.error != 0) {
        EXPECT_EQ(command.output, -1) << "a command that did not start left a pipe";
        return result;
    }
    char buffer[65536];
    int got;
    while ((got = _read(command.output, buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(got));
    _close(command.output);
    result.status = wait_for_command(command).code;
    return result;
}

// A new directory, taken away when the tests end.
std::vector<std::filesystem::path> made_directories;

std::string scratch_directory()
{
    static const unsigned run = std::random_device{}();
    for (;;) {
        const std::filesystem::path path
            = std::filesystem::temp_directory_path()
              / ("diagfilter-process-test-" + std::to_string(run) + "-" + std::to_string(made_directories.size()));
        if (std::filesystem::create_directory(path)) {
            made_directories.push_back(path);
            return path.string();
        }
        made_directories.emplace_back();
    }
}

class ScratchCleanup : public testing::Environment {
  public:
    void TearDown() override
    {
        for (const std::filesystem::path &path : made_directories) {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    }
};

testing::Environment *const cleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

// An argument of a given shape, padded with x to the length that the
// test wants once quoted as the command line holds it.
struct argument_shape {
    const char *name;
    std::string head;      // what comes before the padding
    std::string tail;      // and after it
    std::size_t overhead;  // the characters that quoting adds
};

class CommandLineLimit : public testing::TestWithParam<argument_shape> {};

// The command line is the stand-in's name, " args " and the argument.
TEST_P(CommandLineLimit, TheLongestStartsAndOneCharacterMoreIsRefused)
{
    const argument_shape &shape = GetParam();
    const std::string name = DIAGFILTER_STANDIN;
    const std::size_t fixed = name.size() + std::string(" args ").size() + shape.head.size() + shape.tail.size()
                              + shape.overhead;
    for (std::size_t length = LONGEST_COMMAND_LINE - 2; length <= LONGEST_COMMAND_LINE + 2; ++length) {
        const std::string argument = shape.head + std::string(length - fixed, 'x') + shape.tail;
        const started result = run({name, "args", argument});
        if (length <= LONGEST_COMMAND_LINE) {
            EXPECT_EQ(result.error, 0) << length << " characters";
            EXPECT_EQ(result.status, 0) << length << " characters";
            EXPECT_EQ(result.output, "<" + argument + ">\n") << length << " characters";
        } else {
            EXPECT_EQ(result.error, E2BIG) << length << " characters";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CommandLineLimit,
    testing::Values(argument_shape{"plain", "", "", 0}, argument_shape{"quoted_for_a_space", " ", "", 2},
                    argument_shape{"quoted_with_backslashes_at_the_end", " ", "\\\\", 4},
                    argument_shape{"with_escaped_quotes", std::string(1000, '"'), "", 1002},
                    argument_shape{"with_backslashes_before_quotes", std::string(500, '\\') + "\"", "", 503}),
    [](const testing::TestParamInfo<argument_shape> &info) { return std::string(info.param.name); });

// The command's name alone can fill the line: one that fits is looked
// for, and one that does not, quoted or not, is too long.
TEST(CommandLineLimit, ANameAloneCanBeTooLong)
{
    const std::string directory = scratch_directory() + "\\";
    for (const std::string &head : {directory, directory + "with space "}) {
        const std::size_t quotes = head.find(' ') != std::string::npos ? 2 : 0;
        const std::string fits = head + std::string(LONGEST_COMMAND_LINE - quotes - head.size(), 'n');
        EXPECT_EQ(run({fits}).error, ENOENT) << "quotes: " << quotes;
        EXPECT_EQ(run({fits + "n"}).error, E2BIG) << "quotes: " << quotes;
        EXPECT_EQ(run({fits + "n", "out=ran"}).error, E2BIG) << "quotes: " << quotes;
    }
}

// Many short arguments reach the limit as one long one does, and the line
// is full at each character of the last argument's quoted form: its
// opening quote, its text, its backslashes, its closing quote.
struct last_argument {
    const char *name;
    std::string text;
    std::size_t quoted;  // its length on the command line
};

class ManyArguments : public testing::TestWithParam<last_argument> {};

TEST_P(ManyArguments, CountAsTheirSpacesAndTheirQuotedText)
{
    const last_argument &last = GetParam();
    const std::string name = DIAGFILTER_STANDIN;
    for (std::size_t length = LONGEST_COMMAND_LINE - 6; length <= LONGEST_COMMAND_LINE + 6; ++length) {
        std::vector<std::string> words{name, "args"};
        std::size_t line = name.size() + 5;
        std::string expected;
        while (line + 4 + 2 + last.quoted + 1 <= length) {
            words.emplace_back("abc");
            expected += "<abc>\n";
            line += 4;
        }
        // " y...y" and " " and the last argument fill the line.
        words.push_back(std::string(length - line - 2 - last.quoted, 'y'));
        expected += "<" + words.back() + ">\n";
        words.push_back(last.text);
        expected += "<" + last.text + ">\n";
        const started result = run(words);
        if (length <= LONGEST_COMMAND_LINE) {
            EXPECT_EQ(result.error, 0) << length << " characters";
            EXPECT_EQ(result.output, expected) << length << " characters";
        } else {
            EXPECT_EQ(result.error, E2BIG) << length << " characters";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ManyArguments,
                         testing::Values(last_argument{"plain", "abc", 3}, last_argument{"empty", "", 2},
                                         last_argument{"a_space", " ", 3}, last_argument{"a_quote", "\"", 4},
                                         last_argument{"a_space_and_a_backslash", " \\", 5},
                                         last_argument{"a_backslash_and_a_quote", "\\\"", 6}),
                         [](const testing::TestParamInfo<last_argument> &info) { return std::string(info.param.name); });

// Each start makes its command line anew: a short one after a long one
// holds nothing of it.
TEST(CommandLineLimit, HoldsNothingOfTheLastStart)
{
    const std::string name = DIAGFILTER_STANDIN;
    const std::string long_argument(20000, 'l');
    EXPECT_EQ(run({name, "args", long_argument}).output, "<" + long_argument + ">\n");
    EXPECT_EQ(run({name, "args", "short"}).output, "<short>\n");
    EXPECT_EQ(run({name, "args", "", "after an empty one"}).output, "<>\n<after an empty one>\n");
}

// A copy of the stand-in in a directory whose name holds a dot: the
// extension is looked for in the last part of the name alone.
class NamedByAPath : public testing::TestWithParam<char> {};

TEST_P(NamedByAPath, GetsExeWhereItsLastPartHasNoExtension)
{
    const char separator = GetParam();
    const std::string directory = scratch_directory() + separator + "with.dot";
    std::filesystem::create_directories(directory);
    std::filesystem::copy_file(DIAGFILTER_STANDIN, directory + separator + "standin.exe");
    for (const std::string name : {"standin", "standin.exe"}) {
        const started result = run({directory + separator + name, "out=ran"});
        EXPECT_EQ(result.error, 0) << name;
        EXPECT_EQ(result.output, "ran\n") << name;
    }
    // A program whose name has no extension runs as named; a directory of
    // that name is passed over for the program with ".exe".
    std::filesystem::copy_file(DIAGFILTER_STANDIN, directory + separator + "plain");
    std::filesystem::create_directory(directory + separator + "standin");
    for (const std::string name : {"plain", "standin"}) {
        const started result = run({directory + separator + name, "out=ran"});
        EXPECT_EQ(result.error, 0) << name;
        EXPECT_EQ(result.output, "ran\n") << name;
    }
    // A name with an extension is taken as it is, even where the same
    // name with ".exe" after it is a program; a name that begins with a
    // dot is all extension.
    std::filesystem::copy_file(DIAGFILTER_STANDIN, directory + separator + "standin.x.exe");
    std::filesystem::copy_file(DIAGFILTER_STANDIN, directory + separator + ".standin.exe");
    for (const std::string name : {"standin.x", ".standin", "standin.com", "missing"})
        EXPECT_EQ(run({directory + separator + name, "out=ran"}).error, ENOENT) << name;
}

INSTANTIATE_TEST_SUITE_P(Separators, NamedByAPath, testing::Values('/', '\\'),
                         [](const testing::TestParamInfo<char> &info) {
                             return std::string(info.param == '/' ? "slash" : "backslash");
                         });

// A name that holds a space is quoted whole, so that the
// command's runtime takes it as one word and the arguments after it as
// they were given.
TEST(NamedByAPath, ThatHoldsASpaceIsOneWord)
{
    for (const std::string directory_name : {"with space", " two  spaces"}) {
        const std::string directory = scratch_directory() + "\\" + directory_name;
        std::filesystem::create_directories(directory);
        std::filesystem::copy_file(DIAGFILTER_STANDIN, directory + "\\standin.exe");
        const started result = run({directory + "\\standin", "args", "one", "two words"});
        EXPECT_EQ(result.error, 0) << directory;
        EXPECT_EQ(result.output, "<one>\n<two words>\n") << directory;
    }
}

// Found, but no program: why it cannot run, as the errno value that the
// run's message tells.
TEST(NamedByAPath, ThatIsNoProgramSaysWhy)
{
    const std::string directory = scratch_directory();
    std::ofstream(directory + "\\text.exe") << "hello\n";
    std::ofstream(directory + "\\empty.exe").flush();
    std::filesystem::create_directory(directory + "\\folder.exe");
    EXPECT_EQ(run({directory + "\\text.exe", "out=ran"}).error, ENOEXEC);
    EXPECT_EQ(run({directory + "\\empty.exe", "out=ran"}).error, ENOEXEC);
    EXPECT_EQ(run({directory + "\\folder.exe", "out=ran"}).error, EACCES);
}

// PATH as it stands, for a test to put back; empty where there is none.
std::string path_now()
{
    const char *const path = std::getenv("PATH");
    return path != nullptr ? path : "";
}

// PATH as the environment gives it, with the stand-in in the working
// directory: found where PATH names that directory, even as ".", and
// never where PATH is missing or names other directories.
struct path_case {
    const char *name;
    const char *path;  // nullptr: no PATH; "{other}": an empty directory
    int error;
};

class FoundThroughPath : public testing::TestWithParam<path_case> {};

TEST_P(FoundThroughPath, OnlyInTheDirectoriesPathNames)
{
    const path_case &c = GetParam();
    const std::string here = scratch_directory();
    const std::string other = scratch_directory();
    std::filesystem::copy_file(DIAGFILTER_STANDIN, here + "\\standin.exe");
    std::filesystem::copy_file(DIAGFILTER_STANDIN, here + "\\s.exe");
    std::string path = c.path != nullptr ? c.path : "";
    if (path == "{other}")
        path = other;
    const std::string saved_path = path_now();
    char *const saved_directory = _getcwd(nullptr, 0);
    ASSERT_EQ(_chdir(here.c_str()), 0);
    ASSERT_EQ(_putenv_s("PATH", path.c_str()), 0);  // an empty value takes it away
    // A name of one letter is a name as any other.
    const started result = run({"standin", "out=ran"});
    const started short_one = run({"s", "out=ran"});
    _putenv_s("PATH", saved_path.c_str());
    _chdir(saved_directory);
    std::free(saved_directory);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(short_one.error, c.error);
    if (c.error == 0) {
        EXPECT_EQ(result.output, "ran\n");
        EXPECT_EQ(short_one.output, "ran\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FoundThroughPath,
                         testing::Values(path_case{"one_dot", ".", 0}, path_case{"dot_after_another", "{other};.", 0},
                                         path_case{"no_path", nullptr, ENOENT},
                                         path_case{"another_directory", "{other}", ENOENT}),
                         [](const testing::TestParamInfo<path_case> &info) { return std::string(info.param.name); });

// Each start looks for its command anew: a name that is not found, after
// one that was, is not found, nor is an empty name, nor any name once
// PATH is gone.
TEST(FoundThroughPath, NothingIsLeftOfTheLastSearch)
{
    const std::string here = scratch_directory();
    std::filesystem::copy_file(DIAGFILTER_STANDIN, here + "\\standin.exe");
    const std::string saved_path = path_now();
    ASSERT_EQ(_putenv_s("PATH", here.c_str()), 0);
    const started found = run({"standin", "out=ran"});
    const started missing = run({"diagfilter-no-such-command", "out=ran"});
    const started empty = run({"", "out=ran"});
    ASSERT_EQ(_putenv_s("PATH", ""), 0);
    const started without_path = run({"standin", "out=ran"});
    _putenv_s("PATH", saved_path.c_str());
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.output, "ran\n");
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(empty.error, ENOENT);
    EXPECT_EQ(without_path.error, ENOENT);
    EXPECT_EQ(without_path.output, "");
}

// A command that closes its output streams and works on is waited for:
// its status is that of its end.
TEST(CommandEnd, IsWaitedForAfterItsOutputIsClosed)
{
    const started result = run({DIAGFILTER_STANDIN, "out=early", "close-out", "close-err", "sleep=1500", "exit=5"});
    EXPECT_EQ(result.output, "early\n");
    EXPECT_EQ(result.status, 5);
}

// The handles this process holds, each value tried in turn: Wine's
// GetProcessHandleCount() counts none.
int open_handles()
{
    int count = 0;
    for (std::uintptr_t value = 4; value < (std::uintptr_t{1} << 17); value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0)  // NOLINT(performance-no-int-to-ptr)
            ++count;
    }
    return count;
}

// A start and a wait leave no handle behind: the command's process and
// thread, the pipe's ends and the copy of standard input are all closed,
// and so are the pipe's where the command could not start.
TEST(CommandHandles, AreAllClosedOnceTheCommandIsWaitedFor)
{
    run({DIAGFILTER_STANDIN, "out=warm"});  // the runtime's own, made once
    const std::string directory = scratch_directory();
    std::ofstream(directory + "\\text.exe") << "hello\n";
    const int before = open_handles();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run({DIAGFILTER_STANDIN, "out=ran"}).output, "ran\n");
    EXPECT_EQ(open_handles(), before);
    // Nor does a start that CreateProcess refuses.
    EXPECT_EQ(run({directory + "\\text.exe"}).error, ENOEXEC);
    EXPECT_EQ(open_handles(), before);
}

// The commands this process started that still run.
int children_running()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32First(snapshot, &entry); more != 0; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// With no descriptor left for the pipe's read end, the command that was
// started is ended, nothing of it is left open, and the reason is EMFILE.
TEST(StartWithNoDescriptorToSpare, TheCommandIsEndedAndNothingIsLeftOpen)
{
    run({DIAGFILTER_STANDIN, "out=warm"});
    const int before = open_handles();
    ASSERT_GT(before, 0);
    const std::string directory = scratch_directory();
    const int file = _open((directory + "\\held").c_str(), _O_WRONLY | _O_CREAT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    ASSERT_GE(file, 0);
    std::vector<int> held{file};
    for (int descriptor; (descriptor = _dup(file)) >= 0;)
        held.push_back(descriptor);
    const started result = run({DIAGFILTER_STANDIN, "sleep=60000"});
    for (const int descriptor : held)
        _close(descriptor);
    EXPECT_EQ(result.error, EMFILE);
    // An ended process may be listed for a moment after.
    int running = children_running();
    for (int i = 0; i < 100 && running != 0; ++i) {
        Sleep(100);
        running = children_running();
    }
    EXPECT_EQ(running, 0) << "the command runs on";
    EXPECT_EQ(open_handles(), before);
}

// With a standard stream closed, as a parent may leave it, the command
// still starts, and its pipe's read end takes no standard stream's number.
class ClosedStandardStream : public testing::TestWithParam<int> {};

TEST_P(ClosedStandardStream, TheCommandStartsAndItsPipeIsAboveThem)
{
    const int stream = GetParam();
    const int saved = _dup(stream);
    ASSERT_GE(saved, 0);
    _close(stream);
    std::string block;
    std::vector<char *> arguments = laid_out({DIAGFILTER_STANDIN, "err=ran"}, block);
    command_process command{-1, -1, 0};
    const int error = spawn_command(arguments.data(), command);
    std::string output;
    char buffer[256];
    int got = 0;
    while (error == 0 && (got = _read(command.output, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    const int end = error == 0 ? wait_for_command(command).code : -1;
    if (error == 0)
        _close(command.output);
    _dup2(saved, stream);
    _close(saved);
    ASSERT_EQ(error, 0);
    EXPECT_GT(command.output, 2);
    EXPECT_EQ(output, "ran\n");
    EXPECT_EQ(end, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStandardStream, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int> &info) { return "closed_" + std::to_string(info.param); });

// The command's standard input is this process's standard input handle,
// inheritable or not, and none where this process has none: a null
// handle, or the invalid one, whose value is also the pseudo-handle of
// this very process. Duplicated, that would hand the command a handle to
// this process, which Wine then leaves out of its standard input but not
// out of the handles it inherits: so the command counts those too.
TEST(CommandInput, IsThisProcesssStandardInputOrNone)
{
    const std::string directory = scratch_directory();
    std::ofstream(directory + "\\input") << "text\n";
    const HANDLE file = CreateFileA((directory + "\\input").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_NE(CreatePipe(&read_end, &write_end, nullptr, 0), 0);
    const HANDLE device =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    const struct {
        const char *name;
        HANDLE handle;
        const char *seen;
    } cases[] = {
        {"no handle", nullptr, "input=none\nprocesses=0\n"},
        {"the invalid handle", INVALID_HANDLE_VALUE, "input=none\nprocesses=0\n"},
        {"a file", file, "input=file\nprocesses=0\n"},
        {"a pipe", read_end, "input=pipe\nprocesses=0\n"},
        {"the null device", device, "input=character\nprocesses=0\n"},
    };
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    for (const auto &c : cases) {
        SetStdHandle(STD_INPUT_HANDLE, c.handle);
        const started result = run({DIAGFILTER_STANDIN, "input", "processes", "exit=3"});
        SetStdHandle(STD_INPUT_HANDLE, saved);
        EXPECT_EQ(result.error, 0) << c.name;
        EXPECT_EQ(result.output, c.seen) << c.name;
        EXPECT_EQ(result.status, 3) << c.name;
    }
    for (const HANDLE handle : {file, read_end, write_end, device})
        CloseHandle(handle);
}

// Once nobody reads the command's output, its writes fail and it goes on
// to its end: it holds no read end of its own that would keep it waiting
// on a full pipe.
TEST(CommandOutput, NotReadLeavesTheCommandFreeToEnd)
{
    std::string block;
    std::vector<char *> arguments = laid_out({DIAGFILTER_STANDIN, "lines=20000", "exit=7"}, block);  // 1.6 MB
    command_process command{-1, -1, 0};
    ASSERT_EQ(spawn_command(arguments.data(), command), 0);
    _close(command.output);
    const auto process = reinterpret_cast<HANDLE>(command.process);  // NOLINT(performance-no-int-to-ptr)
    const DWORD waited = WaitForSingleObject(process, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process, 1);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the command was still blocked on its output after a minute";
    EXPECT_EQ(wait_for_command(command).code, waited == WAIT_OBJECT_0 ? 7 : 1);
}


// A file made by its UTF-8 name, which the tests write names in.
void write_named(const std::string &name, const std::string &contents)
{
    std::ofstream(std::filesystem::u8path(name), std::ios::binary) << contents;
}

void copy_standin(const std::string &name)
{
    std::filesystem::copy_file(DIAGFILTER_STANDIN, std::filesystem::u8path(name));
}

// A batch file that hands its arguments to a copy of the stand-in beside
// it, which shows each as it came, and ends with the stand-in's status.
// Under Wine, cmd.exe is Wine's own, which reads quotes, operators and
// /s /c as Windows' does; the registry's AutoRun and delayed expansion,
// which /d and /v:off turn off, are not there to be tried.
std::string show_arguments_batch(const std::string &directory, const std::string &name = "show.bat")
{
    copy_standin(directory + "\\shown.exe");
    write_named(directory + "\\" + name, "@echo off\r\n\"%~dp0shown.exe\" args %*\r\nexit /b %ERRORLEVEL%\r\n");
    return directory + "\\" + name;
}

// Names and arguments in any language reach the command as they were:
// its folder, its name, and each argument, the astral plane's too.
TEST(CommandByWideNames, ReachTheCommandUnchanged)
{
    const std::string directory = scratch_directory() + "\\\xD0\xB4\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC";
    std::filesystem::create_directories(std::filesystem::u8path(directory));
    const std::string program = directory + "\\\xD0\xBF\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD1\x8C.exe";
    copy_standin(program);
    const std::vector<std::string> texts = {"\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x98\x80",
                                            "two \xD0\xB6 words", "\xE2\x82\xAC\\\"", ""};
    std::vector<std::string> words{program, "args"};
    std::string expected;
    for (const std::string &text : texts) {
        words.push_back(text);
        expected += "<" + text + ">\n";
    }
    // By its path with and without ".exe", and through PATH by its name.
    for (const std::string &name : {program, program.substr(0, program.size() - 4)}) {
        words[0] = name;
        const started result = run(words);
        EXPECT_EQ(result.error, 0) << name;
        EXPECT_EQ(result.output, expected) << name;
    }
    const std::string saved_path = path_now();
    ASSERT_NE(SetEnvironmentVariableW(L"PATH", std::filesystem::u8path(directory).wstring().c_str()), 0);
    words[0] = "\xD0\xBF\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD1\x8C";
    const started found = run(words);
    _putenv_s("PATH", saved_path.c_str());
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.output, expected);
}

// A surrogate alone, which a Windows name or argument may hold, is
// passed on as the very unit it is.
TEST(CommandByWideNames, KeepASurrogateAlone)
{
    const started result = run({DIAGFILTER_STANDIN, "units", "\xED\xA0\x80", "a\xED\xB0\x80z", "\xF0\x9F\x98\x80"});
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.output, "<d800>\n<0061 dc00 007a>\n<d83d de00>\n");
}

// PATHEXT as it stands, for a test to put back.
std::string pathext_now()
{
    const char *const extensions = std::getenv("PATHEXT");
    return extensions != nullptr ? extensions : "";
}

// Which of several programs of one name a bare name finds: the first
// directory of PATH that holds any, and in it the first extension of
// PATHEXT, in either case; the default where PATHEXT is unset or holds no
// extension.
struct extension_case {
    const char *name;
    const char *pathext;  // nullptr: unset
    std::vector<std::string> first;   // in the first directory of PATH
    std::vector<std::string> second;  // in the second
    std::string found;                // which ran: "first.exe", ...; "" for none
};

class FoundWithPathext : public testing::TestWithParam<extension_case> {};

TEST_P(FoundWithPathext, InTheFirstDirectoryByTheFirstExtension)
{
    const extension_case &c = GetParam();
    const std::string directories[2] = {scratch_directory(), scratch_directory()};
    const std::vector<std::string> *const held[2] = {&c.first, &c.second};
    for (int d = 0; d < 2; ++d) {
        for (const std::string &extension : *held[d]) {
            const std::string which = (d == 0 ? "first" : "second") + extension;
            if (_stricmp(extension.c_str(), ".bat") == 0 || _stricmp(extension.c_str(), ".cmd") == 0)
                write_named(directories[d] + "\\job" + extension, "@echo " + which + "\r\n");
            else if (extension.empty())
                copy_standin(directories[d] + "\\job");
            else
                copy_standin(directories[d] + "\\job" + extension);
        }
    }
    const std::string saved_path = path_now();
    const std::string saved_pathext = pathext_now();
    ASSERT_EQ(_putenv_s("PATH", (directories[0] + ";" + directories[1]).c_str()), 0);
    _putenv_s("PATHEXT", c.pathext != nullptr ? c.pathext : "");
    const started result = run({"job", "self"});
    _putenv_s("PATH", saved_path.c_str());
    _putenv_s("PATHEXT", saved_pathext.c_str());
    if (c.found.empty()) {
        EXPECT_EQ(result.error, ENOENT);
        return;
    }
    EXPECT_EQ(result.error, 0);
    // A program says where it is; a batch file says which it is.
    const std::size_t dot = c.found.find('.');
    const std::string extension = c.found.substr(dot);
    const bool batch = _stricmp(extension.c_str(), ".bat") == 0 || _stricmp(extension.c_str(), ".cmd") == 0;
    const std::string directory = c.found.rfind("first", 0) == 0 ? directories[0] : directories[1];
    EXPECT_EQ(result.output, batch ? c.found + "\n" : directory + "\\job" + extension + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoundWithPathext,
    testing::Values(
        extension_case{"unset_takes_com_exe_bat_cmd", nullptr, {".bat", ".exe"}, {}, "first.exe"},
        extension_case{"unset_finds_a_batch_file", nullptr, {".cmd"}, {}, "first.cmd"},
        extension_case{"batch_first_in_pathext", ".BAT;.EXE", {".exe", ".bat"}, {}, "first.bat"},
        extension_case{"exe_first_in_pathext", ".EXE;.BAT", {".bat", ".exe"}, {}, "first.exe"},
        extension_case{"lower_case_extensions", ".cmd;.exe", {".exe", ".cmd"}, {}, "first.cmd"},
        extension_case{"the_first_directory_wins", ".EXE;.BAT", {".bat"}, {".exe"}, "first.bat"},
        extension_case{"the_second_directory_when_the_first_has_none", nullptr, {}, {".exe"}, "second.exe"},
        extension_case{"an_extension_not_in_pathext_is_not_tried", ".EXE", {".bat"}, {}, ""},
        extension_case{"empty_entries_and_junk_are_passed_over", ";;BAT;.;.BAT;", {".bat"}, {}, "first.bat"},
        extension_case{"no_extension_at_all_takes_the_default", "none", {".bat"}, {}, "first.bat"},
        extension_case{"a_program_without_an_extension_is_not_found", nullptr, {""}, {}, ""}),
    [](const testing::TestParamInfo<extension_case> &info) { return std::string(info.param.name); });

// A batch file's status is the run's, found by its name with or without
// its extension, by its path, or through PATH.
TEST(BatchFileStart, EndsWithItsOwnStatus)
{
    const std::string directory = scratch_directory();
    const std::string saved_path = path_now();
    for (const int status : {0, 3, 255, 1}) {
        for (const std::string extension : {".bat", ".cmd"}) {
            const std::string base = "status" + std::to_string(status);
            write_named(directory + "\\" + base + extension,
                        "@echo off\r\necho ending with " + std::to_string(status) + "\r\nexit /b "
                            + std::to_string(status) + "\r\n");
            _putenv_s("PATH", directory.c_str());
            for (const std::string &name :
                 {base + extension, base, directory + "\\" + base + extension, directory + "\\" + base}) {
                const started result = run({name});
                EXPECT_EQ(result.error, 0) << name;
                EXPECT_EQ(result.output, "ending with " + std::to_string(status) + "\n") << name;
                EXPECT_EQ(result.status, status) << name;
            }
            _putenv_s("PATH", saved_path.c_str());
            std::filesystem::remove(directory + "\\" + base + extension);
        }
    }
}

// A batch file named by a path that is not there is not found, and a
// folder of that name cannot run: cmd.exe is not started to say so.
TEST(BatchFileStart, ThatIsNotThereIsNotFound)
{
    const std::string directory = scratch_directory();
    std::filesystem::create_directory(directory + "\\folder.bat");
    EXPECT_EQ(run({directory + "\\missing.bat"}).error, ENOENT);
    EXPECT_EQ(run({directory + "\\missing.cmd", "x"}).error, ENOENT);
    EXPECT_EQ(run({directory + "\\folder.bat"}).error, EACCES);
}

// Every character that cmd.exe reads as its own, and those around them,
// each alone and all at once: the program that the batch file hands its
// arguments to gets each as it was given, and none of them runs.
TEST(BatchFileStart, HandsOnEveryArgumentAsItWasGiven)
{
    const std::string directory = scratch_directory();
    const std::string batch = show_arguments_batch(directory);
    const std::vector<std::string> arguments = {
        "a&b", "a|b", "a<b", "a>b", "(a)", "a^b", "^", "a,b", "a;b", "a=b", "=", ",", ";", "a!b", "!PATH!",
        "a b", "a\tb", " ", "", "a\\", "a\\\\", "\\", "\\\\server\\share", "a\\b c\\", "&echo RAN", "|echo RAN",
        ">made", "<missing", "^&echo RAN", "&&echo RAN", "||echo RAN", ")", "(", "*", "?", "~", "'", "`", "@",
        "#", "$", "+", "-", ".", "/", ":", "_", "{}", "[]", "\x01", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
        "\xF0\x9F\x98\x80", "a & b | c > d", "@echo RAN", "/c echo RAN", "/?"};
    std::string all;
    std::vector<std::string> words{batch};
    for (const std::string &argument : arguments) {
        const started result = run({batch, argument});
        EXPECT_EQ(result.error, 0) << argument;
        EXPECT_EQ(result.output, "<" + argument + ">\n") << testing::PrintToString(argument);
        EXPECT_EQ(result.status, 0) << argument;
        words.push_back(argument);
        all += "<" + argument + ">\n";
    }
    const started together = run(words);
    EXPECT_EQ(together.output, all);
    EXPECT_FALSE(std::filesystem::exists(directory + "\\made")) << "a redirection ran";
    EXPECT_FALSE(std::filesystem::exists("made")) << "a redirection ran";
}

// What no quoting keeps from cmd.exe, a quote, a percent sign, a line
// end, is refused before anything runs, with the place of the first
// argument that holds one.
TEST(BatchFileStart, RefusesWhatCmdWouldReadAsItsOwn)
{
    const std::string directory = scratch_directory();
    const std::string batch = directory + "\\mark.bat";
    write_named(batch, "@echo ran>\"%~dp0ran.txt\"\r\n");
    const std::vector<std::string> refused = {"\"", "a\"b", "\"a b\"", "%", "%PATH%", "50%", "a%b%c", "\r", "\n",
                                              "a\r\nb", "a\nb"};
    for (const std::string &argument : refused) {
        for (const std::vector<std::string> &words :
             {std::vector<std::string>{batch, argument}, std::vector<std::string>{batch, "ok", argument, "%"},
              std::vector<std::string>{batch, "", "a b", argument}}) {
            const started result = run(words);
            EXPECT_EQ(result.error, ARGUMENT_FOR_CMD) << testing::PrintToString(argument);
            const int place = words[1] == argument ? 1 : words[2] == argument ? 2 : 3;
            EXPECT_EQ(result.refused, place) << testing::PrintToString(argument);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(directory + "\\ran.txt")) << "the batch file ran";
    // The same arguments reach a program as they are.
    for (const std::string &argument : refused)
        EXPECT_EQ(run({DIAGFILTER_STANDIN, "args", argument}).output, "<" + argument + ">\n");
}

// The batch file's own path may hold what quotes keep from cmd.exe, and
// any language; a percent sign in it is refused as place 0.
TEST(BatchFileStart, RunsFromAFolderOfAnyNameButOneWithAPercentSign)
{
    for (const std::string folder : {"a b", "a&b", "(x86)", "a^b", "a!b", "a,b;c=d",
                                     "\xD0\xB4\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC"}) {
        const std::string directory = scratch_directory() + "\\" + folder;
        std::filesystem::create_directories(std::filesystem::u8path(directory));
        const std::string batch = show_arguments_batch(directory);
        const started result = run({batch, "a&b", "c"});
        EXPECT_EQ(result.error, 0) << folder;
        EXPECT_EQ(result.output, "<a&b>\n<c>\n") << folder;
    }
    for (const std::string folder : {"50%", "%PATH%"}) {
        const std::string directory = scratch_directory() + "\\" + folder;
        std::filesystem::create_directories(directory);
        const std::string batch = show_arguments_batch(directory);
        const started result = run({batch, "c"});
        EXPECT_EQ(result.error, ARGUMENT_FOR_CMD) << folder;
        EXPECT_EQ(result.refused, 0) << folder;
    }
}

// cmd.exe takes a line of 8191 characters: a batch file's line that fills
// it runs, one character more is too long.
TEST(BatchFileStart, ItsLineIsAsLongAsCmdTakes)
{
    const std::string directory = scratch_directory();
    const std::string batch = show_arguments_batch(directory);
    // cmd.exe /d /v:off /s /c ""PATH" ARGUMENT"
    const std::size_t fixed = std::string("cmd.exe /d /v:off /s /c \"\"").size() + batch.size() + 1 + 1 + 1;
    for (std::size_t length = 8189; length <= 8193; ++length) {
        const std::string argument(length - fixed, 'x');
        const started result = run({batch, argument});
        if (length <= 8191) {
            EXPECT_EQ(result.error, 0) << length;
            EXPECT_EQ(result.output, "<" + argument + ">\n") << length;
        } else {
            EXPECT_EQ(result.error, E2BIG) << length;
        }
    }
}

}  // namespace
