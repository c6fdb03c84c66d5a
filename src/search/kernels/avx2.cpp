// The AVX2 kernel: the pair scan and the packed search, 32 positions at a
// time. Built with -mavx2; the dispatcher takes it only after asking the
// CPU.
#include "kernels.h"

#if !defined(__AVX2__)
#error "the AVX2 kernel is built with -mavx2 (cmake/kernels.cmake)"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace avx2 {

constexpr std::size_t VECTOR_BYTES = 32;
constexpr std::size_t LANE_BITS = 1;
using vector_t = __m256i;
using mask_t = std::uint32_t;

inline vector_t load_vector(const char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline vector_t broadcast(char byte) { return _mm256_set1_epi8(byte); }
inline vector_t equal(vector_t a, vector_t b) { return _mm256_cmpeq_epi8(a, b); }
inline vector_t both(vector_t a, vector_t b) { return _mm256_and_si256(a, b); }
inline vector_t either(vector_t a, vector_t b) { return _mm256_or_si256(a, b); }
inline mask_t mask_of(vector_t v) { return static_cast<mask_t>(_mm256_movemask_epi8(v)); }
inline vector_t table_vector(const std::uint8_t *p)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(p)));
}
// The shuffle looks up each 16-byte half in its own copy of the table.
inline vector_t lookup(vector_t table, vector_t indices) { return _mm256_shuffle_epi8(table, indices); }
inline vector_t low_nibbles(vector_t v) { return _mm256_and_si256(v, _mm256_set1_epi8(0x0f)); }
inline vector_t high_nibbles(vector_t v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0f)); }
inline mask_t nonzero_lanes(vector_t v)
{
    return ~static_cast<mask_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}
inline void store_vector(std::uint8_t *p, vector_t v) { _mm256_store_si256(reinterpret_cast<__m256i *>(p), v); }

#define PAIR_SCAN
#define PACKED_SEARCH
#include "scan.h"
#undef PAIR_SCAN
#undef PACKED_SEARCH

}  // namespace avx2
