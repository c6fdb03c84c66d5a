// What the search derives from the byte table.
#include "byte_stats.h"

#include "byte_table.h"
#include "search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

// Estimates how often bytes and short windows occur, from constant tables, and picks a text's
// rarest byte. A window's estimate is the product of its bytes' shares, as if they were
// independent. A three-byte window found among the common trigrams takes its listed frequency
// instead, looked up through an index built at compile time.
double byte_share(unsigned char byte)
{
    return byte_tables::BYTE_SHARES[byte];
}

namespace {

// Where the common trigrams of each first byte begin in COMMON_TRIGRAMS, which
// is in byte order: those of byte b are [first[b], first[b + 1]).
struct trigram_index {
    std::uint16_t first[257];
};

constexpr trigram_index make_trigram_index()
{
    trigram_index index{};
    std::size_t at = 0;
    for (std::size_t byte = 0; byte <= 256; ++byte) {
        // `at` never moves back, so one pass fills the index; a byte that begins no trigram gets
        // an empty range.
        while (at < std::size(COMMON_TRIGRAMS) && (COMMON_TRIGRAMS[at].bytes >> 16) < byte)
            ++at;
        index.first[byte] = static_cast<std::uint16_t>(at);
    }
    return index;
}

constexpr trigram_index TRIGRAM_INDEX = make_trigram_index();
static_assert(std::size(COMMON_TRIGRAMS) < 65536, "the index counts in 16 bits");

}  // namespace

double window_share(const char *bytes, std::size_t size)
{
    double share = 1;
    std::uint32_t key = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        share *= byte_tables::BYTE_SHARES[byte];
        key = key << 8 | byte;
    }
    if (size != 3)
        return share;
    // For "abc" the key is 0x616263, and its top byte 0x61 selects the range.
    const std::size_t first = key >> 16;
    for (std::size_t at = TRIGRAM_INDEX.first[first]; at < TRIGRAM_INDEX.first[first + 1]; ++at) {
        if (COMMON_TRIGRAMS[at].bytes == key)
            return COMMON_TRIGRAMS[at].per_million / 1e6;
    }
    return share;
}

std::size_t rarest_byte(std::string_view text) noexcept
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Strictly less, so the earliest of equally rare bytes wins.
        if (BYTES_PER_MILLION[static_cast<unsigned char>(text[i])] < BYTES_PER_MILLION[static_cast<unsigned char>(text[best])])
            best = i;
    }
    return best;
}
