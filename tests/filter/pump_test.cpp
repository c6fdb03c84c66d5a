// The pump, driven in-process: the input arrives in pieces of chosen sizes,
// and the result is held against the plain reference filter.
#include "pump.h"

#include "candidates.h"
#include "reference.h"
#include "scripted_pump.h"
#include "support.h"
#include "suppress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string line_of(std::size_t length, const std::string &inside = "")
{
    std::string line = inside + std::string(length - 1 - inside.size(), 'x');
    return line + '\n';
}

struct pump_case {
    const char *name;
    std::string input;
    std::vector<std::string> arguments;
};

// Sizes of reads around the chunk size, the buffer size and single bytes.
const std::vector<std::vector<std::size_t>> PIECE_PATTERNS = {
    {1}, {7}, {998}, {999}, {1000}, {65536}, {1 << 20}, {1, 3, 999, 2, 1000, 17, 4096},
};

class PumpMatchesReference : public testing::TestWithParam<pump_case> {};

TEST_P(PumpMatchesReference, ForEveryWayOfSplittingTheReads)
{
    const pump_case &c = GetParam();
    for (const std::vector<std::size_t> &pieces : PIECE_PATTERNS)
        EXPECT_EQ(compare_with_reference(c.input, c.arguments, pieces), "") << "first read size " << pieces[0];
}

// In whole chunks, as for a log that several runs add to: the same bytes,
// every write ending where a chunk ends, and nothing decided held back
// but the unfinished chunk.
TEST_P(PumpMatchesReference, InWholeChunksForEveryWayOfSplittingTheReads)
{
    const pump_case &c = GetParam();
    for (const std::vector<std::size_t> &pieces : PIECE_PATTERNS)
        EXPECT_EQ(compare_with_reference(c.input, c.arguments, pieces, writes::whole_chunks), "")
            << "first read size " << pieces[0];
}

const std::string WARN_0811 = "a.c(1:1) : warning EDC0811: x\n";
const std::string WARN_0999 = "a.c(1:1) : warning EDC0999: x\n";
const std::string ERROR_LINE = "a.c(1:1) : error EDC0100: x\n";

// A line of 2500 bytes is read as chunks of 999, 999 and 502 bytes; each is
// tested by itself.
const std::string LONG_LINE = "warning EDC0811" + std::string(984, 'a') + std::string(999, 'b') + "warning EDC0811"
                              + std::string(486, 'c') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PumpMatchesReference,
    testing::Values(
        pump_case{"empty_input", "", {"SOM"}},
        pump_case{"nothing_suppressed", WARN_0811 + WARN_0999 + ERROR_LINE, {}},
        pump_case{"som", "plain\n" + WARN_0811 + WARN_0999 + ERROR_LINE + WARN_0811, {"SOM"}},
        pump_case{"last_line_without_newline", WARN_0999 + "a.c : warning EDC0811", {"SOM"}},
        pump_case{"nothing_suppressed_last_line_without_newline", WARN_0999 + "last", {}},
        pump_case{"nothing_suppressed_no_newline_anywhere", std::string(2500, 'y'), {}},
        pump_case{"last_line_dropped_without_newline", WARN_0999 + "warning EDC0811", {"SOM"}},
        pump_case{"long_line_chunks_tested_alone", LONG_LINE + WARN_0999, {"EDC0811"}},
        pump_case{"lines_around_the_chunk_size",
                  line_of(998, "warning EDC0811") + line_of(999, "warning EDC0811") + line_of(1000, "warning EDC0811")
                      + line_of(1001, "warning EDC0811") + line_of(1998, "warning EDC0811") + line_of(1999),
                  {"EDC0811"}},
        pump_case{"marker_across_a_chunk_boundary", std::string(992, 'x') + "warning EDC0811\n", {"EDC0811"}},
        pump_case{"entry_across_a_chunk_boundary", "warning EDC0001" + std::string(980, 'x') + "EDC0811\n", {"EDC0811"}},
        pump_case{"error_across_a_chunk_boundary", std::string(995, 'x') + "error EDC0100\n", {}},
        pump_case{"error_across_a_chunk_boundary_with_list", std::string(995, 'x') + "error EDC0100\n", {"SOM"}},
        pump_case{"error_in_a_dropped_warning", "warning EDC0811 error EDC0100\n" + WARN_0999, {"SOM"}},
        pump_case{"error_after_nul", "x\0error EDC0100\n"s, {}},
        pump_case{"nul_bytes_are_kept", "a\0b\n\0\0\nwarning EDC0811\0\n"s + WARN_0999, {"SOM"}},
        pump_case{"nul_before_the_marker", "\0warning EDC0811\n"s, {"EDC0811"}},
        pump_case{"crlf_lines", "warning EDC0811\r\nplain\r\nwarning EDC0999\r\n", {"SOM"}},
        pump_case{"high_bytes", "\xff\xfe warning EDC0811 \x80\n\xc3\xa9\n", {"SOM"}},
        pump_case{"no_newline_anywhere", std::string(5000, 'y') + "warning EDC0811" + std::string(3000, 'z'),
                  {"EDC0811"}},
        pump_case{"only_newlines", std::string(3000, '\n'), {"SOM"}},
        pump_case{"every_line_dropped", WARN_0811 + WARN_0811 + WARN_0811, {"SOM"}},
        // One candidate per line does not tell about each chunk of a long
        // line: entries and markers in different chunks, and the marker and
        // an entry of one chunk with a later entry of another.
        pump_case{"long_lines_with_entries_in_several_chunks",
                  std::string(3, 'x') + "EDC0811" + std::string(990, 'y') + "warning EDC0805 EDC0811" + std::string(1500, 'z') + "\n"
                      + "warning EDC0999 " + std::string(985, 'q') + "EDC0811 warning EDC0001\n" + WARN_0811
                      + std::string(998, 'p') + "EDC0811 warning EDC0811\n" + WARN_0999,
                  {"SOM"}},
        pump_case{"long_line_entry_across_chunks_then_inside",
                  "warning EDC0001 " + std::string(979, '.') + "EDC0811" + std::string(30, '.') + "warning EDC0811\n", {"SOM"}},
        // The text found first begins at 990 and runs past the chunk's end
        // at 999; a shorter one that begins after it lies wholly inside, and
        // silences the chunk.
        pump_case{"found_text_runs_past_the_chunk_a_later_one_is_inside",
                  "warning EDC0001 " + std::string(974, 'x') + "0123456789ABCDEFGHIJ" + std::string(20, 'x') + "\n" + WARN_0999,
                  {"0123456789ABCDEFGHIJ", "345"}},
        // Chunks shorter than the marker that hold an entry, right after
        // warnings that the entry silenced with the marker before it and
        // after it. Where the marker stood from the entry lies outside the
        // short chunk, and there stands another marker: of the warning
        // before, and of the warning after.
        pump_case{"chunks_shorter_than_the_marker_after_silenced_warnings",
                  "warning EDC0001 ab warning EDC0002\n" "ab\n" "ab warning EDC0001\n" "ab\n" "warning EDC0003 x\n"
                  "warning EDC0001 ab" + std::string(982, 'x') + "ab\n" + "ab",
                  {"ab"}}),
    [](const testing::TestParamInfo<pump_case> &info) { return std::string(info.param.name); });

// Each marker, alone and back to back with another, cut at every one of
// its offsets: by a read, and by the edge of a 999-byte chunk. Looking for
// the patterns, for the marker and for whichever is cheaper, the bytes
// and the status are the reference's: a warning cut by the chunk edge is
// two chunks, neither a silenced warning, and an error marker cut by
// either is still seen.
TEST(Pump, MarkersCutAtEveryOffsetByAReadAndByTheChunkEdge)
{
    const std::string markers[] = {"warning EDC", "error EDC", "warning EDCerror EDC", "error EDCwarning EDC",
                                   "warning EDCwarning EDC"};
    const std::string before = "Compiling a.c\n" + WARN_0811 + "a.c(2:1) : ";
    const std::string after = "0811: the rest of the line\n" + WARN_0999 + "last\n";
    for (const std::string &marker : markers) {
        for (std::size_t offset = 0; offset <= marker.size(); ++offset) {
            // A read ends `offset` bytes into the marker.
            const std::string cut_by_a_read = before + marker + after;
            const std::vector<std::size_t> pieces = {before.size() + offset, 1 << 20};
            // The chunk edge falls `offset` bytes into it, and so does a read.
            const std::string lines_before = "Compiling a.c\n" + WARN_0811;
            const std::string line = "a.c : " + std::string(CHUNK_SIZE - 6 - offset, 'x');
            const std::string cut_by_the_edge = lines_before + line + marker + after;
            const std::vector<std::size_t> at_the_edge = {lines_before.size() + line.size() + offset, 1 << 20};
            for (const std::vector<std::string> &arguments : {std::vector<std::string>{"SOM"}, std::vector<std::string>{}}) {
                EXPECT_EQ(compare_with_reference(cut_by_a_read, arguments, pieces), "")
                    << "\"" << marker << "\" cut by a read after " << offset << " bytes";
                EXPECT_EQ(compare_with_reference(cut_by_the_edge, arguments, {1 << 20}), "")
                    << "\"" << marker << "\" cut by the chunk edge after " << offset << " bytes";
                EXPECT_EQ(compare_with_reference(cut_by_the_edge, arguments, at_the_edge), "")
                    << "\"" << marker << "\" cut by the chunk edge and a read after " << offset << " bytes";
            }
        }
    }
}

// Where the marker stood from a pattern in the last warning that pattern
// silenced is where the pump first looks for it in the next chunk that
// holds the pattern. The marker is put at every distance from the pattern,
// before it and after it, and the next chunk holds the pattern so that the
// place looked at lies across the chunk's end (the marker cut there, its
// rest in the next chunk), wholly inside, wholly past it, or before the
// chunk's start (in the chunk before): only a marker inside the chunk
// silences it.
TEST(Pump, TheMarkerLookedForWhereItStoodLastTime)
{
    const std::string pattern = "QQ";
    const std::string marker = "warning EDC";
    for (int distance = -40; distance <= 40; ++distance) {
        if (distance > -static_cast<int>(marker.size()) && distance < static_cast<int>(pattern.size()))
            continue;  // the two would overlap
        // A silenced warning that teaches the distance.
        std::string teacher(120, '.');
        teacher.replace(50, pattern.size(), pattern);
        teacher.replace(static_cast<std::size_t>(50 + distance), marker.size(), marker);
        teacher += "\n";
        for (int k = -2; k <= 14; ++k) {
            // A line of two chunks: the place looked at begins k bytes before
            // the first chunk's end (distance > 0), or the pattern stands k
            // bytes into the second chunk (distance < 0).
            std::string line(2 * CHUNK_SIZE + 100, '-');
            std::size_t pattern_at = 0;
            std::size_t marker_at = 0;
            if (distance > 0) {
                if (static_cast<int>(CHUNK_SIZE) - k - distance < 0)
                    continue;
                marker_at = static_cast<std::size_t>(static_cast<int>(CHUNK_SIZE) - k);
                pattern_at = marker_at - static_cast<std::size_t>(distance);
            } else {
                if (k < 0)
                    continue;
                pattern_at = CHUNK_SIZE + static_cast<std::size_t>(k);
                marker_at = static_cast<std::size_t>(static_cast<int>(pattern_at) + distance);
            }
            line.replace(pattern_at, pattern.size(), pattern);
            line.replace(marker_at, marker.size(), marker);
            const std::string input = "plain\n" + teacher + line + "\nlast\n";
            for (const std::vector<std::size_t> &pieces :
                 {std::vector<std::size_t>{1 << 20}, std::vector<std::size_t>{7 + teacher.size() + CHUNK_SIZE + 3, 1 << 20}})
                ASSERT_EQ(compare_with_reference(input, {pattern}, pieces), "")
                    << "the marker " << distance << " bytes from the pattern, k = " << k;
        }
    }
}

// Every shape a list can take, at every position of the list, through the
// pump: an empty pattern, a repeat, one of one byte, a prefix of another,
// one that another is a prefix of, one inside another, each before every
// pattern of a list and after the last, on an input of every kind of line,
// read in pieces of every size around the chunk size.
TEST(Pump, EveryListShapeAtEveryPosition)
{
    const std::vector<std::string> base = {"EDC0811", "SOM", "EDC3000", "prototype"};
    const std::string specials[] = {"", "EDC3000", "Q", "EDC", "EDC3000x", "300", "som", "\n", "\nEDC", "EDC3000: no\n"};
    const std::string input = "Compiling a.c\n" + WARN_0811 + WARN_0999 + "a.c : warning EDC3000: no prototype\n"
                              + "a.c : warning EDC3000x: Q\n" + "a.c : warning EDC9999: but som\n" + ERROR_LINE
                              + "EDC EDC3000 Q 300 som, no marker\n" + std::string(990, 'y') + "warning EDC3000\n"
                              + "somInitializeClass warning EDC0001\n" + "last warning EDC0805";
    for (const std::string &special : specials) {
        for (std::size_t position = 0; position <= base.size(); ++position) {
            std::vector<std::string> arguments = base;
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(position), special);
            for (const std::vector<std::size_t> &pieces : PIECE_PATTERNS)
                ASSERT_EQ(compare_with_reference(input, arguments, pieces), "")
                    << "\"" << special << "\" at " << position << ", first read size " << pieces[0];
        }
    }
}

// Patterns that begin or end with a newline are found across the end of a
// line, after lines that hold no pattern at all, short and long: the chunk
// each such find belongs to is the line that ends there.
TEST(Pump, PatternsAtTheEndOfALineAfterLinesWithoutPatterns)
{
    const std::string long_line = "a.c : warning EDC0001: " + std::string(300, 'w') + "\n";
    const std::string inputs[] = {
        "one\n" + WARN_0811 + "EDC after it\n",
        "one\ntwo\nthree\n" + WARN_0811 + WARN_0999 + "EDC\n",
        "plain\n" + long_line + "EDC at the start\n" + long_line + long_line,
        std::string(400, 'p') + "\n" + std::string(1500, 'q') + "\n" + long_line + "EDC\n" + WARN_0811,
    };
    for (const char *pattern : {"\nEDC", "\n", "x\n", "w\n", "\nw", "\n\n"}) {
        for (const std::string &input : inputs) {
            for (const std::vector<std::size_t> &pieces : PIECE_PATTERNS)
                EXPECT_EQ(compare_with_reference(input, {pattern}, pieces), "")
                    << "pattern \"" << pattern << "\", first read size " << pieces[0] << ", input of " << input.size();
        }
    }
}

TEST(Pump, LongLineIsCutInto999And999And502)
{
    const scripted_run run = run_scripted_pump(LONG_LINE, {"EDC0811"}, {1 << 20});
    EXPECT_EQ(run.output, std::string(999, 'b'));  // the first and last chunks are silenced warnings
}

// Many lines of every kind, longer than the pump's buffer, in random reads.
TEST(Pump, MatchesReferenceOnALargeMixedInput)
{
    std::mt19937 random(1);
    const std::vector<std::string> pieces = {"warning EDC0811", "warning EDC0805", "warning EDC0999", "error EDC0100",
                                             "somInitializeClass", "plain text ", "\0"s, "\r", "\xe9"};
    std::string input;
    while (input.size() < 600 * 1024) {
        std::string line;
        const std::size_t target = random() % 100 == 0 ? 900 + random() % 3000 : random() % 120;
        while (line.size() < target)
            line += random() % 3 == 0 ? pieces[random() % pieces.size()] : std::string(1 + random() % 20, 'q');
        input += line + '\n';
    }
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{}, {"SOM"}, {"EDC0999", "plain"}, {""}})
        EXPECT_EQ(compare_with_reference(input, arguments, {1, 4093, 65536, 999, 131072, 7}), "");
}

// What the pump looks for is weighed again every few MiB on what comes
// next. An input whose first half is full of warnings that the list does
// not silence (the marker costs more than the patterns) and whose second
// half is full of the patterns outside warnings (the patterns cost more)
// makes the pump switch in the middle, and the bytes stay exact across the
// switch.
TEST(Pump, SwitchesWhatItLooksForWhenTheInputChanges)
{
    std::string input;
    for (int i = 0; input.size() < (5u << 20); ++i)
        input += "a.c(" + std::to_string(i) + ":1) : warning EDC0999: kept, as SOM does not name it\n";
    for (int i = 0; input.size() < (10u << 20); ++i)
        input += "EDC0811 EDC0805 somInitializeClass, named " + std::to_string(i) + " times outside a warning\n";
    input += "a.c : warning EDC0811: dropped\nlast\n";
    std::vector<bool> looked_for_marker;
    auto observe = [](void *observer, std::size_t) {
        static_cast<std::vector<bool> *>(observer)->push_back(looking_for_marker());
    };
    const scripted_run run = run_scripted_pump(input, {"SOM"}, {1 << 20}, false, look_for::cheaper, observe, &looked_for_marker);
    EXPECT_FALSE(run.read_failed);
    EXPECT_EQ(first_difference(run.output, reference_filter(input, {"SOM"}).output), "");
    ASSERT_GT(looked_for_marker.size(), 2U);
    EXPECT_FALSE(looked_for_marker[1]) << "the patterns are cheaper among warnings they do not silence";
    EXPECT_TRUE(looked_for_marker.back()) << "the marker is cheaper among patterns outside warnings";
    EXPECT_EQ(compare_with_reference(input, {"SOM"}, {65536, 999, 131072}), "");
}

TEST(Pump, ReadFailureEndsThePumpButKeepsWhatWasRead)
{
    const scripted_run run = run_scripted_pump("one\n" + WARN_0811 + "unfinished", {"SOM"}, {1000}, true);
    EXPECT_TRUE(run.read_failed);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(run.output, "one\nunfinished");
}

TEST(Pump, ErrorSeenStartsClearedOnEveryRun)
{
    ASSERT_TRUE(run_scripted_pump(ERROR_LINE, {}, {100}).error_seen);
    EXPECT_FALSE(run_scripted_pump(WARN_0999, {}, {100}).error_seen);
}

// An input that is a string, read as far as the reader is asked, then the
// end; what is kept, collected.
struct string_io {
    std::string input;
    std::size_t read = 0;
    bool fail_at_end = false;
    std::string output;
};

long read_string(void *context, char *buffer, std::size_t size)
{
    string_io &io = *static_cast<string_io *>(context);
    if (io.read == io.input.size() && io.fail_at_end) {
        errno = EIO;
        return -1;
    }
    const std::size_t piece = std::min(size, io.input.size() - io.read);
    std::memcpy(buffer, io.input.data() + io.read, piece);
    io.read += piece;
    return static_cast<long>(piece);
}

// Collects what is kept, and leaves errno as a failed write would.
void write_string_failing(void *context, const char *data, std::size_t size)
{
    static_cast<string_io *>(context)->output.append(data, size);
    errno = ENOSPC;
}

// Each run starts afresh, whatever a run before left: an error marker, or
// one whose first part ended one run and whose rest begins the next, is
// seen in neither.
TEST(Pump, EachRunStartsAfresh)
{
    start_run();
    ASSERT_TRUE(run_scripted_pump(ERROR_LINE, {}, {100}).error_seen);
    string_io clean{"a clean line\n", 0, false, ""};
    const pump_result after = pump(read_string, write_string_failing, &clean);
    EXPECT_FALSE(after.read_failed);
    EXPECT_FALSE(after.error_seen) << "a run kept what the run before saw";
    // The last bytes of a run, and the first of the next, joined, would be
    // an error marker: the whole tail of a marker, and its first byte alone.
    const std::pair<std::string, std::string> runs[] = {{"a clean end: error ED", "C0100 begins this run\n"},
                                                       {"a clean end: e1234567", "rror EDC begins this run\n"}};
    for (const auto &[first, second] : runs) {
        EXPECT_FALSE(run_scripted_pump(first, {}, {1 << 20}).error_seen) << first;
        EXPECT_FALSE(run_scripted_pump(second, {}, {1 << 20}).error_seen) << "after \"" << first << "\"";
    }
}

// A read that fails after a chunk that is not finished: what was read is
// still filtered and written, and the caller finds the read's reason in
// errno, whatever writing the rest did to errno.
TEST(Pump, AFailedReadKeepsItsReasonThroughTheLastWrite)
{
    start_run();
    add_suppress_argument("SOM");
    string_io io{"one\n" + WARN_0811 + "unfinished", 0, true, ""};
    EXPECT_TRUE(pump(read_string, write_string_failing, &io).read_failed);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(io.output, "one\nunfinished");
}

// What the run asks the pump to look for is what it looks for, on inputs
// where the cheaper way is the patterns, and where it is the marker.
TEST(Pump, LooksForWhatTheRunAsks)
{
    std::string warnings_kept, patterns_outside_warnings;
    for (int i = 0; i < 2000; ++i) {
        warnings_kept += "a.c(" + std::to_string(i) + ":1) : warning EDC0999: kept, as SOM does not name it\n";
        patterns_outside_warnings += "EDC0811 EDC0805 somInitializeClass, named outside a warning\n";
    }
    const std::pair<const std::string *, bool> inputs[] = {{&warnings_kept, false}, {&patterns_outside_warnings, true}};
    for (const auto &[input, marker_is_cheaper] : inputs) {
        for (const look_for looking : {look_for::marker, look_for::cheaper, look_for::patterns}) {
            run_scripted_pump(*input, {"SOM"}, {1 << 20}, false, looking);
            const bool expected = looking == look_for::cheaper ? marker_is_cheaper : looking == look_for::marker;
            EXPECT_EQ(looking_for_marker(), expected) << "asked for " << static_cast<int>(looking)
                                                      << (marker_is_cheaper ? ", the marker cheaper" : ", the patterns cheaper");
        }
        // A run that may choose weighs its own input, whatever the run
        // before it was told to look for or chose.
        for (const look_for before : {look_for::patterns, look_for::marker, look_for::cheaper}) {
            run_scripted_pump(*input, {"SOM"}, {1 << 20}, false, before);
            run_scripted_pump(*input, {"SOM"}, {1 << 20}, false, look_for::cheaper);
            EXPECT_EQ(looking_for_marker(), marker_is_cheaper)
                << "after a run that looked for " << static_cast<int>(before)
                << (marker_is_cheaper ? ", the marker cheaper" : ", the patterns cheaper");
        }
    }
}

// A read that ends inside a chunk holding more candidates than a batch:
// the pump takes the chunk up again with the next read, and ends, the bytes
// the reference's.
TEST(Pump, AnUnfinishedChunkWithMoreCandidatesThanABatch)
{
    std::string many;
    for (int i = 0; i < 120; ++i)
        many += "Q ";
    const std::string line = "a.c : warning EDC0001: " + many + "\n";
    const std::string input = WARN_0999 + line + line + "last\n";
    // The first read ends after 80 of the line's candidates.
    const std::vector<std::size_t> pieces = {WARN_0999.size() + 23 + 160, 1 << 20};
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"Q"}, std::vector<std::string>{"Q", "EDC0999"}, std::vector<std::string>{"Q "}})
        EXPECT_EQ(compare_with_reference(input, arguments, pieces), "") << arguments[0];
}

// Every input the fuzzer was seeded with, and every one it has found.
TEST(Pump, FuzzCorpusMatchesReference)
{
    std::size_t decoded = 0;
    for (const auto &entry : std::filesystem::directory_iterator(DIAGFILTER_FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        std::vector<std::string> arguments;
        std::vector<std::size_t> pieces;
        std::string input;
        if (decode_case(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), arguments, pieces, input)) {
            EXPECT_EQ(compare_with_reference(input, arguments, pieces), "") << entry.path();
            ++decoded;
        }
    }
    EXPECT_GT(decoded, 0U) << "no case of " DIAGFILTER_FUZZ_CORPUS " could be decoded";
}

}  // namespace
