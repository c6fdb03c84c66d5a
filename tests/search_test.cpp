// Containment: the searches that every decision of the filter rests on.
#include "search.h"

#include "needle_set.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr auto npos = std::string_view::npos;

// ---- The kernels ----

// Whether `kernel` is one of those this build of the tests holds.
bool held(const std::string &kernel)
{
    const std::string kernels = " " DIAGFILTER_KERNELS_HELD " ";
    return kernels.find(" " + kernel + " ") != std::string::npos;
}

// Whether this CPU can run `kernel`.
bool cpu_runs(const std::string &kernel)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (kernel == "avx2")
        return __builtin_cpu_supports("avx2") != 0;
    if (kernel == "ssse3")
        return __builtin_cpu_supports("ssse3") != 0;
#endif
    return kernel == "sse2" || kernel == "neon";
}

// The widest of `kernels` that the build holds and the CPU runs.
std::string widest(const std::vector<std::string> &kernels)
{
    for (const std::string &kernel : kernels) {
        if (held(kernel) && cpu_runs(kernel))
            return kernel;
    }
    return "portable";
}

// Each build of these tests holds the kernels that it is told of, and its
// searches must take the widest of them that the CPU runs: else the tests
// that this build runs for a kernel would test another. A held kernel that
// the CPU cannot run is tested nowhere, and fails where every test must
// run.
TEST(Kernels, TheSearchesTakeTheWidestKernelOfTheBuild)
{
    for (const std::string kernel : {"sse2", "ssse3", "avx2", "neon"}) {
        if (held(kernel) && !cpu_runs(kernel) && missing_tool_fails())
            ADD_FAILURE() << "this CPU cannot run the " << kernel << " kernel, which goes untested";
    }
    EXPECT_EQ(needle_kernel(), widest({"avx2", "sse2", "neon"}));
    const std::string_view common[] = {"the", "and", "ing ", "error"};
    static needle_set set;  // large: not on the stack
    prepare_needle_set(set, common, std::size(common));
    choose_anchor_search(set, false);
    const std::string packed = widest({"avx2", "ssse3", "neon"});
    EXPECT_EQ(set_kernel(set), packed == "portable" ? "anchors" : packed) << "where there is no packed search, the anchor search";
    EXPECT_EQ(uses_anchor_search(set), packed == "portable");
    choose_anchor_search(set, true);
    EXPECT_STREQ(set_kernel(set), "anchors");
    EXPECT_TRUE(uses_anchor_search(set));
}

struct find_case {
    const char *name;
    std::string haystack;
    std::string needle;
    std::size_t expected;
};

class FindText : public testing::TestWithParam<find_case> {};

TEST_P(FindText, FindsTheFirstOccurrence)
{
    const find_case &c = GetParam();
    EXPECT_EQ(find_needle(c.haystack, c.needle), c.expected);
}

const std::string LONG_TEXT(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, FindText,
    testing::Values(
        find_case{"empty_needle_is_everywhere", "abc", "", 0},
        find_case{"empty_needle_in_empty_text", "", "", 0},
        find_case{"needle_longer_than_text", "warning", "warning EDC", npos},
        find_case{"whole_text", "warning EDC", "warning EDC", 0},
        find_case{"case_matters", "WARNING EDC0811", "warning EDC", npos},
        find_case{"no_word_boundaries", "xwarning EDCy", "warning EDC", 1},
        find_case{"first_of_two", "error EDC1 error EDC2", "error EDC", 0},
        find_case{"near_miss_then_match", "warning EDwarning EDC", "warning EDC", 10},
        find_case{"nul_is_ordinary_in_text", "ab\0warning EDC"s, "warning EDC", 3},
        find_case{"nul_is_ordinary_in_needle", "ab\0cd"s, "b\0c"s, 1},
        find_case{"nul_does_not_match_other_bytes", "ab\0cd"s, "b c", npos},
        find_case{"high_bytes", "\xc3\xa9t\xc3\xa9 EDC", "\xa9 E", 4},
        find_case{"single_byte", "abcabc", "c", 2},
        find_case{"at_the_very_end_of_a_long_text", LONG_TEXT + "EDC0811", "EDC0811", 100},
        find_case{"at_the_start_of_a_long_text", "EDC0811" + LONG_TEXT, "EDC0811", 0},
        find_case{"cut_off_at_the_end_of_a_long_text", LONG_TEXT + "EDC081", "EDC0811", npos},
        find_case{"across_a_16_byte_step", std::string(14, 'x') + "warning EDC" + LONG_TEXT, "warning EDC", 14}),
    [](const testing::TestParamInfo<find_case> &info) { return std::string(info.param.name); });

// Random texts over a small alphabet give many near matches, and lengths
// around the 16-byte steps of the vector search. Every answer is checked
// against std::string_view::find.
TEST(FindText, AgreesWithAPlainSearchOnRandomTexts)
{
    std::mt19937 random(20261222);
    const std::string alphabet = "EDCwarning \n\0\xff"s;
    auto random_text = [&](std::size_t length) { return ::random_text(random, alphabet, length); };
    for (int round = 0; round < 20000; ++round) {
        const std::string haystack = random_text(random() % 80);
        std::string needle;
        if (round % 2 == 0 && !haystack.empty()) {  // a piece of the haystack, so it is found
            const std::size_t at = random() % haystack.size();
            needle = haystack.substr(at, 1 + random() % 12);
        } else {
            needle = random_text(random() % 5);
        }
        ASSERT_EQ(find_needle(haystack, needle), std::string_view(haystack).find(needle))
            << "haystack size " << haystack.size() << ", needle size " << needle.size();
    }
}

// Haystacks long enough for the vector scans (from 256 bytes on, where
// memchr no longer takes over), with the needle at every place up to the
// very last start, among near misses of it: pieces of the needle, and the
// needle with its first, last or anchor byte changed. Each build of these
// tests takes another of the scans, so every one the CPU offers, and the
// plain search, is held against the plain answer. Needles of rare bytes and
// of common ones give the pair scan few candidates and many.
TEST(FindText, FindsTheNeedleAtEveryPlaceOfLongHaystacks)
{
    const std::vector<std::string> needles = {"EDC0811", "error EDC", "warning EDC", "Qz", "zQ", "somInitializeClass",
                                              "a\nb", "\xff\x80\xff", "include/", "test", "ing ", "re"};
    for (const std::string &needle : needles) {
        const std::size_t anchor = rarest_byte(needle);
        std::vector<std::string> misses = {needle.substr(1), needle.substr(0, needle.size() - 1)};
        for (const std::size_t changed : {std::size_t{0}, anchor, needle.size() - 1}) {
            misses.push_back(needle);
            misses.back()[changed] = '#';
        }
        for (const std::size_t length : {256, 257, 287, 300, 511, 1024}) {
            std::string background;
            for (std::size_t i = 0; background.size() < length; ++i)
                background += misses[i % misses.size()] + ' ';
            background.resize(length);
            ASSERT_EQ(find_needle(background, needle, anchor), std::string_view(background).find(needle)) << needle;
            for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                std::string haystack = background;
                haystack.replace(at, needle.size(), needle);
                ASSERT_EQ(find_needle(haystack, needle, anchor), std::string_view(haystack).find(needle))
                    << "needle \"" << needle << "\" at " << at << " of " << length;
            }
        }
    }
}

// The plain search for a set: at each start in turn, the shortest text that
// occurs there.
needle_match naive_find_any(std::string_view haystack, const std::vector<std::string> &texts)
{
    for (std::size_t at = 0; at <= haystack.size(); ++at) {
        std::size_t shortest = npos;
        for (const std::string &text : texts) {
            if (text.size() <= haystack.size() - at && haystack.compare(at, text.size(), text) == 0 && text.size() < shortest)
                shortest = text.size();
        }
        if (shortest != npos)
            return {at, shortest, 0};
    }
    return {npos, 0, 0};
}

// Every start at which a text begins, in order, with the shortest there.
std::vector<std::pair<std::size_t, std::size_t>> naive_find_all(std::string_view haystack, const std::vector<std::string> &texts)
{
    std::vector<std::pair<std::size_t, std::size_t>> all;
    for (std::size_t at = 0; at < haystack.size() || (at == 0 && haystack.empty()); ++at) {
        const needle_match found = naive_find_any(haystack.substr(at), texts);
        if (found.at == 0)
            all.emplace_back(at, found.size);
    }
    return all;
}

// A set whose anchor bytes are rare is searched by the plain search on
// every CPU. With `scan_forced`, the set tests take the path of their
// build's CPU all the same, so that each test holds both against the plain
// answer.
bool scan_forced = false;
constexpr bool BOTH_PATHS[] = {false, true};

// Runs `check` with each: the path the set's search chooses, and the CPU's
// scan.
void on_both_paths(void (*check)())
{
    for (const bool forced : BOTH_PATHS) {
        scan_forced = forced;
        SCOPED_TRACE(forced ? "the CPU's scan" : "the path chosen");
        check();
        if (testing::Test::HasFatalFailure())
            break;
    }
    scan_forced = false;
}

needle_set &set_of(const std::vector<std::string> &texts)
{
    std::vector<std::string_view> views(texts.begin(), texts.end());
    static needle_set set;  // large: not on the stack
    prepare_needle_set(set, views.data(), views.size());
    if (scan_forced)
        choose_anchor_search(set, false);
    return set;
}

needle_match find_in_set(std::string_view haystack, const std::vector<std::string> &texts)
{
    return find_first_match(set_of(texts), haystack);
}

struct set_case {
    const char *name;
    std::string haystack;
    std::vector<std::string> texts;
    std::size_t at;
    std::size_t size;
};

class FindAny : public testing::TestWithParam<set_case> {};

TEST_P(FindAny, FindsTheFirstOccurrenceOfAnyText)
{
    const set_case &c = GetParam();
    for (const bool forced : BOTH_PATHS) {
        scan_forced = forced;
        const needle_match found = find_in_set(c.haystack, c.texts);
        EXPECT_EQ(found.at, c.at) << (forced ? "the CPU's scan" : "the path chosen");
        if (c.at != npos) {
            EXPECT_EQ(found.size, c.size);
            ASSERT_LT(found.needle, c.texts.size());
            EXPECT_EQ(c.texts[found.needle], c.haystack.substr(c.at, c.size)) << "the index names another text";
        }
    }
    scan_forced = false;
}

const std::string FIFTY_BYTES(50, '-');

INSTANTIATE_TEST_SUITE_P(
    Cases, FindAny,
    testing::Values(
        set_case{"no_texts", "abc", {}, npos, 0},
        set_case{"empty_text_is_everywhere", "abc", {"x", ""}, 0, 0},
        set_case{"empty_text_in_empty_haystack", "", {""}, 0, 0},
        set_case{"nothing_in_empty_haystack", "", {"a"}, npos, 0},
        set_case{"earliest_start_wins_over_list_order", "xxEDC0805xxEDC0811", {"EDC0811", "EDC0805"}, 2, 7},
        set_case{"shortest_of_texts_at_one_start", "warning EDC0811", {"EDC0811", "EDC08", "EDC0811x"}, 8, 5},
        set_case{"text_inside_another", "abcdef", {"abcdef", "cd"}, 0, 6},
        set_case{"part_found_first", "xxcdxxabcdef", {"abcdef", "cd"}, 2, 2},
        set_case{"repeated_texts", "__EDC0811", {"EDC0811", "EDC0811", "EDC0811"}, 2, 7},
        set_case{"one_byte_text_at_the_end", FIFTY_BYTES + "Q", {"EDC0811", "Q"}, 50, 1},
        set_case{"two_byte_text_at_the_end", FIFTY_BYTES + "Qz", {"EDC0811", "Qz"}, 50, 2},
        set_case{"cut_off_at_the_end", FIFTY_BYTES + "EDC081", {"EDC0811"}, npos, 0},
        set_case{"at_the_start", "EDC0811" + FIFTY_BYTES, {"somInitializeClass", "EDC0811"}, 0, 7},
        set_case{"longer_than_the_haystack", "EDC08", {"EDC0811"}, npos, 0},
        set_case{"late_fingerprint_early_start", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaZQJ" + FIFTY_BYTES + "bZQ",
                 {std::string(31, 'a') + "ZQJ", "bZQ"}, 0, 34},
        set_case{"nul_and_high_bytes", "ab\0\xff\x80" "cd"s, {"\0\xff"s, "\x80" "c"}, 2, 2},
        set_case{"case_matters", "WARNING EDC", {"warning"}, npos, 0},
        set_case{"newline_inside_a_text", "a\nb", {"a\nb"}, 0, 3}),
    [](const testing::TestParamInfo<set_case> &info) { return std::string(info.param.name); });

// Random sets of every shape against haystacks that hold their texts,
// pieces of them and near misses, checked against the plain search.
// Haystack lengths cross the 16- and 32-byte windows and their last
// positions; alphabets run from a few bytes (many near matches and shared
// fingerprints) to every byte value.
void agrees_for_random_sets()
{
    std::mt19937 random(20261222);
    const std::string alphabets[] = {"ab", "EDC0815", "EDC0815 warning\n", "abcdefghijklmnopqrstuvwxyz0123456789"};
    for (int round = 0; round < 4000; ++round) {
        const int kind = round % 5;
        auto random_byte = [&]() {
            return kind == 4 ? static_cast<char>(random() % 256) : alphabets[kind][random() % alphabets[kind].size()];
        };
        std::vector<std::string> texts(1 + random() % 50);
        for (std::string &text : texts) {
            text.resize(1 + random() % (random() % 4 == 0 ? 3 : 20));
            for (char &byte : text)
                byte = random_byte();
        }
        if (round % 7 == 0)
            texts.push_back(texts[random() % texts.size()]);  // a repeat
        if (round % 11 == 0) {
            const std::string &whole = texts[random() % texts.size()];
            texts.push_back(whole.substr(random() % whole.size()));  // a part of another
        }
        std::string haystack;
        const std::size_t length = round % 3 == 0 ? random() % 80 : random() % 400;
        while (haystack.size() < length) {
            if (random() % 8 == 0) {
                std::string text = texts[random() % texts.size()];
                if (random() % 2 == 0)
                    text[random() % text.size()] = random_byte();  // a near miss
                haystack += text;
            } else {
                haystack += random_byte();
            }
        }
        const needle_match expected = naive_find_any(haystack, texts);
        const needle_match found = find_in_set(haystack, texts);
        ASSERT_EQ(found.at, expected.at) << "round " << round << ", haystack size " << haystack.size();
        ASSERT_EQ(contains_any(set_of(texts), haystack), expected.at != npos) << "round " << round;
        if (expected.at != npos) {
            ASSERT_EQ(found.size, expected.size) << "round " << round;
            ASSERT_LT(found.needle, texts.size());
            ASSERT_EQ(texts[found.needle], haystack.substr(found.at, found.size)) << "round " << round;
        }
    }
}

TEST(FindAny, AgreesWithAPlainSearchForRandomSets)
{
    on_both_paths(agrees_for_random_sets);
}

// Every haystack length around the vector windows, with a text at each
// possible place: a fault in the last positions shows here.
void finds_texts_at_every_place()
{
    const std::vector<std::vector<std::string>> sets = {{"Q"}, {"Qz"}, {"QzJ"}, {"EDC0811", "Q"}, {"somInitializeClass", "Qz"}};
    for (const std::vector<std::string> &texts : sets) {
        for (std::size_t length = 0; length <= 100; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string haystack(length, '.');
                haystack.replace(at, std::min(texts.back().size(), length - at), texts.back().substr(0, length - at));
                const needle_match expected = naive_find_any(haystack, texts);
                ASSERT_EQ(find_in_set(haystack, texts).at, expected.at)
                    << "text " << texts.back() << " at " << at << " of " << length;
            }
        }
    }
}

TEST(FindAny, FindsTextsAtEveryPlaceOfEveryLength)
{
    on_both_paths(finds_texts_at_every_place);
}

// A text with any one of its bytes changed is not the text, whatever its
// length and wherever its fingerprint lies (at its rare bytes, placed at
// each position in turn): every byte is compared.
void compares_every_byte()
{
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t rare = 0; rare < length; ++rare) {
            std::string text(length, 'e');
            text.replace(rare, 3, std::string("QZJ").substr(0, length - rare));
            for (std::size_t changed = 0; changed < length; ++changed) {
                std::string near = text;
                near[changed] = '#';
                const std::string haystack = "..." + near + "..." + near;
                ASSERT_EQ(find_in_set(haystack, {text}).at, npos) << "text " << text << ", byte " << changed;
                ASSERT_EQ(find_in_set(haystack + text, {text, "never"}).at, haystack.size()) << "text " << text;
            }
        }
    }
}

TEST(FindAny, EveryByteOfATextIsCompared)
{
    on_both_paths(compares_every_byte);
}

// The batch form: the first `room` starts, for rooms from one to more than
// there are, on the same random sets as above.
void gives_first_starts_in_order()
{
    std::mt19937 random(99);
    const std::string alphabet = "EDC0815 warning\n";
    auto random_text = [&](std::size_t length) { return ::random_text(random, alphabet, length); };
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> texts(1 + random() % 50);
        for (std::string &text : texts)
            text = random_text(1 + random() % (round % 3 == 0 ? 3 : 12));
        std::string haystack = random_text(random() % 600);
        for (int i = 0; i < 20 && !haystack.empty(); ++i) {
            const std::string &text = texts[random() % texts.size()];
            haystack.replace(random() % haystack.size(), text.size(), text);
        }
        const auto expected = naive_find_all(haystack, texts);
        const needle_set &set = set_of(texts);
        for (const std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
            std::vector<needle_match> found(room);
            const std::size_t count = find_first_matches(set, haystack, found.data(), room);
            ASSERT_EQ(count, std::min(room, expected.size())) << "round " << round << ", room " << room;
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(found[i].at, expected[i].first) << "round " << round << ", room " << room << ", match " << i;
                ASSERT_EQ(found[i].size, expected[i].second) << "round " << round << ", room " << room << ", match " << i;
                ASSERT_EQ(texts[found[i].needle], haystack.substr(found[i].at, found[i].size));
            }
        }
    }
}

TEST(FindAll, GivesTheFirstStartsInOrderForAnyRoom)
{
    on_both_paths(gives_first_starts_in_order);
}

}  // namespace
