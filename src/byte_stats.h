// The byte statistics of real compiler output that the search is tuned
// with, and what the search files derive from them: which positions a
// fingerprint or an anchor byte is likely to pass. The figures themselves
// are in byte_table.h, generated from counts of a corpus.
#ifndef DIAGFILTER_BYTE_STATS_H
#define DIAGFILTER_BYTE_STATS_H

#include <cstddef>

// The share of compiler output's bytes that are `byte`.
double byte_share(unsigned char byte);

// The share of compiler output's positions that hold the `size` (1 to 3)
// bytes at `bytes`: the product of their shares, or, for a three-byte
// string that stands far more often than that, how often it stands.
double window_share(const char *bytes, std::size_t size);

// The summed shares of the bytes whose high nibble is one of the set bits
// of `highs` and whose low nibble is one of those of `lows`.
double nibble_share(unsigned highs, unsigned lows);

#endif
