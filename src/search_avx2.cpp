// The vector scans with AVX2, for the CPUs that have it. This file alone is
// built with -mavx2; search.cpp calls it only after asking the CPU.
#if defined(__AVX2__) && !defined(DIAGFILTER_NO_SIMD)

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace avx2 {

constexpr std::size_t VECTOR_BYTES = 32;
using vector_t = __m256i;

inline vector_t load_vector(const char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline vector_t broadcast(char byte) { return _mm256_set1_epi8(byte); }
inline vector_t equal(vector_t a, vector_t b) { return _mm256_cmpeq_epi8(a, b); }
inline vector_t both(vector_t a, vector_t b) { return _mm256_and_si256(a, b); }
inline vector_t either(vector_t a, vector_t b) { return _mm256_or_si256(a, b); }
inline std::uint32_t mask_of(vector_t v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

#include "search_scan.h"

}  // namespace avx2

#endif
