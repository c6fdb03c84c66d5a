// The suppression list and the warning test.
#include "suppress.h"

#include "candidates.h"
#include "pump.h"
#include "reference.h"
#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Arguments must outlive the list, which refers to them.
std::vector<std::string> arguments_kept;

void fill_list(const std::vector<std::string> &arguments)
{
    start_run();
    arguments_kept = arguments;
    for (const std::string &argument : arguments_kept)
        add_suppress_argument(argument.c_str());
}

std::vector<std::string> list_contents()
{
    return {suppress_patterns, suppress_patterns + suppress_count};
}

TEST(SuppressList, SomStandsForItsThreeTextsInOrder)
{
    fill_list({"EDC1000", "SOM", "EDC2000"});
    EXPECT_EQ(list_contents(),
              (std::vector<std::string>{"EDC1000", "EDC0811", "EDC0805", "somInitializeClass", "EDC2000"}));
}

TEST(SuppressList, OnlyExactlySomIsTheKeyword)
{
    fill_list({"som", "Som", "SOMx", "SOM ", " SOM", ""});
    EXPECT_EQ(list_contents(), (std::vector<std::string>{"som", "Som", "SOMx", "SOM ", " SOM", ""}));
    EXPECT_EQ(patterns_for("SOM"), 3U);
    EXPECT_EQ(patterns_for("som"), 1U);
    EXPECT_EQ(patterns_for(""), 1U);
}

TEST(SuppressList, RefersToTheArgumentsWithoutCopying)
{
    fill_list({"EDC0811"});
    EXPECT_EQ(suppress_patterns[0].data(), arguments_kept[0].c_str());
}

// The set is the list's, however the list changed since the set was last
// prepared: a pattern added after, or a list emptied.
TEST(SuppressList, TheSetFollowsTheList)
{
    fill_list({"EDC0811"});
    EXPECT_TRUE(contains_any(pattern_set(), "warning EDC0811"));
    add_suppress_argument("EDC0999");
    EXPECT_TRUE(contains_any(pattern_set(), "warning EDC0999")) << "a pattern added after the set was prepared";
    EXPECT_EQ(line_is_kept("a.c : warning EDC0999: x\n"), 0);
    clear_suppress_list();
    EXPECT_FALSE(contains_any(pattern_set(), "warning EDC0811")) << "the set of an emptied list";
}

TEST(SuppressList, NeverStoresBeyondTheTable)
{
    start_run();
    for (int i = 0; i < 17; ++i)
        add_suppress_argument("SOM");  // 51 entries asked for
    EXPECT_EQ(suppress_count, MAX_SUPPRESS_PATTERNS);
    EXPECT_EQ(suppress_patterns[MAX_SUPPRESS_PATTERNS - 1], "EDC0805");
}

struct kept_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string chunk;
    int expected;
};

class LineIsKept : public testing::TestWithParam<kept_case> {};

TEST_P(LineIsKept, Decides)
{
    const kept_case &c = GetParam();
    fill_list(c.arguments);
    EXPECT_EQ(line_is_kept(c.chunk), c.expected);
}

const std::string WARNING_0811 = "file.c(1:2) : warning EDC0811: The statement has no effect.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineIsKept,
    testing::Values(
        kept_case{"no_list_keeps_warnings", {}, WARNING_0811, 1},
        kept_case{"entry_overlapping_the_marker_drops", {"EDC0811"}, WARNING_0811, 0},
        kept_case{"som_drops_0811", {"SOM"}, WARNING_0811, 0},
        kept_case{"som_drops_0805", {"SOM"}, "a.c : warning EDC0805: x\n", 0},
        kept_case{"som_drops_som_class_whatever_the_number", {"SOM"}, "warning EDC3000: somInitializeClass\n", 0},
        kept_case{"other_number_kept", {"SOM"}, "a.c : warning EDC0812: x\n", 1},
        kept_case{"entry_without_marker_kept", {"EDC0811"}, "a.c : error EDC0811: x\n", 1},
        kept_case{"number_merely_named_kept", {"EDC0811"}, "see EDC0811 in the manual\n", 1},
        kept_case{"bare_digits_match_anywhere", {"0811"}, "a.c(0811:1) : warning EDC0999: x\n", 0},
        kept_case{"empty_entry_drops_every_warning", {""}, "x warning EDC9999\n", 0},
        kept_case{"empty_entry_keeps_non_warnings", {""}, "plain line\n", 1},
        kept_case{"lower_case_marker_is_no_marker", {"EDC0811"}, "a.c : Warning EDC0811: x\n", 1},
        kept_case{"lower_case_som_is_literal", {"som"}, WARNING_0811, 1},
        kept_case{"lower_case_som_matches_itself", {"som"}, "warning EDC0811: some\n", 0},
        kept_case{"entry_before_the_marker", {"fileX"}, "fileX : warning EDC0001\n", 0},
        kept_case{"entry_after_nul", {"EDC0811"}, "warning EDC0001 \0 EDC0811\n"s, 0},
        kept_case{"marker_after_nul", {"EDC0811"}, "EDC0811 \0 warning EDC0001\n"s, 0},
        kept_case{"entry_longer_than_chunk", {std::string(2000, 'x')}, "warning EDC " + std::string(900, 'x'), 1},
        kept_case{"one_byte_entry", {"Q"}, "warning EDC0001 Q\n", 0},
        kept_case{"one_byte_entry_absent", {"Q"}, "warning EDC0001 q\n", 1},
        kept_case{"entry_at_chunk_end_without_newline", {"tail"}, "warning EDC0001 tail", 0},
        kept_case{"entry_cut_at_chunk_end", {"tail"}, "warning EDC0001 tai", 1},
        kept_case{"marker_cut_at_chunk_end", {"EDC0811"}, "EDC0811 warning ED", 1},
        kept_case{"empty_chunk", {"EDC0811"}, "", 1},
        kept_case{"som_twice_same_answer", {"SOM", "SOM"}, WARNING_0811, 0}),
    [](const testing::TestParamInfo<kept_case> &info) { return std::string(info.param.name); });

// Random lists of every shape against random warning chunks, checked with
// the reference: keys of different lengths and offsets, patterns that share
// their first bytes, more than eight distinct key bytes.
TEST(LineIsKept, AgreesWithTheReferenceForRandomListsAndChunks)
{
    std::mt19937 random(42);
    const std::string alphabet = "EDC0815 warningxyzsomI";
    auto random_text = [&](std::size_t length) { return ::random_text(random, alphabet, length); };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> arguments;
        const std::size_t count = 1 + random() % 50;
        for (std::size_t i = 0; i < count; ++i) {
            switch (random() % 4) {
            case 0: arguments.push_back("EDC08" + std::to_string(10 + random() % 90)); break;
            case 1: arguments.push_back(random_text(1 + random() % 3)); break;
            case 2: arguments.push_back(random_text(4 + random() % 12)); break;
            default: arguments.push_back(std::string(1, static_cast<char>('A' + random() % 26)) + random_text(6)); break;
            }
        }
        fill_list(arguments);
        for (int chunk_round = 0; chunk_round < 20; ++chunk_round) {
            const std::string chunk = random_text(random() % 40) + "warning EDC08" + std::to_string(10 + random() % 90)
                                      + random_text(random() % 60);
            const bool expected_kept = reference_filter(chunk, arguments).output == chunk;
            ASSERT_EQ(line_is_kept(chunk), expected_kept ? 1 : 0) << "chunk: " << chunk;
        }
    }
}

// Every shape a list can take, at every position of the list, not only
// last: an empty pattern, a repeat, one of one byte, a prefix of another,
// one that another is a prefix of, one inside another, and "SOM" spelt in
// other cases; each put in turn before every pattern of a list and after
// the last. Each answer is the reference's, on warnings that hold the
// special pattern, the others, both or neither, and on chunks that are no
// warning.
TEST(LineIsKept, EveryListShapeAtEveryPosition)
{
    const std::vector<std::string> base = {"EDC0811", "SOM", "EDC3000", "prototype"};
    const std::string specials[] = {"", "EDC3000", "Q", "EDC", "EDC3000x", "300", "som", "SOM", "\n", "\nEDC", "prototype\n"};
    const std::vector<std::string> chunks = {
        "a.c : warning EDC0811: x\n", "a.c : warning EDC3000: no prototype\n", "a.c : warning EDC3000x: Q\n",
        "a.c : warning EDC9999: nothing silences this\n", "a.c : warning EDC9999: but som\n", "a.c : warning EDC9999: Q\n",
        "a.c : error EDC3000: not a warning\n", "EDC EDC3000 Q 300 som SOM, no marker\n", "warning EDC",
        "somInitializeClass warning EDC0001\n", ""};
    for (const std::string &special : specials) {
        for (std::size_t position = 0; position <= base.size(); ++position) {
            std::vector<std::string> arguments = base;
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(position), special);
            fill_list(arguments);
            for (const std::string &chunk : chunks) {
                const bool kept = reference_filter(chunk, arguments).output == chunk;
                ASSERT_EQ(line_is_kept(chunk), kept ? 1 : 0)
                    << "\"" << special << "\" at " << position << ", chunk \"" << chunk << "\"";
            }
        }
    }
}

// What the pump relies on: no chunk that ends before the candidate is
// dropped, and the chunk that holds it is where the first drop can be;
// whichever way the candidates are looked for.
TEST(SuppressCandidate, NoChunkBeforeItIsDropped)
{
    std::mt19937 random(3);
    const std::vector<std::string> pieces = {"warning EDC0811", "warning EDC0999", "EDC0811", "error EDC0811",
                                             "somInitializeClass", "x", "\n", "Q", "EDC08"};
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"SOM"}, {"EDC0811"}, {""}, {"Q", "EDC0999"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "EDC0811"}}) {
        fill_list(arguments);
        for (int round = 0; round < 1500; ++round) {
            std::string text;
            while (text.size() < 300)
                text += pieces[random() % pieces.size()];
            start_candidate_search(round % 3 == 0   ? look_for::cheaper
                                   : round % 3 == 1 ? look_for::patterns
                                                    : look_for::marker);
            candidate_batch batch;
            find_candidates(text, batch);
            const std::size_t candidate = batch.count == 0 ? std::string_view::npos : batch.matches[0].at;
            std::size_t end = 0;
            for (const std::string_view chunk : reference_chunks(text)) {
                end += chunk.size();
                if (candidate != std::string_view::npos && end > candidate)
                    break;
                ASSERT_EQ(reference_filter(chunk, arguments).output, chunk)
                    << "a chunk before the candidate is dropped: " << chunk;
            }
        }
    }
}

// The answer for the chunk of each candidate is the reference's, exactly
// (1 kept, 0 dropped), whichever way they were looked for, for the first
// candidate of every chunk of a batch: chunks that are silenced warnings,
// chunks that hold a pattern but no marker, chunks cut by the 999-byte edge
// with what was found running past it.
TEST(SuppressCandidate, TheAnswerForItsChunkIsTheReferences)
{
    std::mt19937 random(5);
    const std::vector<std::string> pieces = {"warning EDC0811", "warning EDC0999", "EDC0811", "error EDC0811", "Q",
                                             "somInitializeClass", "x", "\n", "warning EDC", "EDC08", std::string(300, 'y')};
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"SOM"}, {"EDC0811"}, {"Q", "EDC0999"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "EDC0811"}}) {
        fill_list(arguments);
        for (int round = 0; round < 600; ++round) {
            std::string text;
            while (text.size() < 2500)
                text += pieces[random() % pieces.size()];
            const look_for looking = round % 2 == 0 ? look_for::patterns : look_for::marker;
            start_candidate_search(looking);
            candidate_batch batch;
            find_candidates(text, batch);
            std::size_t chunk_start = 0;
            std::size_t next = 0;  // the first candidate not yet in a chunk gone by
            for (const std::string_view chunk : reference_chunks(text)) {
                const std::size_t chunk_end = chunk_start + chunk.size();
                while (next < batch.count && batch.matches[next].at < chunk_start)
                    ++next;
                if (next < batch.count && batch.matches[next].at < chunk_end) {
                    needle_match candidate = batch.matches[next];
                    candidate.at -= chunk_start;
                    const int kept = reference_filter(chunk, arguments).output == chunk ? 1 : 0;
                    ASSERT_EQ(candidate_is_kept(chunk, candidate, batch.is_marker), kept)
                        << (batch.is_marker ? "the marker" : "the patterns") << ", chunk \"" << chunk << "\"";
                }
                chunk_start = chunk_end;
            }
        }
    }
}

TEST(SuppressCandidate, NoneWithoutAList)
{
    start_run();
    start_candidate_search(look_for::cheaper);
    candidate_batch batch;
    find_candidates("warning EDC0811\n", batch);
    EXPECT_EQ(batch.count, 0U);
}

TEST(LineIsKept, FiftyNumbersAreAllFound)
{
    std::vector<std::string> arguments;
    for (int number = 800; number < 850; ++number)
        arguments.push_back("EDC0" + std::to_string(number));
    fill_list(arguments);
    for (int number = 790; number < 860; ++number) {
        const std::string chunk = "a.c : warning EDC0" + std::to_string(number) + ": x\n";
        EXPECT_EQ(line_is_kept(chunk), number >= 800 && number < 850 ? 0 : 1) << number;
    }
}

}  // namespace
