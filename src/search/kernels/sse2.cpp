// The SSE2 kernel, which every x86-64 CPU has: the pair scans alone (of
// one needle, and of a set's anchors), for a byte shuffle SSE2 has not.
#include "kernels.h"

#if !defined(__SSE2__)
#error "the SSE2 kernel is built with SSE2 (cmake/kernels.cmake)"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace sse2 {

constexpr std::size_t VECTOR_BYTES = 16;
constexpr std::size_t LANE_BITS = 1;
using vector_t = __m128i;
using mask_t = std::uint32_t;

inline vector_t load_vector(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline vector_t broadcast(char byte) { return _mm_set1_epi8(byte); }
inline vector_t equal(vector_t a, vector_t b) { return _mm_cmpeq_epi8(a, b); }
inline vector_t both(vector_t a, vector_t b) { return _mm_and_si128(a, b); }
inline vector_t either(vector_t a, vector_t b) { return _mm_or_si128(a, b); }
inline mask_t mask_of(vector_t v) { return static_cast<mask_t>(_mm_movemask_epi8(v)); }

#define PAIR_SCAN
#include "scan.h"
#undef PAIR_SCAN

}  // namespace sse2
