// The byte statistics of real compiler output that the search is tuned
// with, and what the search files derive from them: which positions a
// fingerprint or an anchor byte is likely to pass. The figures themselves
// are in byte_table.h, generated from counts of a corpus.
#ifndef DIAGFILTER_BYTE_STATS_H
#define DIAGFILTER_BYTE_STATS_H

#include "byte_table.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The share of compiler output's bytes that are `byte`.
double byte_share(unsigned char byte);

// The share of compiler output's positions that hold the `size` (1 to 3)
// bytes at `bytes`: the product of their shares, or, for a three-byte
// string that stands far more often than that, how often it stands.
double window_share(const char *bytes, std::size_t size);

namespace byte_tables {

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

inline constexpr std::array<double, 256> BYTE_SHARES = make_byte_shares();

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
                if ((lows >> low & 1) != 0) {
                    rows.low_half[high][lows] += BYTE_SHARES[high << 4 | low];
                    rows.high_half[high][lows] += BYTE_SHARES[high << 4 | (low + 8)];
                }
            }
        }
    }
    return rows;
}

inline constexpr nibble_rows NIBBLE_ROWS = make_nibble_rows();

}  // namespace byte_tables

// The summed shares of the bytes whose high nibble is one of the set bits
// of `highs` and whose low nibble is one of those of `lows`. Inline: the
// buckets of a set are formed with many of these.
inline double nibble_share(unsigned highs, unsigned lows)
{
    double share = 0;
    for (; highs != 0; highs &= highs - 1) {
        const auto high = static_cast<unsigned>(__builtin_ctz(highs));
        share += byte_tables::NIBBLE_ROWS.low_half[high][lows & 0xff] + byte_tables::NIBBLE_ROWS.high_half[high][lows >> 8 & 0xff];
    }
    return share;
}

#endif
