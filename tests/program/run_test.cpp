// The run form, end to end on every platform: diagfilter runs a command,
// filters what it writes to standard output and standard error, and ends
// with the command's failure first. The options before the log, and the
// command lines that are refused before anything is opened.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <cstdlib>
#endif

namespace {

const std::string WARN_0811 = "a.c(1:1) : warning EDC0811: The statement has no effect.";
const std::string WARN_0999 = "a.c(2:1) : warning EDC0999: Unreachable code.";
const std::string ERROR_LINE = "a.c(3:1) : error EDC0100: Undeclared identifier.";
const std::string TOO_MANY = "Too many warning numbers (at most 50, \"SOM\" counts as 3)\n";
const std::string NO_COMMAND = "No command after \"--\": name the command to run after it\n";

std::string lines(const std::vector<std::string> &each)
{
    std::string text;
    for (const std::string &line : each)
        text += line + "\n";
    return text;
}

// What the run form makes of a command's writes, against what it must.
struct command_case {
    const char *name;
    std::vector<std::string> steps;  // the stand-in's
    std::string input;               // the command's standard input
    int status;                      // as the caller sees it
    std::string kept;                // standard output, and the log
};

class RunForm : public testing::TestWithParam<command_case> {};

TEST_P(RunForm, FiltersWhatTheCommandWritesAndKeepsItsFailure)
{
    const command_case &c = GetParam();
    const std::string directory = scratch_directory();
    const std::string log = directory + "/build.log";
    const filter_result result = run_filter(running({log, "SOM"}, standin(c.steps)), c.input, directory);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, as_written(c.kept));
    EXPECT_EQ(read_file(log), as_written(c.kept));
    EXPECT_EQ(result.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunForm,
    testing::Values(
        command_case{"both_streams_in_the_order_written",
                     {"out=one", "err=two", "out=three", "err=" + WARN_0811, "err=four"}, "", 0,
                     lines({"one", "two", "three", "four"})},
        command_case{"silenced_warnings_are_left_out", {"err=" + WARN_0811, "err=" + WARN_0999, "out=done"}, "", 0,
                     lines({WARN_0999, "done"})},
        command_case{"an_error_seen_is_255", {"err=" + ERROR_LINE, "out=done"}, "", seen_status(ERROR_SEEN), lines({ERROR_LINE, "done"})},
        command_case{"an_error_in_a_silenced_warning_is_255", {"err=" + WARN_0811 + " error EDC0100"}, "",
                     seen_status(ERROR_SEEN), ""},
        command_case{"the_command_s_failure_comes_before_an_error_seen", {"err=" + ERROR_LINE, "exit=1"}, "", 1,
                     lines({ERROR_LINE})},
        command_case{"a_failure_without_a_word", {"exit=4"}, "", 4, ""},
        command_case{"nothing_written", {}, "", 0, ""},
        command_case{"standard_output_closed_early_standard_error_goes_on",
                     {"out=first", "close-out", "err=second", "err=" + WARN_0811, "err=third"}, "", 0,
                     lines({"first", "second", "third"})},
        command_case{"its_standard_input_is_diagfilter_s", {"copy", "err=after"}, lines({"in", WARN_0811, "put"}), 0,
                     lines({"in", "put", "after"})},
        command_case{"a_last_line_without_newline", {"copy"}, "one\ntwo", 0, "one\ntwo"}),
    [](const testing::TestParamInfo<command_case> &info) { return std::string(info.param.name); });

// The command's own status, whatever it is, reaches the caller: make
// reports the compiler's failure as it would without diagfilter.
TEST(RunForm, EveryStatusOfTheCommandIsItsOwn)
{
    for (int status = 0; status <= 255; ++status) {
        const filter_result result = run_filter(running({"-"}, standin({"exit=" + std::to_string(status)})), "");
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.errors, "");
    }
}

// The same bytes as the pipe form, over many blocks and every chunk edge:
// the command copies the input the pipe form reads itself.
TEST(RunForm, FiltersAsThePipeFormDoes)
{
    std::string input = compiler_like_input(700 * 1024);
    for (std::size_t length = 995; length <= 1003; ++length)
        input += std::string(length - 15, 'x') + "warning EDC0811\n";
    input += std::string(2500, 'y') + "warning EDC0811 no newline at the end";
    for (const std::vector<std::string> &patterns :
         {std::vector<std::string>{"SOM"}, {}, {"EDC0999", "SOM", "0811"}, {""}}) {
        std::vector<std::string> piped{"-"};
        piped.insert(piped.end(), patterns.begin(), patterns.end());
        const filter_result pipe_form = run_filter(piped, input);
        const filter_result run_form = run_filter(running(piped, standin({"copy"})), input);
        EXPECT_EQ(first_difference(run_form.output, pipe_form.output), "") << patterns.size() << " patterns";
        EXPECT_EQ(run_form.status, pipe_form.status);
        EXPECT_EQ(pipe_form.output, as_written(reference_filter(input, patterns).output));
    }
}

// The arguments reach the command exactly as given: no shell splits,
// quotes or expands them, and on Windows each is quoted so that the
// command's runtime splits them back.
TEST(RunForm, ArgumentsReachTheCommandExactly)
{
    const std::vector<std::string> arguments = {
        "plain", "two words", "", " ", "\ttab", "\"quoted\"", "a\"b", "back\\slash", "trailing\\", "trailing\\\\",
        "\\\"", "\\\\\"", "both \\\"ends\\", "*.c", "$HOME", "%PATH%", "semi;colon", "a|b", "<in", ">out", "-",
        "--", "SOM", "`tick`", "'single'"};
    std::vector<std::string> steps{"args"};
    steps.insert(steps.end(), arguments.begin(), arguments.end());
    std::string expected;
    for (const std::string &argument : arguments)
        expected += "<" + argument + ">\n";
    const filter_result result = run_filter(running({"-"}, standin(steps)), "");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, as_written(expected));
}

#ifdef _WIN32
const char NULL_DEVICE[] = "NUL";
#else
const char NULL_DEVICE[] = "/dev/null";
#endif

// The command's standard input is diagfilter's, whatever kind of stream it
// is, and the command has none where diagfilter was started without one:
// never a stream or a handle of diagfilter's own.
TEST(RunForm, TheCommandsStandardInputIsDiagfilters)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/input", "text\n");
    pipe_ends piped;
    ASSERT_GE(piped.read_end, 0);
    const struct {
        const char *name;
        int input;
        const char *kind;
    } cases[] = {
        {"a file", open_to_read(directory + "/input"), "file"},
        {"a pipe", piped.take_read_end(), "pipe"},
        {"the null device", open_to_read(NULL_DEVICE), "character"},
        {"none", -1, "none"},
    };
#ifdef _WIN32
    // Nor does it hold a handle to diagfilter's process, or to any other.
    const std::vector<std::string> steps{"input", "processes"};
    const std::string after = "processes=0\n";
#else
    const std::vector<std::string> steps{"input"};
    const std::string after;
#endif
    for (const auto &c : cases) {
        ASSERT_EQ(c.input >= 0, std::string(c.kind) != "none") << c.name << " could not be opened";
        const int output = open_to_write(directory + "/output");
        const int errors = open_to_write(directory + "/errors");
        ASSERT_GE(output, 0);
        ASSERT_GE(errors, 0);
        const int status = run_with_streams(running({directory + "/build.log", "SOM"}, standin(steps)), c.input,
                                            output, errors);
        close(output);
        close(errors);
        const std::string expected = as_written(std::string("input=") + c.kind + "\n" + after);
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(read_file(directory + "/output"), expected) << c.name;
        EXPECT_EQ(read_file(directory + "/build.log"), expected) << c.name;
        EXPECT_EQ(read_file(directory + "/errors"), "") << c.name;
    }
    for (const auto &c : cases) {
        if (c.input >= 0)
            close(c.input);
    }
}

// Found through PATH, as a shell finds it: a command named without a
// directory is looked for in each directory of PATH in turn; on Windows
// with ".exe" added.
TEST(RunForm, ACommandIsFoundThroughPath)
{
#ifndef _WIN32
    if (under_emulator())
        GTEST_SKIP() << "the command must be started through the emulator, by its path";
#endif
    const std::string empty = scratch_directory();
    const std::string holder = scratch_directory();
    const std::filesystem::path standin_path = standin({}).back();
    std::filesystem::copy_file(standin_path, std::filesystem::path(holder) / standin_path.filename());
#ifdef _WIN32
    const std::string separator = ";";
    const std::string name = standin_path.stem().string();  // without .exe
#else
    const std::string separator = ":";
    const std::string name = standin_path.filename().string();
#endif
    const std::string path = empty + separator + holder;
#ifdef _WIN32
    const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    _putenv_s("PATH", path.c_str());
    const filter_result result = run_filter(running({"-"}, {name, "out=found"}), "");
    _putenv_s("PATH", saved.c_str());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, as_written("found\n"));
#else
    scratch_streams s("");
    launch_options options;
    options.environment = {"PATH=" + path};
    const int status = wait_filter(start_filter(running({"-"}, {name, "out=found"}), s.input, s.output, s.errors, options));
    EXPECT_EQ(status, 0) << s.error_text();
    EXPECT_EQ(s.output_text(), "found\n");
#endif
}

// A command that cannot be started: 127 when it is not found, 126 when it
// is found but cannot run, as shells and env tell them; the log is made
// (the command line was good) and holds nothing.
struct start_failure {
    const char *name;
    std::string command;  // "{dir}": a scratch directory
    int status;
    const char *reason;
};

class CommandNotRun : public testing::TestWithParam<start_failure> {};

TEST_P(CommandNotRun, EndsWith126Or127AndSaysWhy)
{
    const start_failure &c = GetParam();
    const std::string directory = scratch_directory();
    std::string command = c.command;
    if (command.rfind("{dir}", 0) == 0)
        command.replace(0, 5, directory);
    const std::string log = directory + "/build.log";
    const filter_result result = run_filter(running({log, "SOM"}, {command, "x"}), "input\n");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.errors, as_written("Can't run <" + command + ">: " + c.reason + "\n"));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(log), "");
    EXPECT_EQ(result.input_read, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandNotRun,
    testing::Values(start_failure{"not_found_on_path", "diagfilter-no-such-command", 127, "No such file or directory"},
                    start_failure{"not_found_by_its_path", "{dir}/missing", 127, "No such file or directory"},
                    start_failure{"an_empty_name", "", 127, "No such file or directory"},
                    start_failure{"in_a_missing_directory", "{dir}/missing/cc", 127, "No such file or directory"}),
    [](const testing::TestParamInfo<start_failure> &info) { return std::string(info.param.name); });

// Every shape a first argument can take, and the command lines that are
// refused: all before anything is opened or run, an existing log left
// whole.
struct line_case {
    const char *name;
    std::vector<std::string> arguments;  // "{log}": the scratch directory's build.log, which exists
    int status;
    std::string errors;
    std::string output = "";
    bool log_untouched = true;
};

class CommandLine : public testing::TestWithParam<line_case> {};

const std::string YESTERDAY = "yesterday's log\n";
const std::string USAGE_TEXT = "Usage:\n\t" DIAGFILTER_SHOWN_NAME " filename [warning number] ...\n\n";

std::string unknown(const std::string &option)
{
    return "Unknown option <" + option + ">: a log of that name is given as ./" + option
           + ", and --help tells the options\n";
}

std::vector<std::string> with_patterns(std::vector<std::string> before, const std::string &pattern, int count,
                                       std::vector<std::string> after)
{
    before.insert(before.end(), static_cast<std::size_t>(count), pattern);
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

TEST_P(CommandLine, IsTakenAsItSays)
{
    const line_case &c = GetParam();
    const std::string directory = scratch_directory();
    const std::string log = directory + "/build.log";
    write_file(log, YESTERDAY);
    std::vector<std::string> arguments;
    for (std::string argument : c.arguments) {
        if (argument == "{log}")
            argument = log;
        arguments.push_back(argument);
    }
    const filter_result result = run_filter(arguments, "a line\n", directory);
    EXPECT_EQ(result.status, seen_status(c.status));
    EXPECT_EQ(result.errors, as_written(c.errors));
    EXPECT_EQ(result.output, as_written(c.output));
    if (c.log_untouched) {
        EXPECT_EQ(read_file(log), YESTERDAY);
        EXPECT_EQ(result.input_read, 0);
    }
    // Nothing else was made where it ran: no log of an option's name.
    std::size_t made = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(directory))
        ++made;
    EXPECT_EQ(made, 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        line_case{"an_unknown_short_option", {"-h", "SOM"}, USAGE, unknown("-h")},
        line_case{"an_unknown_long_option", {"--verbose"}, USAGE, unknown("--verbose")},
        line_case{"a_long_option_cut_short", {"--hel"}, USAGE, unknown("--hel")},
        line_case{"a_double_dash_first", {"--", "{log}"}, USAGE, unknown("--")},
        line_case{"options_run_together", {"-ax", "{log}"}, USAGE, unknown("-ax")},
        line_case{"an_unknown_option_after_a", {"-a", "-x", "{log}"}, USAGE, unknown("-x")},
        line_case{"a_without_a_log", {"-a"}, USAGE, USAGE_TEXT},
        line_case{"a_twice_without_a_log", {"-a", "-a"}, USAGE, USAGE_TEXT},
        line_case{"no_command_after_the_double_dash", {"{log}", "SOM", "--"}, USAGE, NO_COMMAND},
        line_case{"the_double_dash_alone_after_the_log", {"{log}", "--"}, USAGE, NO_COMMAND},
        line_case{"fifty_one_patterns_before_a_command", with_patterns({"{log}"}, "EDC0811", 51, {"--", "cc"}), USAGE,
                  TOO_MANY},
        line_case{"fifty_one_with_som_before_a_command", with_patterns({"-a", "{log}"}, "SOM", 17, {"--", "cc"}), USAGE,
                  TOO_MANY},
        line_case{"version_with_more_after_it", {"--version", "-"}, CLEAN, "", "diagfilter " DIAGFILTER_VERSION "\n"},
        line_case{"version_after_a", {"-a", "--version"}, CLEAN, "", "diagfilter " DIAGFILTER_VERSION "\n"}),
    [](const testing::TestParamInfo<line_case> &info) { return std::string(info.param.name); });

// An option where a pattern is looked for would silence every warning
// that holds it: each of them, at every place after the log's name, in
// either form, is refused before anything is opened.
TEST(CommandLine, AnOptionAfterTheLogsNameIsRefused)
{
    for (const std::string option : {"-a", "-c", "-s", "--help", "--version"}) {
        const std::vector<std::vector<std::string>> lines_with_it = {
            {"{log}", option},
            {"{log}", option, "SOM"},
            {"{log}", "SOM", option},
            {"{log}", "EDC0999", option, "EDC0806"},
            {"-a", "{log}", option},
            {"{log}", "SOM", option, "--", "cc"},
            {"{log}", option, "--", "cc", "-a"},
        };
        for (const std::vector<std::string> &line : lines_with_it) {
            const std::string directory = scratch_directory();
            const std::string log = directory + "/build.log";
            write_file(log, YESTERDAY);
            std::vector<std::string> arguments;
            std::string what;
            for (const std::string &argument : line) {
                arguments.push_back(argument == "{log}" ? log : argument);
                what += " " + argument;
            }
            const filter_result result = run_filter(arguments, "a line\n", directory);
            EXPECT_EQ(result.status, seen_status(USAGE)) << what;
            EXPECT_EQ(result.errors,
                      as_written("Option <" + option + "> after the log's name: options come before the log's name\n"))
                << what;
            EXPECT_EQ(result.output, "") << what;
            EXPECT_EQ(read_file(log), YESTERDAY) << what;
            EXPECT_EQ(result.input_read, 0) << what;
        }
    }
}

// Any other argument after the log's name that begins with "-" is a
// pattern as it stands, and "--" alone starts the command; after it, the
// options are the command's own arguments.
TEST(CommandLine, OtherDashedArgumentsAfterTheLogAreEntries)
{
    const std::vector<std::string> entries = {"-x", "--verbose", "-", "-ax", "--a", "---", "-A", "--HELP", "-help"};
    std::string input;
    for (const std::string &entry : entries)
        input += "a.c : warning EDC0999: " + entry + "|\n";
    const std::string kept = "a.c : warning EDC0999: kept\n";
    input += kept;
    for (const std::string &entry : entries) {
        const filter_result result = run_filter({"-", entry + "|"}, input);
        EXPECT_EQ(result.status, 0) << entry << ": " << result.errors;
        std::string expected;
        for (const std::string &other : entries) {
            const std::string line = "a.c : warning EDC0999: " + other + "|\n";
            if (line.find(entry + "|") == std::string::npos)
                expected += line;
        }
        EXPECT_LT(expected.size() + kept.size(), input.size()) << entry << ": silenced nothing";
        EXPECT_EQ(result.output, as_written(expected + kept)) << entry;
    }
    const filter_result run = run_filter(running({"-", "-x"}, standin({"args", "-a", "--help", "--version", "--"})), "");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, as_written("<-a>\n<--help>\n<--version>\n<-->\n"));
}

// The patterns count up to "--" alone: 50 before a command are allowed,
// and the command's own arguments are not patterns.
TEST(CommandLine, FiftyPatternsBeforeACommandAreAllowed)
{
    const std::vector<std::string> arguments
        = with_patterns({"-"}, "EDC0811", 47, running({"SOM"}, standin({"args", "SOM", "SOM", "x"})));
    const filter_result result = run_filter(arguments, "");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, as_written("<SOM>\n<SOM>\n<x>\n"));
}

// -a: the log is added to, never truncated, whatever the form; a log
// that cannot be opened is refused as without it.
TEST(AppendedLog, KeepsWhatTheLogHeld)
{
    const std::string directory = scratch_directory();
    const std::string log = directory + "/build.log";
    write_file(log, YESTERDAY);
    const filter_result piped = run_filter({"-a", log, "SOM"}, lines({WARN_0811, "piped"}));
    EXPECT_EQ(piped.status, 0);
    const filter_result run = run_filter(running({"-a", log, "SOM"}, standin({"err=" + WARN_0811, "out=run"})), "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, as_written("run\n"));
    EXPECT_EQ(read_file(log), YESTERDAY + as_written("piped\nrun\n"));
}

TEST(AppendedLog, IsMadeWhereMissing)
{
    const std::string directory = scratch_directory();
    const filter_result result = run_filter({"-a", directory + "/new.log"}, "first\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(directory + "/new.log"), as_written("first\n"));
}

TEST(AppendedLog, WithNoLogIsNoLog)
{
    const std::string directory = scratch_directory();
    const filter_result result = run_filter({"-a", "-", "SOM"}, lines({WARN_0811, "kept"}), directory);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, as_written("kept\n"));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

// A log that cannot be opened is refused before the command starts, with
// -a or without it: the command would write nothing.
TEST(RunForm, ALogThatCannotBeOpenedStopsTheCommandFromRunning)
{
    const std::string directory = scratch_directory();
    const std::string log = directory + "/missing/build.log";
    for (const std::vector<std::string> &before : {std::vector<std::string>{log}, {"-a", log}}) {
        const filter_result result = run_filter(running(before, standin({"out=ran"})), "");
        EXPECT_EQ(result.status, seen_status(LOG_NOT_OPENED));
        EXPECT_EQ(result.errors, as_written("Can't open <" + log + ">: No such file or directory\n"));
        EXPECT_EQ(result.output, "") << "the command ran";
    }
}

}  // namespace
