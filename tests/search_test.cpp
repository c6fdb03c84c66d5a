// Containment: the searches that every decision of the filter rests on.
#include "search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace std::string_literals;

namespace {

constexpr auto npos = std::string_view::npos;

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
    EXPECT_EQ(find_text(c.haystack, c.needle), c.expected);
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
    auto random_text = [&](std::size_t length) {
        std::string text(length, ' ');
        for (char &byte : text)
            byte = alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string haystack = random_text(random() % 80);
        std::string needle;
        if (round % 2 == 0 && !haystack.empty()) {  // a piece of the haystack, so it is found
            const std::size_t at = random() % haystack.size();
            needle = haystack.substr(at, 1 + random() % 12);
        } else {
            needle = random_text(random() % 5);
        }
        ASSERT_EQ(find_text(haystack, needle), std::string_view(haystack).find(needle))
            << "haystack size " << haystack.size() << ", needle size " << needle.size();
    }
}

// The test that find_pair_where() applies: here, that the position is
// followed by 'q', so that some pairs pass and some do not.
bool followed_by_q(const char *text, std::size_t size, std::size_t at)
{
    return at + 1 < size && text[at + 1] == 'q';
}

// Random texts, sets of every size and distances, including 0, checked
// against a plain search; lengths reach past both vector widths.
TEST(FindPairWhere, AgreesWithAPlainSearchOnRandomTexts)
{
    std::mt19937 random(7);
    auto letters = [&](std::size_t length, int range) {
        std::string text(length, ' ');
        for (char &byte : text)
            byte = static_cast<char>('a' + random() % range);
        return text;
    };
    for (int round = 0; round < 30000; ++round) {
        const std::string text = letters(random() % 100, 17);
        const std::string first = letters(1 + random() % BYTE_SET_MAX, 17);
        const std::string second = round % 4 == 0 ? first : letters(1 + random() % BYTE_SET_MAX, 17);
        const std::size_t distance = round % 4 == 0 ? 0 : random() % 9;
        std::size_t expected = npos;
        for (std::size_t at = 0; at + distance < text.size() && expected == npos; ++at) {
            if (first.find(text[at]) != npos && second.find(text[at + distance]) != npos
                && followed_by_q(text.data(), text.size(), at))
                expected = at;
        }
        ASSERT_EQ(find_pair_where(text, first, distance, second, followed_by_q), expected)
            << "text " << text << ", first " << first << ", distance " << distance << ", second " << second;
    }
}

}  // namespace
