// What the search derives from the byte table.
#include "byte_stats.h"

#include "byte_table.h"
#include "search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace {

// Turns the raw byte counts into shares at compile time, so that at run time a byte or nibble
// query is a few table reads. One table holds each byte's share; a second, built from it, holds
// presummed shares for sets of nibbles. Windows multiply single shares unless a three-byte string
// has its own measured figure.
constexpr double total_per_million()
{
    double total = 0;
    for (const std::uint32_t count : BYTES_PER_MILLION)
        total += count;  // cppcheck-suppress useStlAlgorithm ; constexpr in C++17
    return total;
}

constexpr std::array<double, 256> make_byte_shares()
{
    std::array<double, 256> shares{};
    for (std::size_t byte = 0; byte < 256; ++byte)
        shares[byte] = BYTES_PER_MILLION[byte] / total_per_million();
    return shares;
}

constexpr std::array<double, 256> BYTE_SHARES = make_byte_shares();

// For each high nibble, the summed shares of its bytes for every set of low
// nibbles, in two halves of eight: nibble_share() is then two lookups per
// high nibble.
struct nibble_rows {
    double low_half[16][256];
    double high_half[16][256];
};

constexpr nibble_rows make_nibble_rows()
{
    nibble_rows rows{};
    for (unsigned high = 0; high < 16; ++high) {
        for (unsigned lows = 0; lows < 256; ++lows) {
            for (unsigned low = 0; low < 8; ++low) {
                // One mask serves both halves: with high 4 and lows 0x06, low_half sums bytes 0x41
                // and 0x42, high_half 0x49 and 0x4A.
                if ((lows >> low & 1) != 0) {
                    rows.low_half[high][lows] += BYTE_SHARES[high << 4 | low];
                    rows.high_half[high][lows] += BYTE_SHARES[high << 4 | (low + 8)];
                }
            }
        }
    }
    return rows;
}

constexpr nibble_rows NIBBLE_ROWS = make_nibble_rows();

}  // namespace

double byte_share(unsigned char byte)
{
    return BYTE_SHARES[byte];
}

double window_share(const char *bytes, std::size_t size)
{
    double share = 1;
    std::uint32_t key = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        share *= BYTE_SHARES[byte];
        // First byte highest, so "abc" gives 0x616263; the binary search needs COMMON_TRIGRAMS in
        // ascending order of such keys.
        key = key << 8 | byte;
    }
    if (size != 3)
        return share;
    const common_trigram *const common = std::lower_bound(
        std::begin(COMMON_TRIGRAMS), std::end(COMMON_TRIGRAMS), key,
        [](const common_trigram &trigram, std::uint32_t bytes_of) { return trigram.bytes < bytes_of; });
    if (common != std::end(COMMON_TRIGRAMS) && common->bytes == key)
        return common->per_million / 1e6;
    return share;
}

double nibble_share(unsigned highs, unsigned lows)
{
    double share = 0;
    // Clears the lowest set bit each round: 0x50 visits nibbles 4 and 6. Bits above 15 would index
    // past the rows.
    for (; highs != 0; highs &= highs - 1) {
        const auto high = static_cast<unsigned>(__builtin_ctz(highs));
        share += NIBBLE_ROWS.low_half[high][lows & 0xff] + NIBBLE_ROWS.high_half[high][lows >> 8 & 0xff];
    }
    return share;
}

// Ties go to the earliest position; empty text also gives 0, which is then no valid index.
std::size_t rarest_byte(std::string_view text)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (BYTES_PER_MILLION[static_cast<unsigned char>(text[i])] < BYTES_PER_MILLION[static_cast<unsigned char>(text[best])])
            best = i;
    }
    return best;
}
