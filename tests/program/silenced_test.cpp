// What was silenced, kept and told: -s FILE holds the chunks left out, so
// that standard output and FILE together are the input, chunk by chunk;
// -c tells how many chunks each pattern silenced; @FILE gives the patterns
// of a whole build in a file. Each is held against a model on random
// streams and pattern sets, in both forms, and through every refusal.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const std::string WARN_0811 = "a.c(1:1) : warning EDC0811: The statement has no effect.\n";
const std::string WARN_0999 = "a.c(2:1) : warning EDC0999: Unreachable code.\n";
const std::string ERROR_LINE = "a.c(3:1) : error EDC0100: Undeclared identifier.\n";

// A build's output at random: warnings of a few numbers, some naming
// somInitializeClass, errors, other lines, lines longer than a chunk with
// the marker anywhere in them, CR LF ends, NUL bytes, and a last line that
// may lack its newline; `lines` lines.
std::string random_stream(std::mt19937 &random, std::size_t lines)
{
    const std::vector<std::string> numbers = {"0811", "0805", "0806", "0999", "1234"};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line;
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            line = "f.c(" + std::to_string(i) + ":1) : warning EDC" + numbers[random() % numbers.size()] + ": text";
            if (random() % 4 == 0)
                line += " somInitializeClass";
            break;
        case 3:
            line = "f.c(" + std::to_string(i) + ":2) : error EDC0100: wrong";
            break;
        case 4: {
            // Longer than a chunk: the marker and a number land in any chunk.
            line = random_text(random, "abc EDC0811 ", 900 + random() % 2200);
            const std::size_t at = random() % line.size();
            line.insert(at, "warning EDC" + numbers[random() % numbers.size()]);
            break;
        }
        case 5:
            line = std::string("with a NUL") + '\0' + " warning EDC0806 after it";
            break;
        default:
            line = "Compiling f" + std::to_string(i) + ".c";
        }
#ifdef _WIN32
        text += line + "\n";  // a text-mode stream reads CR LF as LF
#else
        text += line + (random() % 5 == 0 ? "\r\n" : "\n");
#endif
    }
    if (random() % 2 == 0 && !text.empty())
        text.pop_back();
    return text;
}

std::vector<std::string> random_patterns(std::mt19937 &random)
{
    const std::vector<std::string> choices = {"SOM", "EDC0806", "EDC0999", "0811", "EDC1234", "somInit",
                                              "",    "EDC0806", "-x",      "never", "EDC"};
    std::vector<std::string> patterns;
    const std::size_t count = random() % 5;
    for (std::size_t i = 0; i < count; ++i)
        patterns.push_back(choices[random() % choices.size()]);
    return patterns;
}

// What -c says of `input` under `arguments`: for each pattern they stand
// for, in order, once, the silenced chunks that hold it.
std::string model_counts(std::string_view input, const std::vector<std::string> &arguments)
{
    const std::vector<std::string> patterns = reference_patterns(arguments);
    const std::vector<std::string_view> chunks = reference_chunks(input);
    std::string said;
    std::vector<std::string> told;
    for (const std::string &pattern : patterns) {
        if (std::find(told.begin(), told.end(), pattern) != told.end())
            continue;
        told.push_back(pattern);
        std::size_t count = 0;
        for (const std::string_view chunk : chunks) {
            const bool silenced = chunk.find("warning EDC") != std::string_view::npos
                                  && std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) {
                                         return chunk.find(p) != std::string_view::npos;
                                     });
            count += silenced && chunk.find(pattern) != std::string_view::npos ? 1 : 0;
        }
        said += std::to_string(count) + " silenced by <" + pattern + (count == 0 ? ">: no warning held it\n" : ">\n");
    }
    return said;
}

std::vector<std::string> with(std::vector<std::string> front, const std::vector<std::string> &back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Random streams and pattern sets, large enough to cross the pump's reads,
// in the pipe form and the run form: standard output and the log are the
// kept chunks, FILE the others, so that the two interleave back into the
// input chunk by chunk; -c says what the model counts; the status is what
// it is without either option.
TEST(Silenced, KeptAndSilencedAreTheInputAndTheCountsAreTheModels)
{
    std::mt19937 random(20270102);
    for (int round = 0; round < 24; ++round) {
        const std::string input = random_stream(random, round % 6 == 5 ? 6000 : 40 + random() % 200);
        const std::vector<std::string> patterns = random_patterns(random);
        const reference_result expected = reference_filter(input, patterns);
        ASSERT_EQ(expected.output.size() + expected.silenced.size(), input.size());
        const bool run_form = round % 2 == 1;
        const std::string directory = scratch_directory();
        const std::string log = directory + "/build.log";
        const std::string silenced = directory + "/silenced.log";
        std::vector<std::string> arguments = with({"-c", "-s", silenced, log}, patterns);
        if (run_form)
            arguments = running(arguments, standin({"copy"}));
        std::string what = "round " + std::to_string(round) + (run_form ? ", run form," : ", pipe form,");
        for (const std::string &pattern : patterns)
            what += " <" + pattern + ">";
        const filter_result result = run_filter(arguments, input, directory);
        const filter_result plain = run_filter(run_form ? running(with({"-"}, patterns), standin({"copy"}))
                                                        : with({"-"}, patterns),
                                               input);
        EXPECT_EQ(result.status, plain.status) << what;
        EXPECT_EQ(first_difference(result.output, as_written(expected.output)), "") << what;
        EXPECT_EQ(first_difference(read_file(log), as_written(expected.output)), "") << what;
        EXPECT_EQ(first_difference(read_file(silenced), as_written(expected.silenced)), "") << what;
        EXPECT_EQ(result.errors, as_written(model_counts(input, patterns))) << what;
    }
}

// Each option alone, and -c without FILE: the counts follow the copies
// and change no status; with none of them nothing is said.
TEST(Silenced, EachOptionAloneAndNoneOfThem)
{
    const std::string input = WARN_0811 + WARN_0999 + "kept\n" + ERROR_LINE;
    const std::string directory = scratch_directory();
    const std::string silenced = directory + "/silenced.log";
    const filter_result only_file = run_filter({"-s", silenced, "-", "SOM"}, input);
    EXPECT_EQ(only_file.status, seen_status(-1));
    EXPECT_EQ(only_file.errors, "");
    EXPECT_EQ(only_file.output, as_written(WARN_0999 + "kept\n" + ERROR_LINE));
    EXPECT_EQ(read_file(silenced), as_written(WARN_0811));
    const filter_result only_counts = run_filter({"-c", "-", "SOM", "EDC0999"}, input);
    EXPECT_EQ(only_counts.status, seen_status(-1));
    EXPECT_EQ(only_counts.output, as_written("kept\n" + ERROR_LINE));
    EXPECT_EQ(only_counts.errors, as_written("1 silenced by <EDC0811>\n"
                                             "0 silenced by <EDC0805>: no warning held it\n"
                                             "0 silenced by <somInitializeClass>: no warning held it\n"
                                             "1 silenced by <EDC0999>\n"));
    const filter_result no_patterns = run_filter({"-c", "-"}, input);
    EXPECT_EQ(no_patterns.errors, "");
    EXPECT_EQ(no_patterns.output, as_written(input));
    const filter_result none = run_filter({"-s", "-", "-", "SOM"}, input, directory);
    EXPECT_EQ(none.output, as_written(WARN_0999 + "kept\n" + ERROR_LINE));
    EXPECT_EQ(none.errors, "");
    EXPECT_FALSE(file_exists(directory + "/-")) << "\"-\" is no file, as for the log";
}

// A chunk counts for every pattern it holds; a pattern given twice, or as
// one of SOM's and by itself, is told once, where it first stands.
TEST(Silenced, CountsForEveryPatternAChunkHoldsAndEachPatternOnce)
{
    const std::string input = "a : warning EDC0811: somInitializeClass\n" + WARN_0811 + "b : warning EDC0999\n";
    const filter_result result = run_filter({"-c", "-", "EDC0811", "SOM", "EDC0811", "", "EDC0999"}, input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, as_written("2 silenced by <EDC0811>\n"
                                        "0 silenced by <EDC0805>: no warning held it\n"
                                        "1 silenced by <somInitializeClass>\n"
                                        "3 silenced by <>\n"
                                        "1 silenced by <EDC0999>\n"));
}

// A full list, 50 patterns, each counted and told.
TEST(Silenced, CountsAFullList)
{
    std::vector<std::string> arguments = {"-c", "-"};
    std::string input;
    std::string said;
    for (int i = 0; i < 50; ++i) {
        const std::string pattern = "EDC" + std::to_string(1000 + i);
        arguments.push_back(pattern);
        for (int n = 0; n < i % 3; ++n)
            input += "f : warning " + pattern + "\n";
        said += std::to_string(i % 3) + " silenced by <" + pattern + (i % 3 == 0 ? ">: no warning held it\n" : ">\n");
    }
    const filter_result result = run_filter(arguments, input + "kept\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, as_written("kept\n"));
    EXPECT_EQ(result.errors, as_written(said));
}

// With -a, FILE is added to, as the log is: what it held stays, and each
// run's silenced chunks follow.
TEST(Silenced, WithAppendTheFileKeepsWhatItHeld)
{
    const std::string directory = scratch_directory();
    const std::string silenced = directory + "/silenced.log";
    write_file(silenced, "yesterday\n");
    for (const char *name : {"one", "two"}) {
        const std::string warning = std::string(name) + " : warning EDC0811: x\n";
        const filter_result result = run_filter({"-a", "-s", silenced, "-", "SOM"}, warning + "kept\n");
        EXPECT_EQ(result.status, 0) << result.errors;
    }
    EXPECT_EQ(read_file(silenced), "yesterday\n" + as_written("one : warning EDC0811: x\ntwo : warning EDC0811: x\n"));
    // Without -a it is emptied, as the log is.
    EXPECT_EQ(run_filter({"-s", silenced, "-", "SOM"}, "kept\n").status, 0);
    EXPECT_EQ(read_file(silenced), "");
}

// ---- @FILE ----

// How the lines of a pattern file are read: a line's end is not part of
// its pattern, nor is a byte order mark at the file's start; empty lines
// and comment lines are skipped; nothing else is trimmed.
struct file_case {
    const char *name;
    std::string contents;
    std::vector<std::string> same_as;  // the arguments the file stands for
};

class PatternFile : public testing::TestWithParam<file_case> {};

TEST_P(PatternFile, StandsForItsLinesAsArguments)
{
    const file_case &c = GetParam();
    const std::string directory = scratch_directory();
    write_file(directory + "/warnings.txt", c.contents);
    std::string input;
    for (const std::string &text : {std::string("EDC0811"), std::string("EDC0806"), std::string(" EDC0999 "),
                                    std::string("#EDC1"), std::string("@EDC2"), std::string("\xEF\xBB\xBF" "EDC3"),
                                    std::string("EDC4\r"), std::string("somInitializeClass"), std::string("  #x")})
        input += "f : warning EDC9999: [" + text + "]\n";
    input += "f : warning EDC9999: plain\n";
    const filter_result from_file = run_filter({"-c", "-", "@" + directory + "/warnings.txt"}, input);
    std::vector<std::string> same_as;
    for (const std::string &pattern : c.same_as)
        same_as.push_back(as_argument(pattern));
    const filter_result from_arguments = run_filter(with({"-c", "-"}, same_as), input);
    EXPECT_EQ(from_file.status, 0) << from_file.errors;
    EXPECT_EQ(from_file.output, from_arguments.output);
    EXPECT_EQ(from_file.errors, from_arguments.errors);
    EXPECT_LT(from_file.output.size(), as_written(input).size()) << "nothing silenced";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternFile,
    testing::Values(
        file_case{"one_a_line", "EDC0811\nEDC0806\n", {"EDC0811", "EDC0806"}},
        file_case{"crlf_ends", "EDC0811\r\nEDC0806\r\n", {"EDC0811", "EDC0806"}},
        file_case{"no_end_on_the_last_line", "EDC0811\nEDC0806", {"EDC0811", "EDC0806"}},
        file_case{"a_cr_at_the_very_end_is_kept", "EDC0811\nEDC4\r", {"EDC0811", "EDC4\r"}},
        file_case{"empty_lines_and_comments_skipped", "\n# the build's\n\r\nEDC0806\n#EDC0811\n\n", {"EDC0806"}},
        file_case{"spaces_are_kept", " EDC0999 \n  #x\n", {" EDC0999 ", "  #x"}},
        file_case{"a_byte_order_mark_at_the_start_is_skipped", "\xEF\xBB\xBF" "EDC0811\n", {"EDC0811"}},
        file_case{"a_byte_order_mark_elsewhere_is_kept", "EDC0811\n\xEF\xBB\xBF" "EDC3\n", {"EDC0811", "\xEF\xBB\xBF" "EDC3"}},
        file_case{"som_stands_for_its_three", "SOM\n", {"SOM"}},
        file_case{"a_hash_inside_a_line_is_plain", "[#EDC1]\n", {"[#EDC1]"}}),
    [](const testing::TestParamInfo<file_case> &info) { return std::string(info.param.name); });

// A line that begins with "@" is a pattern as it stands, not another file:
// the one way to give a pattern that begins with "@".
TEST(PatternFile, AnAtSignInsideIsAPatternAsItStands)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/warnings.txt", "@EDC2\n@" + directory + "/warnings.txt\n");
    const filter_result result = run_filter({"-c", "-", "@" + directory + "/warnings.txt"},
                                            "f : warning EDC9999: [@EDC2]\nf : warning EDC9999: EDC2\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, as_written("f : warning EDC9999: EDC2\n"));
    EXPECT_EQ(result.errors, as_written("1 silenced by <@EDC2>\n0 silenced by <@" + directory
                                        + "/warnings.txt>: no warning held it\n"));
}

// Random pattern sets written to files, each line ended at random, with
// comments and empty lines between, one file or two, mixed with arguments:
// the run is the run with the same patterns as arguments.
TEST(PatternFiles, RunAsTheSamePatternsGivenAsArguments)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const std::string input = random_stream(random, 120);
        const std::vector<std::string> patterns = random_patterns(random);
        const std::string directory = scratch_directory();
        std::vector<std::string> arguments = {"-c", "-"};
        std::vector<std::string> same = {"-c", "-"};
        std::string file;
        int files = 0;
        for (const std::string &pattern : patterns) {
            if (pattern.empty() || random() % 3 == 0) {  // an empty pattern can only be an argument
                if (!file.empty()) {
                    const std::string name = directory + "/w" + std::to_string(files++);
                    write_file(name, file);
                    arguments.push_back("@" + name);
                    file.clear();
                }
                arguments.push_back(pattern);
            } else {
                file += (random() % 2 == 0 ? "# a comment\n\n" : "") + pattern + (random() % 2 == 0 ? "\r\n" : "\n");
            }
            same.push_back(pattern);
        }
        if (!file.empty()) {
            const std::string name = directory + "/w" + std::to_string(files++);
            write_file(name, file);
            arguments.push_back("@" + name);
        }
        const filter_result from_files = run_filter(arguments, input);
        const filter_result from_arguments = run_filter(same, input);
        EXPECT_EQ(from_files.status, from_arguments.status) << round;
        EXPECT_EQ(first_difference(from_files.output, from_arguments.output), "") << round;
        EXPECT_EQ(from_files.errors, from_arguments.errors) << round;
    }
}

// Files one after another, each last line without its newline: each
// pattern ends where its file does, never running into the next file's.
TEST(PatternFiles, EachEndsWhereItsFileDoes)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/a", "EDC0811");
    write_file(directory + "/b", "EDC0806");
    write_file(directory + "/c", "EDC0999\r\nEDC1234");
    const std::string input = "f : warning EDC0811\nf : warning EDC0806\nf : warning EDC0999\nf : warning EDC1234\nkept\n";
    const filter_result files
        = run_filter({"-c", "-", "@" + directory + "/a", "@" + directory + "/b", "@" + directory + "/c"}, input);
    const filter_result arguments = run_filter({"-c", "-", "EDC0811", "EDC0806", "EDC0999", "EDC1234"}, input);
    EXPECT_EQ(files.status, 0) << files.errors;
    EXPECT_EQ(files.output, as_written("kept\n"));
    EXPECT_EQ(files.errors, arguments.errors);
}

// The patterns of files count against the 50 as arguments do, SOM as 3.
TEST(PatternFiles, CountAgainstTheLimitAsArgumentsDo)
{
    const std::string directory = scratch_directory();
    const std::string too_many = "Too many warning numbers (at most 50, \"SOM\" counts as 3)\n";
    std::string sixteen_som;
    for (int i = 0; i < 16; ++i)
        sixteen_som += "SOM\n";
    write_file(directory + "/48", sixteen_som);
    write_file(directory + "/2", "EDC0001\nEDC0002\n");
    write_file(directory + "/3", "EDC0001\nEDC0002\nEDC0003\n");
    const struct {
        std::vector<std::string> arguments;
        bool allowed;
    } cases[] = {
        {{"@" + directory + "/48", "@" + directory + "/2"}, true},
        {{"@" + directory + "/48", "EDC1", "EDC2"}, true},
        {{"@" + directory + "/48", "@" + directory + "/3"}, false},
        {{"@" + directory + "/48", "SOM"}, false},
        {{"EDC1", "EDC2", "EDC3", "@" + directory + "/48"}, false},
    };
    for (const auto &c : cases) {
        const std::string log = scratch_directory() + "/build.log";
        write_file(log, "yesterday\n");
        const filter_result result = run_filter(with({log}, c.arguments), WARN_0811 + "kept\n");
        if (c.allowed) {
            EXPECT_EQ(result.status, 0) << result.errors;
            EXPECT_EQ(result.output, as_written("kept\n"));
        } else {
            EXPECT_EQ(result.status, seen_status(-2));
            EXPECT_EQ(result.errors, as_written(too_many));
            EXPECT_EQ(read_file(log), "yesterday\n");
            EXPECT_EQ(result.input_read, 0);
        }
    }
}

// A file that cannot be read is refused before the log is opened and
// before anything is read or run, with the file's name and the reason.
TEST(PatternFiles, AFileThatCannotBeReadIsRefusedFirst)
{
    const std::string directory = scratch_directory();
    // Not "nul": Windows takes that name for its null device.
    write_file(directory + "/zero-byte", std::string("EDC0811\nEDC\0" "0806\n", 14));
    write_file(directory + "/largest", std::string(64 * 1024 - 1, 'x'));
    write_file(directory + "/too-large", std::string(64 * 1024, 'x'));
    write_file(directory + "/half", std::string(32 * 1024, 'y'));
    // Each file's text takes its bytes and one more, for the NUL after it.
    write_file(directory + "/all-but-three", std::string(64 * 1024 - 3, 'z'));
    write_file(directory + "/one", "w");
    write_file(directory + "/empty", "");
    write_file(directory + "/comments", "# none yet\n\n#\n");
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        std::string file;  // the one refused; empty: none is
        std::string why;
    } cases[] = {
        {"missing", {"@" + directory + "/missing"}, directory + "/missing", "No such file or directory"},
        {"the_empty_name", {"@"}, "", "No such file or directory"},
#ifndef _WIN32
        {"a_directory", {"@" + directory}, directory, "Is a directory"},
#endif
        {"a_nul_byte", {"@" + directory + "/zero-byte"}, directory + "/zero-byte", "a line holds a NUL byte"},
        {"the_largest_there_can_be", {"@" + directory + "/largest"}, "-", ""},
        {"an_empty_file", {"@" + directory + "/empty"}, "-", ""},
        {"only_comments_and_empty_lines", {"@" + directory + "/comments"}, "-", ""},
        {"two_that_fill_it_to_the_last_byte", {"@" + directory + "/all-but-three", "@" + directory + "/one"}, "-", ""},
        {"one_byte_larger", {"@" + directory + "/too-large"}, directory + "/too-large",
         "the files of warning numbers hold more than 64 KiB in all"},
        {"larger_in_all", {"@" + directory + "/half", "@" + directory + "/half"}, directory + "/half",
         "the files of warning numbers hold more than 64 KiB in all"},
        {"after_a_good_one", {"SOM", "@" + directory + "/missing", "EDC1"}, directory + "/missing",
         "No such file or directory"},
    };
    for (const auto &c : cases) {
        const std::string log = scratch_directory() + "/build.log";
        write_file(log, "yesterday\n");
        const filter_result result = run_filter(running(with({log}, c.arguments), standin({"out=ran"})), "input\n");
        if (c.why.empty()) {
            EXPECT_EQ(result.status, 0) << c.name << ": " << result.errors;
            EXPECT_EQ(result.output, as_written("ran\n")) << c.name;
            continue;
        }
        EXPECT_EQ(result.status, seen_status(-2)) << c.name;
        EXPECT_EQ(result.errors, as_written("Can't read the warning numbers in <" + c.file + ">: " + c.why + "\n"))
            << c.name;
        EXPECT_EQ(result.output, "") << c.name << ": the command ran";
        EXPECT_EQ(read_file(log), "yesterday\n") << c.name;
        EXPECT_EQ(result.input_read, 0) << c.name;
    }
}

// With standard input closed, a pattern file takes its number while it is
// read: it is read all the same, and closed again before anything else.
TEST(PatternFiles, AreReadWithStandardInputClosed)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/warnings.txt", "EDC0811\n");
    const std::string log = directory + "/build.log";
    const int output = open_to_write(directory + "/output");
    const int errors = open_to_write(directory + "/errors");
    const int status = run_with_streams(
        running({log, "@" + directory + "/warnings.txt"}, standin({"err=" + WARN_0811.substr(0, WARN_0811.size() - 1), "out=kept"})),
        -1, output, errors);
    close(output);
    close(errors);
    EXPECT_EQ(status, 0) << read_file(directory + "/errors");
    EXPECT_EQ(read_file(directory + "/output"), as_written("kept\n"));
    EXPECT_EQ(read_file(directory + "/errors"), "");
    // In the pipe form the input is still the closed stream, not the file.
    const int piped_output = open_to_write(directory + "/piped");
    const int piped_errors = open_to_write(directory + "/piped-errors");
    const int piped = run_with_streams({"-", "@" + directory + "/warnings.txt"}, -1, piped_output, piped_errors);
    close(piped_output);
    close(piped_errors);
    EXPECT_EQ(piped, seen_status(-4));
    EXPECT_EQ(read_file(directory + "/piped"), "");
    EXPECT_EQ(read_file(directory + "/piped-errors"), as_written("Can't read standard input: Bad file descriptor\n"));
}

// ---- Refusals of FILE ----

#ifndef _WIN32
// FILE is opened as the log is, and may not be a file that another copy
// or the input is: each refusal comes before anything is read or run,
// and leaves FILE, the log and the input as they were.
TEST(SilencedFile, IsRefusedWhereItIsAnotherStreamsFile)
{
    struct refusal {
        const char *name;
        const char *file;     // FILE, under the directory
        const char *log;      // the log, under the directory; "-": none
        const char *is;       // what the message says FILE is; empty: the reason
        std::string reason;
    };
    const refusal cases[] = {
        {"the_log", "build.log", "build.log", "the log", ""},
        {"the_log_by_a_hard_link", "hard.log", "build.log", "the log", ""},
        {"the_log_by_a_symbolic_link", "soft.log", "build.log", "the log", ""},
        {"the_log_through_dot", "./build.log", "build.log", "the log", ""},
        {"the_input", "input", "build.log", "the standard input", ""},
        {"the_errors", "errors", "build.log", "the standard error", ""},
        {"the_output", "output", "-", "the standard output", ""},
        {"the_output_that_the_log_is", "output", "output", "the log", ""},
        {"in_a_missing_directory", "missing/silenced.log", "build.log", "", "No such file or directory"},
    };
    for (const auto &c : cases) {
        const std::string directory = scratch_directory();
        write_file(directory + "/build.log", "yesterday's log\n");
        link((directory + "/build.log").c_str(), (directory + "/hard.log").c_str());
        symlink("build.log", (directory + "/soft.log").c_str());
        // The streams are files of the directory, under names of their own.
        const int output = open_to_write(directory + "/output");
        const int errors = open_to_write(directory + "/errors");
        write_file(directory + "/input", "a : warning EDC0811: x\nkept\n");
        const int input = open_to_read(directory + "/input");
        write_file(directory + "/output", "");
        const std::string file = directory + "/" + c.file;
        const std::string log = std::string(c.log) == "-" ? "-" : directory + "/" + c.log;
        const int status = wait_filter(
            start_filter(running({"-s", file, log, "SOM"}, standin({"out=ran"})), input, output, errors));
        close(output);
        close(errors);
        close(input);
        const std::string said = read_file(directory + "/errors");
        EXPECT_EQ(status, seen_status(-3)) << c.name;
        if (std::string(c.is).empty())
            EXPECT_EQ(said, "Can't open <" + file + ">: " + c.reason + "\n") << c.name;
        else
            EXPECT_EQ(said, "Can't open <" + file + ">: it is " + c.is + "\n") << c.name;
        EXPECT_EQ(read_file(directory + "/build.log"), "yesterday's log\n") << c.name;
        EXPECT_EQ(read_file(directory + "/input"), "a : warning EDC0811: x\nkept\n") << c.name;
        EXPECT_EQ(read_file(directory + "/output"), "") << c.name << ": the command ran";
    }
}

// A log that is refused leaves FILE as it was: neither is emptied before
// both are known to be files that may be.
TEST(SilencedFile, ARefusedLogLeavesTheFileWhole)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/silenced.log", "yesterday's silenced\n");
    const filter_result result
        = run_filter({"-s", directory + "/silenced.log", directory + "/missing/build.log", "SOM"}, "kept\n");
    EXPECT_EQ(result.status, seen_status(-3));
    EXPECT_EQ(result.errors, "Can't open <" + directory + "/missing/build.log>: No such file or directory\n");
    EXPECT_EQ(read_file(directory + "/silenced.log"), "yesterday's silenced\n");
}

// A FILE that cannot be written is reported once, with its name, and the
// status is -4; standard output and the log are still whole. On a full
// device, and past a file-size limit that the log stays under.
TEST(SilencedFile, AFailedWriteLeavesTheOtherCopiesWhole)
{
    std::string input;
    for (int i = 0; i < 3000; ++i)
        input += "f.c(" + std::to_string(i) + ":1) : warning EDC0811: silenced, with some words to fill it\n";
    input += "kept\n" + ERROR_LINE;
    const reference_result expected = reference_filter(input, {"SOM"});
    {
        scratch_streams s(input);
        const int status = wait_filter(start_filter({"-s", "/dev/full", s.log_path(), "SOM"}, s.input, s.output, s.errors));
        EXPECT_EQ(status, seen_status(-4));
        EXPECT_EQ(s.error_text(), "Can't write </dev/full>: No space left on device\n");
        EXPECT_EQ(s.output_text(), expected.output);
        EXPECT_EQ(s.log_text(), expected.output);
    }
    {
        scratch_streams s(input);
        launch_options options;
        options.file_size_limit = 64 * 1024;
        const std::string silenced = s.directory + "/silenced.log";
        const int status
            = wait_filter(start_filter({"-s", silenced, s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
        EXPECT_EQ(status, seen_status(-4));
        EXPECT_EQ(s.error_text(), "Can't write <" + silenced + ">: File too large\n");
        EXPECT_EQ(s.output_text(), expected.output);
        EXPECT_EQ(s.log_text(), expected.output);
        EXPECT_EQ(read_file(silenced), expected.silenced.substr(0, read_file(silenced).size()))
            << "what reached FILE is not its first chunks";
    }
}

// The first write to FILE, and its close, each failing as a device fails
// (strace's injection): the failure is said once with FILE's name, the
// status is -4, and standard output and the log are whole.
TEST(SilencedFile, AnInjectedFailureOfItsWriteOrCloseLeavesTheOtherCopiesWhole)
{
    NEED_STRACE();
    std::string input;
    for (int i = 0; i < 200; ++i)
        input += "f.c(" + std::to_string(i) + ":1) : warning EDC0811: x\nkept " + std::to_string(i) + "\n";
    const reference_result expected = reference_filter(input, {"SOM"});
    // Which write and which close are FILE's, in a clean run.
    const auto traced = [&](const std::vector<std::string> &injected, std::string &trace) {
        scratch_streams s(input);
        const std::string silenced = s.directory + "/silenced.log";
        launch_options options;
        options.wrapper = {"/usr/bin/strace", "-qq", "-s", "0", "-o", s.directory + "/trace", "-e",
                           "trace=openat,write,close"};
        options.wrapper.insert(options.wrapper.end(), injected.begin(), injected.end());
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
        const int status = wait_filter(start_filter({"-s", silenced, s.log_path(), "SOM"}, s.input, s.output, s.errors, options));
        trace = read_file(s.directory + "/trace");
        EXPECT_EQ(s.output_text(), expected.output) << injected.back();
        EXPECT_EQ(s.log_text(), expected.output) << injected.back();
        return std::pair{status, s.error_text()};
    };
    std::string trace;
    traced({"-e", "signal=none"}, trace);
    std::string descriptor;
    std::size_t writes = 0;
    std::size_t closes = 0;
    std::size_t file_write = 0;
    std::size_t file_close = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("openat(", 0) == 0 && line.find("/silenced.log\"") != std::string::npos)
            descriptor = line.substr(line.rfind("= ") + 2);
        else if (line.rfind("write(", 0) == 0 && ++writes > 0 && !descriptor.empty() && file_write == 0
                 && line.rfind("write(" + descriptor + ",", 0) == 0)
            file_write = writes;
        else if (line.rfind("close(", 0) == 0 && ++closes > 0 && !descriptor.empty()
                 && line.rfind("close(" + descriptor + ")", 0) == 0)
            file_close = closes;
    }
    ASSERT_NE(file_write, 0U) << trace;
    ASSERT_NE(file_close, 0U) << trace;
    for (const std::string &injected : {"inject=write:error=EIO:when=" + std::to_string(file_write),
                                        "inject=close:error=EIO:when=" + std::to_string(file_close)}) {
        const auto [status, said] = traced({"-e", injected}, trace);
        EXPECT_EQ(status, seen_status(-4)) << injected;
        EXPECT_NE(said.find("Can't write <"), std::string::npos) << injected << ": " << said;
        EXPECT_NE(said.find("/silenced.log>: Input/output error\n"), std::string::npos) << injected << ": " << said;
        EXPECT_EQ(said.find("Can't write <", said.find("Can't write <") + 1), std::string::npos)
            << injected << ": said twice: " << said;
    }
}
#endif

}  // namespace
