// The SSSE3 kernel: the packed search with SSSE3's byte shuffle. Built
// with -mssse3; the dispatcher takes it only after asking the CPU.
#include "kernels.h"

#if !defined(__SSSE3__)
#error "the SSSE3 kernel is built with -mssse3 (cmake/kernels.cmake)"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tmmintrin.h>

namespace ssse3 {

constexpr std::size_t VECTOR_BYTES = 16;
// One mask bit per byte, as movemask yields them.
constexpr std::size_t LANE_BITS = 1;
using vector_t = __m128i;
using mask_t = std::uint32_t;

// Any alignment will do, but all 16 bytes must be readable.
inline vector_t load_vector(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline vector_t both(vector_t a, vector_t b) { return _mm_and_si128(a, b); }
// Unlike load_vector(), faults unless `p` is 16-byte aligned.
inline vector_t table_vector(const std::uint8_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
// An index with its top bit set gives 0, so indices come masked to 0..15.
inline vector_t lookup(vector_t table, vector_t indices) { return _mm_shuffle_epi8(table, indices); }
inline vector_t low_nibbles(vector_t v) { return _mm_and_si128(v, _mm_set1_epi8(0x0f)); }
// SSE shifts no single bytes: 0x1234 >> 4 is 0x0123, and the mask clears the neighbour's 2 from
// 0x23.
inline vector_t high_nibbles(vector_t v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0f)); }
inline mask_t nonzero_lanes(vector_t v)
{
    // Inverting also sets bits 16 to 31: with only lane 3 nonzero, 0xfff7 becomes 0xffff0008, cut
    // to 0x0008.
    return ~static_cast<mask_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xffffU;
}
inline void store_vector(std::uint8_t *p, vector_t v) { _mm_store_si128(reinterpret_cast<__m128i *>(p), v); }

#define PACKED_SEARCH
#include "scan.h"
#undef PACKED_SEARCH

}  // namespace ssse3
