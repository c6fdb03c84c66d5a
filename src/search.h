// Containment: whether, and where, a text occurs in another as contiguous,
// case-sensitive bytes. NUL is an ordinary byte. Every search in the
// program goes through here.
#ifndef DIAGFILTER_SEARCH_H
#define DIAGFILTER_SEARCH_H

#include <array>
#include <cstddef>
#include <string_view>

// Printable bytes from the rarest to the most common in compiler output.
// Bytes not listed (control bytes, bytes above 0x7f) count as rarest.
constexpr char BY_FREQUENCY[] = "ZQJXKVBYWGPFMUCDLHRSNIOATE~`^|\\{}[]@#$%&!?<>*+'"
                                "zqjxkvbywg9876543210=;,\"()-:_/.pfmhudclrsnioate\t\n ";

constexpr std::array<unsigned char, 256> make_byte_ranks()
{
    std::array<unsigned char, 256> ranks{};
    for (std::size_t i = 0; BY_FREQUENCY[i] != '\0'; ++i)
        ranks[static_cast<unsigned char>(BY_FREQUENCY[i])] = static_cast<unsigned char>(i + 1);
    return ranks;
}

constexpr std::array<unsigned char, 256> BYTE_RANKS = make_byte_ranks();

// The position in `text` (not empty) of the byte that is least common in
// compiler output. Searches anchor on it.
constexpr std::size_t rarest_byte(std::string_view text)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (BYTE_RANKS[static_cast<unsigned char>(text[i])] < BYTE_RANKS[static_cast<unsigned char>(text[best])])
            best = i;
    }
    return best;
}

// Where `needle` first occurs in `haystack`, or std::string_view::npos. An
// empty needle occurs at 0. `anchor` is rarest_byte(needle): searches for a
// constant compute it once.
std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t anchor);

inline std::size_t find_text(std::string_view haystack, std::string_view needle)
{
    return needle.empty() ? 0 : find_text(haystack, needle, rarest_byte(needle));
}

// The largest set that find_pair_where() takes.
constexpr std::size_t BYTE_SET_MAX = 8;

// A test of one position of a text, for find_pair_where().
using position_test = bool (*)(const char *text, std::size_t size, std::size_t at);

// The first position of `text` that holds a byte of `first` and, `distance`
// bytes further on, a byte of `second`, and that passes `test`; or
// std::string_view::npos. Each set holds 1 to BYTE_SET_MAX bytes; with a
// distance of 0 and the same set twice, this is a search for single bytes.
// Positions are tested in order.
std::size_t find_pair_where(std::string_view text, std::string_view first, std::size_t distance,
                            std::string_view second, position_test test);

#endif
