// The program end to end: command line, standard output, log file,
// standard error and exit status.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace std::string_literals;

namespace {

// Runs the program with chosen arguments and input, then checks its exit status, both output
// streams, how much input it consumed and which files it left behind. Most checks are rows of a
// table that share one test body, which fills in the placeholders, runs the program inside a
// scratch directory and lists that directory afterwards. The separate tests cover what a row can't
// hold: many generated command lines around the limit of 50 patterns, an output device that is
// full, the mode of a new log, and logs that exist before the run.
const std::string WARN_0811 = "a.c(1:1) : warning EDC0811: The statement has no effect.\n";
const std::string WARN_0999 = "a.c(2:1) : warning EDC0999: Unreachable code.\n";
// The text "error EDC" in this line is what makes a run end with ERROR_SEEN, so adding it to an
// input changes the expected status as well as the output.
const std::string ERROR_LINE = "a.c(3:1) : error EDC0100: Undeclared identifier.\n";
const std::string TOO_MANY = "Too many warning numbers (at most 50, \"SOM\" counts as 3)\n";

// `times` must not be negative: the cast would turn it into a huge count.
std::vector<std::string> repeated(const std::string &argument, int times)
{
    return std::vector<std::string>(static_cast<std::size_t>(times), argument);
}

// The rows fill this aggregate by position, so a field added or moved in the middle shifts the
// values of the rows. The last two fields have defaults, which lets most rows stop after `log`; a
// new optional field belongs at the end.
struct cli_case {
    const char *name;
    // `errors` may hold the same placeholders, since the test expands it too. `output` and `log`
    // are compared without expansion.
    std::vector<std::string> arguments;  // "{log}" and "{dir}" stand for paths in a scratch directory
    std::string input;
    int status;
    std::string output;
    std::string errors;
    // An empty string is not the same as nullopt: it demands that the log exists and holds
    // nothing, as in the case with empty input.
    std::optional<std::string> log;  // what the log holds; nullopt: no file at all is made
    bool input_read = true;          // false: the program must not have read its input
    // Looked at only when `log` has a value. It differs from the default where the argument names
    // another file, such as "./--help", which must leave a file called "--help".
    std::string log_file = "build.log";  // the log's name in the directory the program runs in
};

// The names in `directory`.
std::vector<std::string> files_in(const std::string &directory)
{
    // directory_iterator gives names in no fixed order. That does no harm while callers compare
    // with an empty list or a single name; a comparison with two or more would need sorting first.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string expand(std::string text, const std::string &directory)
{
    // The pair type is spelled out because a range-for over a braced list needs elements of one
    // deducible type.
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"{log}", directory + "/build.log"},
                                      std::pair<std::string, std::string>{"{dir}", directory}}) {
        // The search resumes behind the inserted value, so inserted text is not scanned again and
        // a directory whose own name held the placeholder could not make this loop endless. With
        // the directory "/tmp/x", the "{dir}" at index 12 of "Can't open <{dir}/missing..."
        // becomes 6 characters, and the search goes on at 18.
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

class Cli : public testing::TestWithParam<cli_case> {};

TEST_P(Cli, Runs)
{
    const cli_case &c = GetParam();
    // Has to be empty at the start, because the listing below is compared with the complete
    // expected contents.
    const std::string directory = scratch_directory();
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments)
        arguments.push_back(expand(argument, directory));

    // In the directory that holds the log, so that a log made by another
    // name than the one given shows.
    const filter_result result = run_filter(arguments, c.input, directory);

    EXPECT_EQ(result.status, seen_status(c.status));
    EXPECT_EQ(result.output, as_written(c.output));
    EXPECT_EQ(result.errors, as_written(expand(c.errors, directory)));
    if (c.log) {
        // Compares the whole listing, so a second file fails the test just as a missing or
        // misnamed log does.
        EXPECT_EQ(files_in(directory), std::vector<std::string>{c.log_file});
        EXPECT_EQ(read_file(directory + "/" + c.log_file), as_written(*c.log));
    } else {
        EXPECT_EQ(files_in(directory), std::vector<std::string>{}) << "a file was made";
    }
    // An accepted run must consume its input to the last byte; a run that is refused or only shows
    // help must leave it at 0. The cast keeps both sides of the comparison signed.
    if (c.input_read)
        EXPECT_EQ(result.input_read, static_cast<long long>(c.input.size()));
    else
        EXPECT_EQ(result.input_read, 0);
}

// Six lines, of which "SOM" removes three: the ones with EDC0811, EDC0805 and somInitializeClass.
// The EDC0999 warning stays, which shows that a warning goes only when a pattern matches it, and
// the first and last lines are no warnings at all.
const std::string MIXED = "Compiling a.c\n" + WARN_0811 + WARN_0999 + "a.c : warning EDC0805: x\n"
                          + "b.c : warning EDC3000: somInitializeClass is redundant\n" + "done\n";
const std::string MIXED_WITHOUT_SOM = "Compiling a.c\n" + WARN_0999 + "done\n";

// Compared in full, so a change to the program's help text has to be repeated here. The pieces
// join at compile time, which requires DIAGFILTER_SHOWN_NAME to be a string literal; the #ifdef
// inside the expression picks the ending for the platform.
const std::string HELP = "Usage:\n\t" DIAGFILTER_SHOWN_NAME " [-a] [-c] [-s FILE] filename [warning number] ...\n"
                         "\t" DIAGFILTER_SHOWN_NAME
                         " [-a] [-c] [-s FILE] filename [warning number] ... -- command [argument] ...\n\n"
                         "Copies standard input, or what the command writes to its standard output\n"
                         "and standard error, to standard output and to the log file filename (\"-\"\n"
                         "for none; a log whose name begins with \"-\" is given as ./-name), leaving\n"
                         "out each compiler warning (a line holding \"warning EDC\") that holds one of\n"
                         "the warning numbers, matched as plain text. SOM stands for EDC0811,\n"
                         "EDC0805 and somInitializeClass; @FILE stands for the warning numbers in\n"
                         "FILE, one a line. -a adds to the log instead of truncating it, so that\n"
                         "the compiles of a parallel build can share one. -s FILE writes the\n"
                         "warnings left out to FILE. -c tells at the end how many warnings each\n"
                         "warning number left out.\n"
                         "\n"
#ifdef _WIN32
                         "Exit status, as %ERRORLEVEL% shows it: 0; -1 when \"error EDC\" went by;\n"
                         "-2 for a wrong command line; -3 when the log cannot be opened; -4 when\n"
                         "reading or writing failed. With a command: 127 when it is not found, 126\n"
                         "when it cannot run, its own status when it failed, and the code of a crash\n"
                         "that ended it, such as -1073741819 (0xC0000005), as it is. A batch file\n"
                         "runs through cmd.exe, and its arguments may hold no \", % or line end.\n"
                         "See diagfilter.html, beside the program.\n";
#else
                         "Exit status: 0; -1 (255) when \"error EDC\" went by; -2 (254) for a wrong\n"
                         "command line; -3 (253) when the log cannot be opened; -4 (252) when reading\n"
                         "or writing failed. With a command: 127 when it is not found, 126 when it\n"
                         "cannot run, its own status when it failed, its signal when one ended it.\n"
                         "See diagfilter(1).\n";
#endif

// The lambda at the end turns `name` into part of the test's name, so names must be unique and
// hold only letters, digits and underscores. Inputs with NUL bytes need the `s` suffix: a plain
// literal would be cut at the first NUL when converted. The rows at the limit build their
// arguments in lambdas called on the spot, and the log name put in front is not a pattern: 16
// times "SOM" plus two texts is 16 * 3 + 2 = 50 and accepted, 17 times "SOM" is 51 and refused. An
// error inside a dropped warning still decides the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cli,
    testing::Values(
        cli_case{"no_arguments_shows_usage", {}, "x\n", USAGE, "", "Usage:\n\t" DIAGFILTER_SHOWN_NAME " filename [warning number] ...\n\n", std::nullopt, false},
        cli_case{"help_alone_shows_the_usage_and_what_it_does", {"--help"}, MIXED, CLEAN, HELP, "", std::nullopt, false},
        cli_case{"version_alone_shows_the_version", {"--version"}, MIXED, CLEAN, "diagfilter " DIAGFILTER_VERSION "\n", "",
                 std::nullopt, false},
        // An option, whatever follows it: help asked for is help given.
        cli_case{"help_with_more_is_still_help", {"--help", "SOM"}, MIXED, CLEAN, HELP, "", std::nullopt, false},
        cli_case{"version_with_more_is_still_the_version", {"--version", "-"}, MIXED, CLEAN,
                 "diagfilter " DIAGFILTER_VERSION "\n", "", std::nullopt, false},
        cli_case{"dot_slash_help_is_a_log_named_help", {"./--help"}, MIXED, CLEAN, MIXED, "", MIXED, true, "--help"},
        cli_case{"dot_slash_version_is_a_log_named_version", {"./--version"}, MIXED, CLEAN, MIXED, "", MIXED, true,
                 "--version"},
        cli_case{"dot_slash_makes_any_name_a_log", {"./-h", "SOM"}, MIXED, CLEAN, MIXED_WITHOUT_SOM, "",
                 MIXED_WITHOUT_SOM, true, "-h"},
        cli_case{"a_double_dash_among_the_patterns_ends_them", {"-", "SOM", "--"}, MIXED, USAGE, "",
                 "No command after \"--\": name the command to run after it\n", std::nullopt, false},
        cli_case{"dash_copies_unchanged", {"-"}, MIXED, CLEAN, MIXED, "", std::nullopt},
        cli_case{"dash_with_texts_is_no_log", {"-", "SOM"}, MIXED, CLEAN, MIXED_WITHOUT_SOM, "", std::nullopt},
        cli_case{"dot_slash_dash_is_a_log_named_dash", {"./-", "SOM"}, MIXED, CLEAN, MIXED_WITHOUT_SOM, "",
                 MIXED_WITHOUT_SOM, true, "-"},
        cli_case{"relative_name_is_in_the_working_directory", {"build.log", "SOM"}, MIXED, CLEAN, MIXED_WITHOUT_SOM, "",
                 MIXED_WITHOUT_SOM},
        cli_case{"dash_with_an_error", {"-"}, MIXED + ERROR_LINE, ERROR_SEEN, MIXED + ERROR_LINE, "", std::nullopt},
        cli_case{"log_gets_what_output_gets", {"{log}", "SOM"}, MIXED, CLEAN, MIXED_WITHOUT_SOM, "", MIXED_WITHOUT_SOM},
        cli_case{"numbers_and_som_together", {"{log}", "EDC0999", "SOM"}, MIXED, CLEAN, "Compiling a.c\ndone\n", "", "Compiling a.c\ndone\n"},
        cli_case{"empty_input_makes_an_empty_log", {"{log}", "SOM"}, "", CLEAN, "", "", ""},
        cli_case{"last_line_without_newline", {"-"}, "one\ntwo", CLEAN, "one\ntwo", "", std::nullopt},
        // The shortest writes: one byte kept, alone or after a dropped warning.
        cli_case{"a_single_byte_reaches_both_copies", {"{log}"}, "x", CLEAN, "x", "", "x"},
        cli_case{"a_newline_alone_reaches_both_copies", {"{log}"}, "\n", CLEAN, "\n", "", "\n"},
        cli_case{"a_byte_after_a_dropped_warning", {"{log}", "SOM"}, WARN_0811 + "x", CLEAN, "x", "", "x"},
        cli_case{"error_in_a_dropped_warning", {"-", "SOM"}, "x warning EDC0811 error EDC0100\n", ERROR_SEEN, "", "", std::nullopt},
        cli_case{"error_before_clean_lines", {"-"}, ERROR_LINE + "ok\nok\n", ERROR_SEEN, ERROR_LINE + "ok\nok\n", "", std::nullopt},
        cli_case{"error_across_two_chunks", {"-"}, std::string(995, 'x') + "error EDC0100\n", ERROR_SEEN,
                 std::string(995, 'x') + "error EDC0100\n", "", std::nullopt},
        cli_case{"nul_bytes_are_copied", {"{log}", "SOM"}, "a\0b\nwarning EDC0811\0x\nc\0\n"s, CLEAN, "a\0b\nc\0\n"s, "", "a\0b\nc\0\n"s},
        cli_case{"error_after_nul", {"-"}, "x\0 error EDC0100\n"s, ERROR_SEEN, "x\0 error EDC0100\n"s, "", std::nullopt},
        cli_case{"unopenable_log", {"{dir}/missing/build.log", "SOM"}, MIXED, LOG_NOT_OPENED, "", "Can't open <{dir}/missing/build.log>: No such file or directory\n", std::nullopt, false},
        cli_case{"fifty_entries_are_allowed", [] { auto a = repeated("SOM", 16); a.insert(a.begin(), "-"); a.push_back("EDC0999"); a.push_back("x"); return a; }(),
                 MIXED, CLEAN, "Compiling a.c\ndone\n", "", std::nullopt},
        cli_case{"fifty_one_entries_are_refused", [] { auto a = repeated("SOM", 17); a.insert(a.begin(), "{log}"); return a; }(),
                 MIXED, USAGE, "", TOO_MANY, std::nullopt, false},
        cli_case{"fifty_one_single_entries_are_refused", [] { auto a = repeated("EDC0811", 51); a.insert(a.begin(), "-"); return a; }(),
                 MIXED, USAGE, "", TOO_MANY, std::nullopt, false}),
    [](const testing::TestParamInfo<cli_case> &info) { return std::string(info.param.name); });

#ifdef _WIN32
// Windows' own way to ask for help, where no log can have that name.
INSTANTIATE_TEST_SUITE_P(
    Windows, Cli,
    testing::Values(cli_case{"slash_question_mark_is_help", {"/?"}, MIXED, CLEAN, HELP, "", std::nullopt, false},
                    cli_case{"slash_question_mark_with_more_is_still_help", {"/?", "SOM"}, MIXED, CLEAN, HELP, "",
                             std::nullopt, false}),
    [](const testing::TestParamInfo<cli_case> &info) { return std::string(info.param.name); });
#endif

// Arguments that look like the keyword but are not it count one each,
// "SOM" alone counts three: at and around the limit, in every mix, the
// command line is taken exactly while the patterns fit, and refused, before
// anything is read, once they do not.
TEST(CliCount, KeywordLookalikesAtTheLimit)
{
    // These differ from the keyword by case, by length or by added characters, blanks and tabs
    // included. EDC0811 is one of the texts "SOM" stands for, but given by itself it counts one.
    const std::vector<std::string> lookalikes = {"SOMx", "xSOM", "SO", "OM", "S", "SOM ", " SOM", "SOM\t", "som", "Som",
                                                 "SOMSOM", "SOM-", "EDC0811"};
    // The error line is there so that accepted runs end with ERROR_SEEN, whichever patterns they
    // are given.
    std::string input = "Compiling a.c\n" + WARN_0999 + ERROR_LINE;
    // Each text appears in a warning, which a matching pattern drops, and in a note, which must
    // stay because it lacks "warning EDC".
    for (const std::string &text : lookalikes)
        input += "a.c : warning EDC0001: " + text + "\n" + "a.c : note: " + text + "\n";
    // The full text somInitializeClass stands in no other input line, so this one shows whether
    // the keyword was expanded.
    input += "b.c : warning EDC3000: somInitializeClass\n";
    for (const std::string &lookalike : lookalikes) {
        for (const int total : {49, 50, 51}) {
            // From no keyword to as many as fit: for 50 these are 0, 1, 8 and 16, for 51 they are
            // 0, 1, 8 and 17. As the division rounds down, 3 * keywords never exceeds the total.
            for (const int keywords : {0, 1, total / 6, total / 3}) {
                std::vector<std::string> arguments{"-"};
                // The keywords and the lookalikes interleaved, the lookalikes
                // first and last.
                int left = total - 3 * keywords;
                // Runs until both supplies are used up, taking one of each per round while they
                // last. A total of 50 with 8 keywords leaves 50 - 24 = 26 lookalikes: 8 pairs,
                // then 18 lookalikes alone. A total of 51 with 17 keywords leaves none, so that
                // command line is keywords only.
                for (int k = 0; k < keywords || left > 0;) {
                    if (left > 0) {
                        arguments.push_back(lookalike);
                        --left;
                    }
                    if (k < keywords) {
                        arguments.push_back("SOM");
                        ++k;
                    }
                }
                const filter_result result = run_filter(arguments, input);
                const std::string what = std::to_string(total) + " patterns, " + std::to_string(keywords)
                                         + " of them SOM's, with \"" + lookalike + "\"";
                if (total <= 50) {
                    // Skips the leading "-", which is the log name; the reference takes patterns
                    // only.
                    const reference_result expected = reference_filter(input, {arguments.begin() + 1, arguments.end()});
                    EXPECT_EQ(result.status, seen_status(ERROR_SEEN)) << what;
                    EXPECT_EQ(result.output, as_written(expected.output)) << what;
                } else {
                    EXPECT_EQ(result.status, seen_status(USAGE)) << what;
                    EXPECT_EQ(result.errors, as_written(TOO_MANY)) << what;
                    // A refusal that came after reading had begun would show here, even with the
                    // right status and message.
                    EXPECT_EQ(result.input_read, 0) << what;
                }
            }
        }
    }
}

#ifndef _WIN32
// --help and --version to an output that cannot take them: reported, and
// no success.
TEST(CliHelp, AFullOutputIsAFailure)
{
    for (const std::string option : {"--help", "--version"}) {
        scratch_streams s("");
        // Writes to /dev/full fail with "No space left on device". O_CLOEXEC keeps this extra
        // descriptor from staying open in the started program, which should see the device only as
        // its standard output.
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        EXPECT_EQ(run_with_streams({option}, s.input, full, s.errors), seen_status(IO_FAILED)) << option;
        close(full);
        EXPECT_EQ(s.error_text(), "Can't write standard output: No space left on device\n") << option;
    }
}
#endif

#ifndef _WIN32
// A new log may be read and written by all, as the umask allows, like any
// file a tool makes.
TEST(CliLog, ANewLogHasTheModeTheUmaskAllows)
{
    const std::string directory = scratch_directory();
    // The umask belongs to the whole process and is inherited by the program started next, so it
    // is set just before the run and put back right after it, ahead of the ASSERT that could leave
    // the test early. A file created with mode 0666 under 027 ends up as 0640.
    const mode_t umask_now = umask(027);
    const filter_result result = run_filter({directory + "/build.log"}, "new\n");
    umask(umask_now);
    struct stat made {};
    ASSERT_EQ(stat((directory + "/build.log").c_str(), &made), 0);
    EXPECT_EQ(result.status, seen_status(CLEAN));
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(made.st_mode & 07777, 0640U);
}
#endif

TEST(CliLog, ExistingLogIsTruncated)
{
    const std::string directory = scratch_directory();
    // Longer than the new contents on purpose: 24 bytes against 4, so a log overwritten without
    // truncation would keep a visible tail.
    write_file(directory + "/build.log", "an older and longer log\n");
    const filter_result result = run_filter({directory + "/build.log"}, "new\n");
    EXPECT_EQ(result.status, seen_status(CLEAN));
    EXPECT_EQ(read_file(directory + "/build.log"), as_written("new\n"));
}

TEST(CliLog, RefusedCommandLineLeavesAnExistingLogUntouched)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/build.log", "yesterday's log\n");
    // 17 * 3 = 51 patterns, one over the limit. The command line must be judged before the log is
    // opened, since opening it for a normal run truncates it.
    std::vector<std::string> arguments = repeated("SOM", 17);
    arguments.insert(arguments.begin(), directory + "/build.log");
    const filter_result result = run_filter(arguments, "new\n");
    EXPECT_EQ(result.status, seen_status(USAGE));
    EXPECT_EQ(result.errors, as_written(TOO_MANY));
    // Compared without as_written, because this text was put there by the test and not by the
    // program.
    EXPECT_EQ(read_file(directory + "/build.log"), "yesterday's log\n");
}

}  // namespace
