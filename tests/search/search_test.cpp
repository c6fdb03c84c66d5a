// Containment: the searches that every decision of the filter rests on,
// each held against a naive search on the same haystack, for every kernel
// that the build holds.
#include "search.h"

#include "kernel_names.h"
#include "needle_set.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The first match in `haystack`, or one at NOT_FOUND.
needle_match first_match(const needle_set &set, std::string_view haystack)
{
    needle_match found{NOT_FOUND, 0, 0};
    find_first_matches(set, haystack, &found, 1);
    return found;
}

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

bool has_packed_search()
{
    return widest({"avx2", "ssse3", "neon"}) != "portable";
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
    EXPECT_STREQ(set_kernel(set), "anchors") << "more anchor bytes than a pair scan takes";
    EXPECT_TRUE(uses_anchor_search(set));
    // SOM's texts, on their one anchor byte: by pairs, where the CPU has a
    // pair scan.
    const std::string_view som[] = {"EDC0811", "EDC0805", "somInitializeClass"};
    prepare_needle_set(set, som, std::size(som));
    const std::string pairs = widest({"avx2", "sse2", "neon"});
    EXPECT_EQ(set_kernel(set), pairs == "portable" ? "anchors" : pairs + " pairs");
}

// ---- Haystacks that are views into larger buffers ----

// Where a search may be given its haystack: a view into a larger buffer,
// whose bytes just before and after the view would complete a needle; and
// a copy that is all of its own allocation, so that under AddressSanitizer
// a byte read outside it fails the test.
enum class storage { view_into_a_buffer, own_allocation };

// Runs `check` on `view` in both storages: the view with `before` and
// `after` around it, and an allocation of the view's bytes alone.
template <typename Check>
void in_both_storages(const std::string &before, const std::string &view, const std::string &after, Check check)
{
    const std::string buffer = before + view + after;
    check(std::string_view(buffer.data() + before.size(), view.size()), storage::view_into_a_buffer);
    const std::unique_ptr<char[]> alone(new char[view.size()]);
    std::copy(view.begin(), view.end(), alone.get());
    check(std::string_view(alone.get(), view.size()), storage::own_allocation);
}

const char *storage_name(storage where)
{
    return where == storage::view_into_a_buffer ? "a view into a larger buffer" : "its own allocation";
}

// Lengths around the kernels' windows, and around the length from which a
// haystack is scanned rather than searched with memchr.
std::vector<std::size_t> haystack_lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 70; ++length)
        lengths.push_back(length);
    for (const std::size_t length : {95, 96, 97, 128, 255, 256, 257, 270, 287, 288, 289, 300})
        lengths.push_back(length);
    return lengths;
}

// For every split of `needle` and every haystack length: the needle cut
// by the start of the haystack, its head before and its tail within, and
// cut by the end, its head within and its tail after, among `filler`;
// `check(haystack, where, what)` is given each.
template <typename Check>
void for_every_cut(const std::string &needle, char filler, Check check)
{
    for (std::size_t split = 1; split < needle.size(); ++split) {
        const std::string head = needle.substr(0, split);
        const std::string tail = needle.substr(split);
        for (const std::size_t length : haystack_lengths()) {
            if (length >= tail.size()) {
                const std::string view = tail + std::string(length - tail.size(), filler);
                in_both_storages(head, view, "", [&](std::string_view haystack, storage where) {
                    check(haystack, where, "cut by the start after " + std::to_string(split) + " bytes");
                });
            }
            if (length >= head.size()) {
                const std::string view = std::string(length - head.size(), filler) + head;
                in_both_storages("", view, tail, [&](std::string_view haystack, storage where) {
                    check(haystack, where, "cut by the end after " + std::to_string(split) + " bytes");
                });
            }
        }
    }
}

// ---- One needle ----

struct find_case {
    const char *name;
    std::string haystack;
    std::string needle;
    std::size_t expected;
};

class FindNeedle : public testing::TestWithParam<find_case> {};

TEST_P(FindNeedle, FindsTheFirstOccurrence)
{
    const find_case &c = GetParam();
    EXPECT_EQ(find_needle(c.haystack, c.needle), c.expected);
    // And given the anchor, as the searches for constants are.
    EXPECT_EQ(find_needle(c.haystack, c.needle, c.needle.empty() ? 0 : rarest_byte(c.needle)), c.expected);
}

const std::string LONG_TEXT(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, FindNeedle,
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
// around the 16-byte steps of the kernels. Every answer is checked against
// std::string_view::find.
TEST(FindNeedle, AgreesWithANaiveSearchOnRandomTexts)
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

// Haystacks long enough for the pair scan (from 256 bytes on, where memchr
// no longer takes over), with the needle at every place up to the very
// last start, among near misses of it: pieces of the needle, and the
// needle with its first, last or anchor byte changed. Each build of these
// tests takes another kernel, so every one the CPU offers, and the
// portable code, is held against the naive answer. Needles of rare bytes
// and of common ones give the pair scan few hits and many.
TEST(FindNeedle, FindsTheNeedleAtEveryPlaceOfLongHaystacks)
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

// Needles nearly as long as haystacks long enough to be scanned: a
// haystack with fewer starts than a kernel's window is searched with
// memchr, one with as many or more is scanned, and either way the needle is
// found at every place, and no byte outside an allocation is read.
TEST(FindNeedle, LongNeedlesInHaystacksJustLongEnoughToBeScanned)
{
    std::string text;
    for (std::size_t i = 0; text.size() < 300; ++i)
        text += "needle " + std::to_string(i) + " ";
    // The pair scan pairs the needle's rarest byte with its farther end: a
    // rare byte near the start pairs with the last byte, one near the end
    // with the first, and the scan then reads from the haystack's very
    // first byte.
    for (const bool rare_near_the_end : {false, true}) {
        for (const std::size_t length : {256, 257, 270, 287, 288, 289, 300}) {
            for (const std::size_t starts : {1, 2, 15, 16, 17, 31, 32, 33}) {
                std::string whole = text.substr(0, length - starts + 1);
                whole[rare_near_the_end ? whole.size() - 2 : 1] = 'Q';
                for (std::size_t at = 0; at < starts; ++at) {
                    const std::string haystack = std::string(at, '.') + whole + std::string(starts - 1 - at, '.');
                    const std::unique_ptr<char[]> alone(new char[haystack.size()]);
                    std::copy(haystack.begin(), haystack.end(), alone.get());
                    ASSERT_EQ(find_needle(std::string_view(alone.get(), haystack.size()), whole), at)
                        << "a needle of " << whole.size() << " at " << at << " of " << length;
                }
                const std::string near = whole.substr(0, whole.size() - 1) + "#";
                ASSERT_EQ(find_needle(std::string(starts - 1, '.') + near, whole), npos) << "a near miss of " << whole.size();
            }
        }
    }
}

// A needle is never found partly outside the haystack it was given, at
// any split and any length, whichever kernel searches: the bytes around a
// view that would complete it are not the haystack's, and no byte outside
// an allocation is read.
TEST(FindNeedle, NeverFindsANeedlePartlyOutsideTheHaystack)
{
    for (const std::string needle : {"warning EDC", "error EDC", "EDC0811", "Qz", "somInitializeClass",
                                     "a needle longer than the kernels' windows, of 48 bytes"}) {
        for_every_cut(needle, '.', [&](std::string_view haystack, storage where, const std::string &what) {
            ASSERT_EQ(find_needle(haystack, needle), haystack.find(needle))
                << "\"" << needle << "\" " << what << ", haystack of " << haystack.size() << " in " << storage_name(where);
        });
        // Whole at either end, it is found.
        for (const std::size_t length : haystack_lengths()) {
            if (length < needle.size())
                continue;
            const std::string filler(length - needle.size(), '.');
            in_both_storages(needle.substr(0, needle.size() - 1), needle + filler, needle.substr(1),
                             [&](std::string_view haystack, storage where) {
                                 ASSERT_EQ(find_needle(haystack, needle), 0U) << length << " in " << storage_name(where);
                             });
            in_both_storages(needle.substr(1), filler + needle, needle.substr(0, needle.size() - 1),
                             [&](std::string_view haystack, storage where) {
                                 ASSERT_EQ(find_needle(haystack, needle), filler.size())
                                     << length << " in " << storage_name(where);
                             });
        }
    }
}

// ---- Needle sets ----

// A needle set's answer, worked out naively: every start, in order, with
// the shortest needle that begins there.
struct naive_match {
    std::size_t at;
    std::size_t size;
};

std::vector<naive_match> naive_matches(std::string_view haystack, const std::vector<std::string> &needles)
{
    std::vector<naive_match> all;
    for (std::size_t at = 0; at < haystack.size() || (at == 0 && haystack.empty()); ++at) {
        std::size_t shortest = npos;
        for (const std::string &needle : needles) {
            if (needle.size() <= haystack.size() - at && haystack.compare(at, needle.size(), needle) == 0)
                shortest = std::min(shortest, needle.size());
        }
        if (shortest != npos) {
            all.push_back({at, shortest});
            if (shortest == 0)
                break;  // an empty needle begins everywhere; only 0 is given
        }
    }
    return all;
}

// How the set tests search: the way the set chose, and each of the two
// forced, so that each test holds the packed search and the anchor search
// alike against the naive answer, on every build.
enum class set_search { chosen, packed, anchors };
set_search searching = set_search::chosen;

const char *search_name(set_search way)
{
    return way == set_search::chosen ? "the search chosen" : way == set_search::packed ? "the packed search" : "the anchor search";
}

// Runs `check` with each way of searching.
void on_every_search(void (*check)())
{
    for (const set_search way : {set_search::chosen, set_search::packed, set_search::anchors}) {
        searching = way;
        SCOPED_TRACE(search_name(way));
        check();
        if (testing::Test::HasFatalFailure())
            break;
    }
    searching = set_search::chosen;
}

// The set of `needles`, prepared and searched as `searching` says; the
// needles must outlive its use.
needle_set &set_of(const std::vector<std::string> &needles)
{
    const std::vector<std::string_view> views(needles.begin(), needles.end());
    static needle_set set;  // large: not on the stack
    prepare_needle_set(set, views.data(), views.size());
    if (searching != set_search::chosen) {
        choose_anchor_search(set, searching == set_search::anchors);
        const bool by_anchors = searching == set_search::anchors || !has_packed_search();
        EXPECT_EQ(uses_anchor_search(set), by_anchors) << "the set is not searched the way asked for";
    }
    return set;
}

needle_match find_in_set(std::string_view haystack, const std::vector<std::string> &needles)
{
    return first_match(set_of(needles), haystack);
}

// Every answer of the set's searches on `haystack` against the naive one:
// the first match, whether any needle occurs, and the first `room` matches
// for every room from 1 to one more than there are (for rooms 1 and 64
// alone where not `all_rooms`). Each match names a needle that begins
// there.
void check_set(std::string_view haystack, const std::vector<std::string> &needles, bool all_rooms,
               const std::string &what)
{
    const needle_set &set = set_of(needles);
    const std::vector<naive_match> expected = naive_matches(haystack, needles);
    auto names_a_needle_there = [&](const needle_match &match) {
        return match.needle < needles.size() && needles[match.needle].size() == match.size
               && haystack.substr(match.at, match.size) == needles[match.needle];
    };
    const needle_match first = first_match(set, haystack);
    ASSERT_EQ(first.at, expected.empty() ? npos : expected[0].at) << what;
    if (!expected.empty()) {
        ASSERT_EQ(first.size, expected[0].size) << what;
        ASSERT_TRUE(names_a_needle_there(first)) << what << ": the first match names needle " << first.needle;
    }
    ASSERT_EQ(contains_any(set, haystack), !expected.empty()) << what;
    std::vector<std::size_t> rooms;
    if (all_rooms) {
        for (std::size_t room = 1; room <= expected.size() + 1; ++room)
            rooms.push_back(room);
    } else {
        rooms = {1, 64};
    }
    for (const std::size_t room : rooms) {
        std::vector<needle_match> found(room);
        // The stops add to what the caller counted, at most one for each
        // position.
        const std::size_t counted = 1000;
        std::size_t stops = counted;
        const std::size_t count = find_first_matches(set, haystack, found.data(), room, &stops);
        ASSERT_EQ(count, std::min(room, expected.size())) << what << ", room " << room;
        ASSERT_GE(stops, counted) << what << ", room " << room;
        ASSERT_LE(stops - counted, haystack.size()) << what << ", room " << room;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(found[i].at, expected[i].at) << what << ", room " << room << ", match " << i;
            ASSERT_EQ(found[i].size, expected[i].size) << what << ", room " << room << ", match " << i;
            ASSERT_TRUE(names_a_needle_there(found[i])) << what << ", room " << room << ", match " << i;
        }
    }
}

struct set_case {
    const char *name;
    std::string haystack;
    std::vector<std::string> needles;
    std::size_t at;
    std::size_t size;
};

class FindFirstMatch : public testing::TestWithParam<set_case> {};

TEST_P(FindFirstMatch, FindsTheFirstOccurrenceOfAnyNeedle)
{
    const set_case &c = GetParam();
    for (const set_search way : {set_search::chosen, set_search::packed, set_search::anchors}) {
        searching = way;
        const needle_match found = find_in_set(c.haystack, c.needles);
        EXPECT_EQ(found.at, c.at) << search_name(way);
        if (c.at != npos) {
            EXPECT_EQ(found.size, c.size) << search_name(way);
            ASSERT_LT(found.needle, c.needles.size());
            EXPECT_EQ(c.needles[found.needle], c.haystack.substr(c.at, c.size)) << "the index names another needle";
        }
        check_set(c.haystack, c.needles, true, search_name(way));
    }
    searching = set_search::chosen;
}

const std::string FIFTY_BYTES(50, '-');

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFirstMatch,
    testing::Values(
        set_case{"no_needles", "abc", {}, npos, 0},
        set_case{"empty_needle_is_everywhere", "abc", {"x", ""}, 0, 0},
        set_case{"empty_needle_in_empty_haystack", "", {""}, 0, 0},
        set_case{"nothing_in_empty_haystack", "", {"a"}, npos, 0},
        set_case{"earliest_start_wins_over_list_order", "xxEDC0805xxEDC0811", {"EDC0811", "EDC0805"}, 2, 7},
        set_case{"shortest_of_needles_at_one_start", "warning EDC0811", {"EDC0811", "EDC08", "EDC0811x"}, 8, 5},
        set_case{"needle_inside_another", "abcdef", {"abcdef", "cd"}, 0, 6},
        set_case{"part_found_first", "xxcdxxabcdef", {"abcdef", "cd"}, 2, 2},
        set_case{"repeated_needles", "__EDC0811", {"EDC0811", "EDC0811", "EDC0811"}, 2, 7},
        set_case{"one_byte_needle_at_the_end", FIFTY_BYTES + "Q", {"EDC0811", "Q"}, 50, 1},
        set_case{"two_byte_needle_at_the_end", FIFTY_BYTES + "Qz", {"EDC0811", "Qz"}, 50, 2},
        set_case{"cut_off_at_the_end", FIFTY_BYTES + "EDC081", {"EDC0811"}, npos, 0},
        set_case{"at_the_start", "EDC0811" + FIFTY_BYTES, {"somInitializeClass", "EDC0811"}, 0, 7},
        set_case{"longer_than_the_haystack", "EDC08", {"EDC0811"}, npos, 0},
        set_case{"late_fingerprint_early_start", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaZQJ" + FIFTY_BYTES + "bZQ",
                 {std::string(31, 'a') + "ZQJ", "bZQ"}, 0, 34},
        set_case{"nul_and_high_bytes", "ab\0\xff\x80" "cd"s, {"\0\xff"s, "\x80" "c"}, 2, 2},
        set_case{"case_matters", "WARNING EDC", {"warning"}, npos, 0},
        set_case{"newline_inside_a_needle", "a\nb", {"a\nb"}, 0, 3}),
    [](const testing::TestParamInfo<set_case> &info) { return std::string(info.param.name); });

// Random sets of every shape against haystacks that hold their needles,
// pieces of them and near misses, checked against the naive search with
// every room. Haystack lengths cross the 16- and 32-byte windows and their
// last positions; alphabets run from a few bytes (many near matches and
// shared fingerprints) to every byte value.
void agrees_for_random_sets()
{
    std::mt19937 random(20261222);
    const std::string alphabets[] = {"ab", "EDC0815", "EDC0815 warning\n", "abcdefghijklmnopqrstuvwxyz0123456789"};
    for (int round = 0; round < 4000; ++round) {
        const int kind = round % 5;
        auto random_byte = [&]() {
            return kind == 4 ? static_cast<char>(random() % 256) : alphabets[kind][random() % alphabets[kind].size()];
        };
        std::vector<std::string> needles(1 + random() % 50);
        for (std::string &needle : needles) {
            needle.resize(1 + random() % (random() % 4 == 0 ? 3 : 20));
            for (char &byte : needle)
                byte = random_byte();
        }
        if (round % 7 == 0)
            needles.push_back(needles[random() % needles.size()]);  // a repeat
        if (round % 11 == 0) {
            const std::string &whole = needles[random() % needles.size()];
            needles.push_back(whole.substr(random() % whole.size()));  // a part of another
        }
        std::string haystack;
        const std::size_t length = round % 3 == 0 ? random() % 80 : random() % 400;
        while (haystack.size() < length) {
            if (random() % 8 == 0) {
                std::string needle = needles[random() % needles.size()];
                if (random() % 2 == 0)
                    needle[random() % needle.size()] = random_byte();  // a near miss
                haystack += needle;
            } else {
                haystack += random_byte();
            }
        }
        check_set(haystack, needles, round % 4 == 0, "round " + std::to_string(round));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(FindFirstMatch, AgreesWithANaiveSearchForRandomSets)
{
    on_every_search(agrees_for_random_sets);
}

// Every haystack length around the kernels' windows, with a needle at each
// possible place: a fault in the last positions shows here.
void finds_needles_at_every_place()
{
    const std::vector<std::vector<std::string>> sets = {{"Q"}, {"Qz"}, {"QzJ"}, {"EDC0811", "Q"}, {"somInitializeClass", "Qz"}};
    for (const std::vector<std::string> &needles : sets) {
        for (std::size_t length = 0; length <= 100; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string haystack(length, '.');
                haystack.replace(at, std::min(needles.back().size(), length - at), needles.back().substr(0, length - at));
                const std::vector<naive_match> expected = naive_matches(haystack, needles);
                ASSERT_EQ(find_in_set(haystack, needles).at, expected.empty() ? npos : expected[0].at)
                    << "needle " << needles.back() << " at " << at << " of " << length;
            }
        }
    }
}

TEST(FindFirstMatch, FindsNeedlesAtEveryPlaceOfEveryLength)
{
    on_every_search(finds_needles_at_every_place);
}

// A needle with any one of its bytes changed is not the needle, whatever
// its length and wherever its fingerprint lies (at its rare bytes, placed
// at each position in turn): every byte is compared.
void compares_every_byte()
{
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t rare = 0; rare < length; ++rare) {
            std::string needle(length, 'e');
            needle.replace(rare, 3, std::string("QZJ").substr(0, length - rare));
            for (std::size_t changed = 0; changed < length; ++changed) {
                std::string near = needle;
                near[changed] = '#';
                const std::string haystack = "..." + near + "..." + near;
                ASSERT_EQ(find_in_set(haystack, {needle}).at, npos) << "needle " << needle << ", byte " << changed;
                ASSERT_EQ(find_in_set(haystack + needle, {needle, "never"}).at, haystack.size()) << "needle " << needle;
            }
        }
    }
}

TEST(FindFirstMatch, EveryByteOfANeedleIsCompared)
{
    on_every_search(compares_every_byte);
}

// The batch form on dense haystacks: random sets over a small alphabet,
// with needles of the set put in twenty times, for every room.
void gives_first_starts_in_order()
{
    std::mt19937 random(99);
    const std::string alphabet = "EDC0815 warning\n";
    auto random_text = [&](std::size_t length) { return ::random_text(random, alphabet, length); };
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> needles(1 + random() % 50);
        for (std::string &needle : needles)
            needle = random_text(1 + random() % (round % 3 == 0 ? 3 : 12));
        std::string haystack = random_text(random() % 600);
        for (int i = 0; i < 20 && !haystack.empty(); ++i) {
            const std::string &needle = needles[random() % needles.size()];
            haystack.replace(random() % haystack.size(), needle.size(), needle);
        }
        check_set(haystack, needles, true, "round " + std::to_string(round));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(FindFirstMatches, GivesTheFirstStartsInOrderForEveryRoom)
{
    on_every_search(gives_first_starts_in_order);
}

// Every shape a list can take, at every position of the list, not only
// last: an empty needle, a repeat of another, one of one byte, a prefix
// of another, one that another is a prefix of, and one inside another,
// each put in turn before every needle of a set and after the last; on
// haystacks that hold the special needle, the others, both or neither.
void every_list_shape_at_every_position()
{
    const std::vector<std::string> base = {"EDC0811", "EDC0805", "somInitializeClass", "Qz", "EDC3000"};
    const std::string specials[] = {"", "EDC0805", "Q", "EDC", "EDC0811x", "0811", "somInitializeClass"};
    const std::string long_filler(260, '.');
    const std::vector<std::string> haystacks = {
        "", "Q", "EDC", "a.c : warning EDC0811: x", "xx EDC08 Q EDC0805x", "somInitializeClass EDC", "EDC0811x EDC0811",
        "nothing of any needle here", "Qz" + long_filler + "EDC0811x", long_filler + "EDC", "EDC3000" + long_filler + "Q",
        long_filler + "0811" + long_filler};
    for (const std::string &special : specials) {
        for (std::size_t position = 0; position <= base.size(); ++position) {
            std::vector<std::string> needles = base;
            needles.insert(needles.begin() + static_cast<std::ptrdiff_t>(position), special);
            for (const std::string &haystack : haystacks) {
                check_set(haystack, needles, true,
                          "\"" + special + "\" at " + std::to_string(position) + " in \"" + haystack.substr(0, 40) + "\"");
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// What the search costs is counted in its stops: with one needle, each
// match it gives was a stop of its own, and a haystack of bytes that no
// needle holds costs none. The filter weighs its searches by these.
void counts_its_stops()
{
    const std::vector<std::vector<std::string>> sets = {{"EDC0811"}, {"Q"}, {"somInitializeClass"}, {"warning EDC"}};
    for (const std::vector<std::string> &needles : sets) {
        const needle_set &set = set_of(needles);
        std::string haystack(4096, '.');
        std::vector<needle_match> found(64);
        std::size_t stops = 7;
        ASSERT_EQ(find_first_matches(set, haystack, found.data(), found.size(), &stops), 0U);
        EXPECT_EQ(stops, 7U) << "\"" << needles[0] << "\" in a haystack of none of its bytes";
        for (std::size_t at = 100; at + 200 < haystack.size(); at += 100)
            haystack.replace(at, needles[0].size(), needles[0]);
        stops = 7;
        const std::size_t count = find_first_matches(set, haystack, found.data(), found.size(), &stops);
        ASSERT_EQ(count, 38U) << "\"" << needles[0] << "\"";
        EXPECT_GE(stops, 7 + count) << "\"" << needles[0] << "\"";
        EXPECT_LE(stops, 7 + haystack.size()) << "\"" << needles[0] << "\"";
    }
}

TEST(FindFirstMatches, CountsItsStops)
{
    on_every_search(counts_its_stops);
}

TEST(FindFirstMatch, EveryListShapeAtEveryPosition)
{
    on_every_search(every_list_shape_at_every_position);
}

// A needle of every length with one byte changed, at every place: each
// byte of a needle is compared, whichever words and anchors its set takes
// it by, alone and beside other needles, at the start, in the middle and
// at the end of a haystack.
void one_byte_changed_at_every_place()
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::string> texts;
    for (std::size_t length = 1; length <= 40; ++length) {
        // Its rarest bytes last or first, so that its fingerprint and its
        // words lie at either end.
        texts.push_back(letters.substr(0, length));
        texts.emplace_back(texts.back().rbegin(), texts.back().rend());
    }
    for (const std::string &needle : texts) {
        for (const std::vector<std::string> &needles :
             {std::vector<std::string>{needle}, std::vector<std::string>{"#%", needle, "warning EDC"}}) {
            for (std::size_t place = 0; place < needle.size(); ++place) {
                std::string changed = needle;
                changed[place] = '.';
                for (const std::string &haystack : {changed, "...." + changed + "....", "...." + changed}) {
                    check_set(haystack, needles, false,
                              "\"" + needle + "\" changed at " + std::to_string(place) + " in \"" + haystack + "\"");
                    if (testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
    }
}

TEST(FindFirstMatch, ANeedleWithOneByteChangedAtEveryPlaceIsNotFound)
{
    on_every_search(one_byte_changed_at_every_place);
}

// A match is never found partly outside the haystack it was given, at any
// split of any needle and any length, for sets of every kind of
// fingerprint and anchor (one byte, a few, long needles, fifty numbers,
// needles with no byte in common): the bytes around a view that would
// complete a needle are not the haystack's, and no byte outside an
// allocation is read.
void never_matches_outside_the_haystack()
{
    std::vector<std::string> fifty;
    for (int number = 800; number < 850; ++number)
        fifty.push_back("EDC0" + std::to_string(number));
    const std::vector<std::vector<std::string>> sets = {
        {"EDC0811", "EDC0805", "somInitializeClass"}, {"Qz"}, {"QzJ", "Q"}, fifty,
        {"warning EDC", "a needle longer than the kernels' windows, of 48 bytes"},
        // No byte in common: an anchor for each, more than memchr() is run for.
        {"Qz", "Jx", "Vk", "Wy", "Xj", "Zq", "Kv", "Yw", "#@"}};
    for (const std::vector<std::string> &needles : sets) {
        for (const std::string &needle : {needles.front(), needles.back()}) {
            for_every_cut(needle, '.', [&](std::string_view haystack, storage where, const std::string &what) {
                check_set(haystack, needles, false,
                          "\"" + needle + "\" " + what + ", haystack of " + std::to_string(haystack.size()) + " in "
                              + storage_name(where));
            });
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(FindFirstMatch, NeverMatchesANeedlePartlyOutsideTheHaystack)
{
    on_every_search(never_matches_outside_the_haystack);
}

// ---- The anchor search by pairs ----

// Sets that the pair scan takes where the CPU has one: one needle to eight,
// on one anchor byte or two, with the byte paired with the anchor after
// it, before it, beside it and farther than a vector away, one needle of one
// byte paired with itself.
const std::vector<std::vector<std::string>> &paired_sets()
{
    static const std::vector<std::vector<std::string>> sets = {
        {"Q"},
        {"Q."},
        {"Qabcdefgh"},
        {"abcdefghQ"},
        {"abQcdefghi"},
        {"Q" + std::string(70, 'a') + "z"},
        {"y" + std::string(70, 'b') + "Q"},
        {"EDC0811", "EDC0805", "somInitializeClass"},
        {"Qa", "bQ", "Q", "cQd", "eeeeeeeeeeeQ", "Qfffffffff", "gQggggggggggggh", "QQ"},
        {"Qab", "cdJ", "Qx", "yJ"},
    };
    return sets;
}

// Whether the set is searched by pairs on this build and CPU.
bool searched_by_pairs(const needle_set &set)
{
    return std::string(set_kernel(set)).find(" pairs") != npos;
}

// Each needle of each paired set at every place of every haystack length
// across two vectors and the farthest pair, among fillers that hold no
// needle byte, that hold a needle's anchor byte and its paired byte at
// their distance everywhere (a stop at every position, a needle nowhere),
// and that hold the anchor bytes alone: the answers are the naive ones, in
// a view and in an allocation of its own.
TEST(AnchorPairs, EveryNeedleAtEveryPlaceAmongNearMisses)
{
    searching = set_search::anchors;
    for (const std::vector<std::string> &needles : paired_sets()) {
        const needle_set &set = set_of(needles);
        const bool has_pair_scan = widest({"avx2", "sse2", "neon"}) != "portable";
        ASSERT_EQ(searched_by_pairs(set), has_pair_scan) << needles[0] << ": a set that a pair scan takes";
        std::size_t longest = 0;
        for (const std::string &needle : needles)
            longest = std::max(longest, needle.size());
        for (const std::string &needle : needles) {
            // The needle with its inner bytes changed: its two ends stand.
            std::string near = needle;
            for (std::size_t i = 1; i + 1 < near.size(); ++i)
                near[i] = '-';
            const std::string fillers[] = {".", near == needle ? "." : near, "QJ."};
            for (const std::string &filler : fillers) {
                for (std::size_t length = 0; length <= 2 * 32 + longest + 2; ++length) {
                    std::string plain;
                    while (plain.size() < length)
                        plain += filler;
                    plain.resize(length);
                    for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                        std::string haystack = plain;
                        haystack.replace(at, needle.size(), needle);
                        in_both_storages(filler, haystack, needle, [&](std::string_view view, storage where) {
                            check_set(view, needles, false,
                                      "\"" + needle + "\" at " + std::to_string(at) + " of " + std::to_string(length)
                                          + " among \"" + filler + "\" in " + storage_name(where));
                        });
                        if (testing::Test::HasFatalFailure())
                            return;
                    }
                    in_both_storages(filler, plain, needle, [&](std::string_view view, storage where) {
                        check_set(view, needles, false,
                                  "none of " + std::to_string(length) + " among \"" + filler + "\" in "
                                      + storage_name(where));
                    });
                }
            }
        }
    }
    searching = set_search::chosen;
}

// Where the vectors fall depends on where the haystack begins: each
// needle at every place, among near misses, in haystacks of three lengths
// (the needle's own, a little more, and past two of the widest vectors)
// that begin at every offset from an aligned address.
TEST(AnchorPairs, EveryNeedleFromEveryAlignment)
{
    searching = set_search::anchors;
    constexpr std::size_t ALIGNMENTS = 64;  // the widest vector
    for (const std::vector<std::string> &needles : paired_sets()) {
        for (const std::string &needle : needles) {
            std::string near = needle;
            for (std::size_t i = 1; i + 1 < near.size(); ++i)
                near[i] = '-';
            for (const std::size_t length : {needle.size(), needle.size() + 5, 2 * ALIGNMENTS + needle.size() + 9}) {
                std::string plain;
                while (plain.size() < length)
                    plain += near + ".";
                plain.resize(length);
                alignas(ALIGNMENTS) char buffer[2 * ALIGNMENTS + 256];
                ASSERT_LE(ALIGNMENTS + length, sizeof buffer);
                for (std::size_t offset = 0; offset < ALIGNMENTS; ++offset) {
                    for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                        std::string haystack = plain;
                        haystack.replace(at, needle.size(), needle);
                        std::fill(std::begin(buffer), std::end(buffer), '#');
                        std::copy(haystack.begin(), haystack.end(), buffer + offset);
                        check_set({buffer + offset, length}, needles, false,
                                  "\"" + needle + "\" at " + std::to_string(at) + " of " + std::to_string(length)
                                      + " from offset " + std::to_string(offset));
                        if (testing::Test::HasFatalFailure())
                            return;
                    }
                }
            }
        }
    }
    searching = set_search::chosen;
}

// Dense hits: random haystacks over the needles' own bytes, where pairs
// stand at most positions and needles at many, for every room.
TEST(AnchorPairs, AgreeWithANaiveSearchWhereHitsAreDense)
{
    searching = set_search::anchors;
    std::mt19937 random(40);
    for (const std::vector<std::string> &needles : paired_sets()) {
        std::string alphabet;
        for (const std::string &needle : needles)
            alphabet += needle;
        for (int round = 0; round < 60; ++round) {
            std::string haystack = random_text(random, alphabet, random() % 400);
            for (int i = 0; i < 6 && !haystack.empty(); ++i) {
                const std::string &needle = needles[random() % needles.size()];
                haystack.replace(random() % haystack.size(), needle.size(), needle);
            }
            check_set(haystack, needles, true, needles[0] + ", round " + std::to_string(round));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    searching = set_search::chosen;
}

// What a pair scan does not take is searched by a memchr for each anchor
// byte: more needles than it pairs, or more anchor bytes.
TEST(AnchorPairs, SetsBeyondThePairScanAreSearchedByMemchr)
{
    searching = set_search::anchors;
    std::vector<std::string> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back("Q" + std::to_string(i));
    const std::vector<std::vector<std::string>> beyond = {nine, {"Qa", "Jb", "Zc"}};
    for (const std::vector<std::string> &needles : beyond) {
        const needle_set &set = set_of(needles);
        EXPECT_STREQ(set_kernel(set), "anchors") << needles[0];
        std::string haystack(300, '.');
        haystack.replace(250, needles.back().size(), needles.back());
        check_set(haystack, needles, true, needles[0]);
    }
    searching = set_search::chosen;
}

// ---- The set's own limits: as many needles as a set holds, one set after another ----

// A set's needles, each in a heap block of exactly its size: no byte past
// a needle is its own, and under AddressSanitizer reading one fails.
struct exact_needles {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::string_view> views;

    explicit exact_needles(const std::vector<std::string> &needles)
    {
        for (const std::string &needle : needles) {
            blocks.push_back(std::make_unique<char[]>(needle.size() == 0 ? 1 : needle.size()));
            std::memcpy(blocks.back().get(), needle.data(), needle.size());
            views.emplace_back(blocks.back().get(), needle.size());
        }
    }
};

// Every answer of a prepared set on `haystack` against the naive one.
void check_prepared(needle_set &set, const std::vector<std::string> &needles, const std::string &haystack,
                    const std::string &what)
{
    const std::vector<naive_match> expected = naive_matches(haystack, needles);
    for (const set_search way : {set_search::chosen, set_search::packed, set_search::anchors}) {
        if (way != set_search::chosen)
            choose_anchor_search(set, way == set_search::anchors);
        const needle_match first = first_match(set, haystack);
        ASSERT_EQ(first.at, expected.empty() ? npos : expected[0].at) << what << ", " << search_name(way);
        ASSERT_EQ(contains_any(set, haystack), !expected.empty()) << what << ", " << search_name(way);
        std::vector<needle_match> found(NEEDLE_SET_MAX + 1);
        const std::size_t count = find_first_matches(set, haystack, found.data(), found.size());
        ASSERT_EQ(count, std::min(found.size(), expected.size())) << what << ", " << search_name(way);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(found[i].at, expected[i].at) << what << ", " << search_name(way) << ", match " << i;
            ASSERT_EQ(found[i].size, expected[i].size) << what << ", " << search_name(way) << ", match " << i;
        }
    }
}

// `count` random needles (a few of them repeats and of one or two bytes),
// and a haystack that holds each and near misses of each.
std::pair<std::vector<std::string>, std::string> random_set(std::mt19937 &random, std::size_t count,
                                                             std::string_view alphabet)
{
    std::vector<std::string> needles(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && random() % 9 == 0) {
            needles[i] = needles[random() % i];
            continue;
        }
        needles[i] = random_text(random, alphabet, 1 + random() % (random() % 3 == 0 ? 2 : 24));
    }
    std::string haystack;
    for (const std::string &needle : needles) {
        haystack += random_text(random, alphabet, random() % 12);
        std::string near = needle;
        near[random() % near.size()] ^= 1;
        haystack += random() % 2 == 0 ? needle : near;
    }
    return {needles, haystack};
}

// Sets of every size up to the most a set holds, 63 and 64 among them,
// whose needles lie in blocks of exactly their size, first needles of one
// and two bytes among them: the answers are the naive ones, and nothing
// outside a needle or the set is read.
TEST(NeedleSetLimits, EveryCountUpToTheMostASetHolds)
{
    std::mt19937 random(64);
    static needle_set set;
    for (const std::string_view alphabet : {std::string_view("EDC0815e"), std::string_view("abcdefghijklmnopqrstuvwxyz0123456789")}) {
        for (std::size_t count = 1; count <= NEEDLE_SET_MAX; ++count) {
            for (int round = 0; round < (count >= 60 ? 12 : 2); ++round) {
                auto [needles, haystack] = random_set(random, count, alphabet);
                if (round % 2 == 1)
                    needles[0] = needles[0].substr(0, 1 + random() % 2);  // a short first needle
                const exact_needles exact(needles);
                prepare_needle_set(set, exact.views.data(), exact.views.size());
                check_prepared(set, needles, haystack, std::to_string(count) + " needles, round " + std::to_string(round));
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// The needles {"e", "EDC0811"}, each in a block of exactly its size: a
// short first needle beside a longer one, whose fingerprints are chosen
// from windows of the short one's bytes.
TEST(NeedleSetLimits, AShortFirstNeedleInABlockOfItsSize)
{
    static needle_set set;
    for (const std::vector<std::string> &needles :
         {std::vector<std::string>{"e", "EDC0811"}, {"ab", "EDC0811"}, {"e", "EDC0811", "x"}, {"Q", "zz", "EDC0811EDC0805"}}) {
        const exact_needles exact(needles);
        prepare_needle_set(set, exact.views.data(), exact.views.size());
        check_prepared(set, needles, "a warning EDC0811 here, e and ab and x, zz, EDC0811EDC0805 Q", needles[0] + " set");
    }
}

// One set after another in the same room, the largest first and then
// smaller ones, and back up: nothing of an earlier set's preparation
// leaks into a later one's.
TEST(NeedleSetLimits, SetsOneAfterAnotherLargestFirst)
{
    std::mt19937 random(6463);
    static needle_set set;
    const std::size_t counts[] = {64, 63, 50, 17, 9, 3, 2, 1, 2, 9, 63, 64, 1, 64};
    for (int round = 0; round < 6; ++round) {
        for (const std::size_t count : counts) {
            auto [needles, haystack] = random_set(random, count, "EDC0815 warning");
            const exact_needles exact(needles);
            prepare_needle_set(set, exact.views.data(), exact.views.size());
            check_prepared(set, needles, haystack, std::to_string(count) + " needles after a larger set");
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The buckets that `bytes`, a fingerprint's, pass by the nibble tables.
unsigned buckets_passed(const needle_set &set, std::string_view bytes)
{
    unsigned passed = 0xff;
    for (std::size_t k = 0; k < set.fingerprint_size; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        passed &= set.low_nibbles[k][byte & 15] & set.high_nibbles[k][byte >> 4];
    }
    return passed;
}

// The tables of the packed search, for sets of every size: the needles
// of a set of the buckets made are those of each of its buckets, and its
// reach the farthest of theirs, for every set up to all eight; every
// needle with a whole fingerprint is in one bucket, which its fingerprint
// passes. A position that passes several buckets is looked up by the set
// of them, all eight too, which positions of random text seldom pass.
TEST(NeedleSetLimits, EveryBucketSetIsItsBucketsTogether)
{
    std::mt19937 random(255);
    static needle_set set;
    for (const std::size_t count : {1, 2, 7, 8, 9, 16, 17, 33, 63, 64}) {
        for (int round = 0; round < 4; ++round) {
            auto [needles, haystack] = random_set(random, count, round % 2 == 0 ? "EDC0815e" : "abcdefghijklmnopqrstuvwxyz");
            const exact_needles exact(needles);
            prepare_needle_set(set, exact.views.data(), exact.views.size());
            choose_anchor_search(set, false);
            const std::string what = std::to_string(count) + " needles, round " + std::to_string(round);
            // The buckets made, as the nibble tables name them: no position
            // looks up a set of buckets with another in it.
            unsigned made = 0;
            for (std::size_t k = 0; k < set.fingerprint_size; ++k) {
                for (std::size_t nibble = 0; nibble < 16; ++nibble)
                    made |= set.low_nibbles[k][nibble] & 0xffU;
            }
            for (unsigned buckets = 1; buckets < 256; ++buckets) {
                if ((buckets & ~made) != 0)
                    continue;
                std::uint64_t together = 0;
                std::uint8_t reach = 0;
                for (unsigned b = 0; b < BUCKET_COUNT; ++b) {
                    if ((buckets >> b & 1) != 0) {
                        together |= set.needles_of_buckets[1U << b];
                        reach = std::max(reach, set.bucket_reach[1U << b]);
                    }
                }
                ASSERT_EQ(set.needles_of_buckets[buckets], together) << what << ", buckets " << buckets;
                ASSERT_EQ(set.bucket_reach[buckets], reach) << what << ", buckets " << buckets;
            }
            for (std::size_t i = 0; i < needles.size(); ++i) {
                if (needles[i].size() < set.fingerprint_size)
                    continue;
                unsigned holders = 0;
                for (unsigned b = 0; b < BUCKET_COUNT; ++b)
                    holders |= ((made >> b & 1) & (set.needles_of_buckets[1U << b] >> i & 1)) << b;
                ASSERT_EQ(__builtin_popcount(holders), 1) << what << ", needle " << i;
                const std::string_view fingerprint = std::string_view(needles[i]).substr(set.fingerprint_at[i]);
                EXPECT_NE(buckets_passed(set, fingerprint) & holders, 0U) << what << ", needle " << i;
                EXPECT_LE(set.fingerprint_at[i], set.bucket_reach[holders]) << what << ", needle " << i;
            }
        }
    }
}

// Needles of one byte, a few of which are looked for first with memchr
// when only whether one occurs matters: from none to twice as many as
// that, beside none to several longer needles, in haystacks that hold
// each, or only the longer ones, or none.
TEST(NeedleSetLimits, OneByteNeedlesAroundWhatMemchrTakes)
{
    std::mt19937 random(4);
    static needle_set set;
    for (std::size_t ones = 0; ones <= 2 * sizeof set.single_bytes; ++ones) {
        for (std::size_t longer = 0; longer <= 5; ++longer) {
            if (ones + longer == 0)
                continue;
            std::vector<std::string> needles;
            for (std::size_t i = 0; i < ones; ++i)
                needles.emplace_back(1, static_cast<char>('A' + i));
            for (std::size_t i = 0; i < longer; ++i)
                needles.push_back("warning EDC08" + std::to_string(10 + i));
            std::shuffle(needles.begin(), needles.end(), random);
            const exact_needles exact(needles);
            prepare_needle_set(set, exact.views.data(), exact.views.size());
            const std::string what = std::to_string(ones) + " of one byte, " + std::to_string(longer) + " longer";
            for (const std::string &haystack : {std::string("abc warning EDC0812 def"), std::string("abc ") + needles.back() + " def",
                                                std::string("nothing here at all"), std::string("x") + needles.front()}) {
                check_prepared(set, needles, haystack, what + " in <" + haystack + ">");
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// A needle whose fingerprint lies farther into it than any other's (its
// rare bytes, 12 bytes in), at every place in the set: a match of it that
// begins before another's, with its fingerprint after the other's, is the
// first. The search may stop looking only once no fingerprint can lie that
// far after a match found. Which window is a fingerprint is the
// preparation's choice, which changes no answer: the answers alone are
// checked.
TEST(NeedleSetLimits, TheFarthestFingerprintAtEveryPlaceInTheSet)
{
    static needle_set set;
    const std::string far = "eeeeeeeeeeee~Q#";  // its rare bytes at its end
    const std::string near = "eee~";          // within it, its own rare byte near
    const std::string haystack = "eeee " + far + " eeee";
    for (std::size_t count = 2; count <= 6; ++count) {
        for (std::size_t place = 0; place < count; ++place) {
            std::vector<std::string> needles;
            for (std::size_t i = 0; i + 2 < count; ++i)
                needles.push_back("Z^" + std::to_string(i) + " of the others");  // rare bytes first
            needles.insert(needles.begin() + static_cast<std::ptrdiff_t>(std::min(place, needles.size())), near);
            needles.insert(needles.begin() + static_cast<std::ptrdiff_t>(place), far);
            const exact_needles exact(needles);
            prepare_needle_set(set, exact.views.data(), exact.views.size());
            choose_anchor_search(set, false);
            check_prepared(set, needles, haystack, "the far needle " + std::to_string(place) + " of " + std::to_string(count));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// As many needles as a set holds, every one with the same byte in it: the
// byte that every needle holds is looked for in each of them, and no
// further.
TEST(NeedleSetLimits, EveryNeedleOfAFullSetHoldsOneByte)
{
    std::mt19937 random(6464);
    static needle_set set;
    for (const char shared : {'~', 'e', '\0'}) {
        auto [needles, haystack] = random_set(random, NEEDLE_SET_MAX, "abcdefghijklmnop");
        for (std::string &needle : needles)
            needle.insert(random() % (needle.size() + 1), 1, shared);
        haystack += std::string(1, shared) + needles[random() % needles.size()];
        const exact_needles exact(needles);
        prepare_needle_set(set, exact.views.data(), exact.views.size());
        check_prepared(set, needles, haystack, "64 needles that all hold byte " + std::to_string(shared));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

// What calls before it left on the stack: preparing a set reads no table of
// its own before it has written it, so the answers are the same whatever
// the stack held.
[[gnu::noinline]] void fill_stack(unsigned char value)
{
    volatile unsigned char junk[std::size_t{1} << 16];
    for (volatile unsigned char &byte : junk)
        byte = value;
}

TEST(NeedleSetLimits, WhatTheStackHeldChangesNoAnswer)
{
    std::mt19937 random(0x5a);
    static needle_set set;
    for (const unsigned char value : {0x00, 0xff, 0xa5, 0x01}) {
        for (const std::size_t count : {1, 2, 5, 8, 9, 17, 40, 63, 64}) {
            auto [needles, haystack] = random_set(random, count, "EDC0815 warning");
            const exact_needles exact(needles);
            fill_stack(value);
            prepare_needle_set(set, exact.views.data(), exact.views.size());
            // The packed search's tables, made now if the set took its
            // anchors, on the same stack.
            fill_stack(value);
            choose_anchor_search(set, false);
            check_prepared(set, needles, haystack,
                           std::to_string(count) + " needles on a stack of " + std::to_string(value));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

}  // namespace
