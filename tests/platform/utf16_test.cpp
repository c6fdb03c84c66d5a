// The UTF-8 and UTF-16 that Windows names and arguments go through: every
// code point both ways, lone surrogates kept, every malformed UTF-8 form
// refused, and no unit or byte written past the room given. Run on every
// host, since the conversion is plain code.
#include "utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using units = std::basic_string<utf16_unit>;

units of(std::initializer_list<unsigned> values)
{
    units text;
    for (const unsigned value : values)
        text += static_cast<utf16_unit>(value);
    return text;
}

// Converts with room for exactly what it needs, checking that nothing
// past the null is touched.
std::string to_utf8(const units &text)
{
    std::vector<char> out(4 * text.size() + 8, '#');
    const std::size_t size = utf8_from_utf16(text.data(), text.size(), out.data(), out.size() - 4);
    EXPECT_NE(size, NOT_CONVERTED);
    if (size == NOT_CONVERTED)
        return "(not converted)";
    EXPECT_EQ(out[size], '\0');
    EXPECT_EQ(std::string(out.end() - 4, out.end()), "####");
    return std::string(out.data(), size);
}

// NOT_CONVERTED comes back as the text "(not converted)".
units to_utf16(const std::string &text, bool *converted = nullptr)
{
    std::vector<utf16_unit> out(text.size() + 8, utf16_unit{'#'});
    const std::size_t count = utf16_from_utf8(text.data(), text.size(), out.data(), out.size() - 4);
    if (converted != nullptr)
        *converted = count != NOT_CONVERTED;
    if (count == NOT_CONVERTED)
        return units{};
    EXPECT_EQ(out[count], utf16_unit{0});
    for (std::size_t i = out.size() - 4; i < out.size(); ++i)
        EXPECT_EQ(out[i], utf16_unit{'#'});
    return units(out.data(), count);
}

// The UTF-16 of `value`: a code point, or a surrogate alone.
units encoded(std::uint32_t value)
{
    if (value < 0x10000)
        return of({value});
    return of({0xD800 + ((value - 0x10000) >> 10), 0xDC00 + ((value - 0x10000) & 0x3FF)});
}

struct known_form {
    const char *name;
    units utf16;
    std::string utf8;
};

class KnownForm : public testing::TestWithParam<known_form> {};

TEST_P(KnownForm, IsTheSameBothWays)
{
    const known_form &form = GetParam();
    EXPECT_EQ(to_utf8(form.utf16), form.utf8);
    bool converted = false;
    EXPECT_EQ(to_utf16(form.utf8, &converted), form.utf16);
    EXPECT_TRUE(converted);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KnownForm,
    testing::Values(known_form{"empty", {}, ""}, known_form{"ascii", of({'a', 'Z', '0'}), "aZ0"},
                    known_form{"nul", of({0}), std::string(1, '\0')},
                    known_form{"last_of_one_byte", of({0x7F}), "\x7F"},
                    known_form{"first_of_two_bytes", of({0x80}), "\xC2\x80"},
                    known_form{"e_acute", of({0xE9}), "\xC3\xA9"},
                    known_form{"cyrillic", of({0x436, 0x443}), "\xD0\xB6\xD1\x83"},
                    known_form{"last_of_two_bytes", of({0x7FF}), "\xDF\xBF"},
                    known_form{"first_of_three_bytes", of({0x800}), "\xE0\xA0\x80"},
                    known_form{"cjk", of({0x65E5, 0x672C}), "\xE6\x97\xA5\xE6\x9C\xAC"},
                    known_form{"last_below_surrogates", of({0xD7FF}), "\xED\x9F\xBF"},
                    known_form{"first_above_surrogates", of({0xE000}), "\xEE\x80\x80"},
                    known_form{"last_of_three_bytes", of({0xFFFF}), "\xEF\xBF\xBF"},
                    known_form{"first_of_four_bytes", of({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},
                    known_form{"astral", of({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
                    known_form{"last_code_point", of({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
                    known_form{"high_surrogate_alone", of({0xD800}), "\xED\xA0\x80"},
                    known_form{"low_surrogate_alone", of({0xDC00}), "\xED\xB0\x80"},
                    known_form{"high_surrogate_at_the_end", of({'a', 0xDBFF}), "a\xED\xAF\xBF"},
                    known_form{"high_surrogate_before_a_letter", of({0xD800, 'a'}), "\xED\xA0\x80" "a"},
                    known_form{"two_high_surrogates", of({0xD800, 0xD800}), "\xED\xA0\x80\xED\xA0\x80"},
                    known_form{"low_before_high", of({0xDC00, 0xD800}), "\xED\xB0\x80\xED\xA0\x80"},
                    known_form{"high_before_past_the_surrogates", of({0xD800, 0xE000}),
                               "\xED\xA0\x80\xEE\x80\x80"},
                    known_form{"high_before_the_last_unit", of({0xDBFF, 0xFFFF}), "\xED\xAF\xBF\xEF\xBF\xBF"},
                    known_form{"two_low_surrogates", of({0xDC00, 0xDFFF}), "\xED\xB0\x80\xED\xBF\xBF"},
                    known_form{"past_the_surrogates_before_a_low_one", of({0xE000, 0xDC00}),
                               "\xEE\x80\x80\xED\xB0\x80"},
                    known_form{"below_the_surrogates_before_a_low_one", of({0xD7FF, 0xDC00}),
                               "\xED\x9F\xBF\xED\xB0\x80"},
                    known_form{"pair_after_a_lone_high",
                               of({0xD800, 0xD83D, 0xDE00}), "\xED\xA0\x80\xF0\x9F\x98\x80"}),
    [](const testing::TestParamInfo<known_form> &info) { return std::string(info.param.name); });

// Every code point and every surrogate alone, one after another in one
// text: UTF-8 of the lengths that each range takes, and back again.
TEST(EveryCodePoint, GoesToUtf8AndBackUnchanged)
{
    units all;
    std::size_t expected_bytes = 0;
    for (std::uint32_t value = 0; value <= 0x10FFFF; ++value) {
        // A high surrogate alone followed by a low one alone would be a pair.
        if (value >= 0xDC00 && value < 0xE000)
            all += of({'.'}), expected_bytes += 1;
        all += encoded(value);
        expected_bytes += value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    }
    const std::string utf8 = to_utf8(all);
    EXPECT_EQ(utf8.size(), expected_bytes);
    bool converted = false;
    EXPECT_TRUE(to_utf16(utf8, &converted) == all);
    EXPECT_TRUE(converted);
}

struct malformed {
    const char *name;
    std::string bytes;
};

class Malformed : public testing::TestWithParam<malformed> {};

// Anywhere in a text: alone, after a character, before one.
TEST_P(Malformed, IsNotConvertedWhereverItStands)
{
    const std::string &bytes = GetParam().bytes;
    for (const std::string &text : {bytes, "ok" + bytes, bytes + "ok", "\xC3\xA9" + bytes + "\xE6\x97\xA5"}) {
        bool converted = true;
        to_utf16(text, &converted);
        EXPECT_FALSE(converted) << testing::PrintToString(text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Malformed,
    testing::Values(malformed{"continuation_alone", "\x80"}, malformed{"last_continuation_alone", "\xBF"},
                    malformed{"two_bytes_cut_short", "\xC3"}, malformed{"three_bytes_cut_short", "\xE6\x97"},
                    malformed{"four_bytes_cut_short", "\xF0\x9F\x98"},
                    malformed{"a_letter_for_a_continuation", "\xC3" "A"},
                    malformed{"a_lead_for_a_continuation", "\xE6\xC3\xA9"},
                    malformed{"overlong_nul", "\xC0\x80"}, malformed{"overlong_of_two", "\xC1\xBF"},
                    malformed{"overlong_of_three", "\xE0\x9F\xBF"},
                    malformed{"overlong_of_four", "\xF0\x8F\xBF\xBF"},
                    malformed{"past_the_last_code_point", "\xF4\x90\x80\x80"},
                    malformed{"lead_of_five", "\xF8\x88\x80\x80\x80"}, malformed{"byte_ff", "\xFF"},
                    malformed{"byte_fe", "\xFE"}),
    [](const testing::TestParamInfo<malformed> &info) { return std::string(info.param.name); });

// At every room from none to more than enough: converted exactly where the
// text and its null fit, and nothing written past the room either way.
TEST(Room, IsTheTextAndItsNullAndNeverExceeded)
{
    const units wide = of({'a', 0xE9, 0x65E5, 0xD83D, 0xDE00, 0xD800, 'z'});
    const std::string utf8 = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xED\xA0\x80z";
    for (std::size_t room = 0; room <= utf8.size() + 2; ++room) {
        std::vector<char> out(room + 4, '#');
        const std::size_t size = utf8_from_utf16(wide.data(), wide.size(), out.data(), room);
        if (room > utf8.size()) {
            EXPECT_EQ(size, utf8.size()) << room;
            EXPECT_EQ(std::string(out.data(), utf8.size() + 1), utf8 + '\0') << room;
        } else {
            EXPECT_EQ(size, NOT_CONVERTED) << room;
        }
        EXPECT_EQ(std::string(out.end() - 4, out.end()), "####") << room;
    }
    for (std::size_t room = 0; room <= wide.size() + 2; ++room) {
        std::vector<utf16_unit> out(room + 4, utf16_unit{'#'});
        const std::size_t count = utf16_from_utf8(utf8.data(), utf8.size(), out.data(), room);
        if (room > wide.size()) {
            EXPECT_EQ(count, wide.size()) << room;
            EXPECT_TRUE(units(out.data(), wide.size()) == wide) << room;
            EXPECT_EQ(out[wide.size()], utf16_unit{0}) << room;
        } else {
            EXPECT_EQ(count, NOT_CONVERTED) << room;
        }
        for (std::size_t i = room; i < out.size(); ++i)
            EXPECT_EQ(out[i], utf16_unit{'#'}) << room;
    }
}

// Nothing is read past the count given: a pair that the count cuts is
// its high half alone, and an empty text is its null alone.
TEST(Room, IsTheCountGivenAndNoMore)
{
    const units pair = of({0xD83D, 0xDE00});
    char out[8];
    EXPECT_EQ(utf8_from_utf16(pair.data(), 1, out, sizeof out), 3U);
    EXPECT_EQ(std::string(out), "\xED\xA0\xBD");
    const std::string utf8 = "ab";
    utf16_unit units_out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(utf16_from_utf8(utf8.data(), 1, units_out, 4), 1U);
    EXPECT_EQ(units_out[1], utf16_unit{0});
    for (std::size_t room = 0; room < 3; ++room) {
        char bytes[3] = {'#', '#', '#'};
        utf16_unit wide[3] = {'#', '#', '#'};
        const std::size_t to_bytes = utf8_from_utf16(pair.data(), 0, bytes, room);
        const std::size_t to_units = utf16_from_utf8("", 0, wide, room);
        if (room == 0) {
            EXPECT_EQ(to_bytes, NOT_CONVERTED);
            EXPECT_EQ(to_units, NOT_CONVERTED);
            EXPECT_EQ(bytes[0], '#');
            EXPECT_EQ(wide[0], utf16_unit{'#'});
        } else {
            EXPECT_EQ(to_bytes, 0U) << room;
            EXPECT_EQ(to_units, 0U) << room;
            EXPECT_EQ(bytes[0], '\0') << room;
            EXPECT_EQ(wide[0], utf16_unit{0}) << room;
            EXPECT_EQ(bytes[1], '#') << room;
            EXPECT_EQ(wide[1], utf16_unit{'#'}) << room;
        }
    }
}

// A pair is one character: it fits whole or not at all.
TEST(Room, TakesAPairWholeOrNotAtAll)
{
    const std::string utf8 = "\xF0\x9F\x98\x80";
    utf16_unit out[3] = {'#', '#', '#'};
    EXPECT_EQ(utf16_from_utf8(utf8.data(), utf8.size(), out, 2), NOT_CONVERTED);
    EXPECT_EQ(out[1], utf16_unit{'#'});
    EXPECT_EQ(utf16_from_utf8(utf8.data(), utf8.size(), out, 3), 2U);
}

}  // namespace
