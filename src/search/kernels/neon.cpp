// The NEON kernel, which every aarch64 CPU has: the pair scan and the
// packed search. NEON has no byte mask like x86's movemask: a narrowing
// shift makes a 64-bit mask of 4 bits per lane, of which the top one is
// kept.
#include "kernels.h"

#if !defined(__ARM_NEON)
#error "the NEON kernel is built for aarch64 (cmake/kernels.cmake)"
#endif

#include <arm_neon.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace neon {

constexpr std::size_t VECTOR_BYTES = 16;
constexpr std::size_t LANE_BITS = 4;
using vector_t = uint8x16_t;
using mask_t = std::uint64_t;

inline vector_t load_vector(const char *p) { return vld1q_u8(reinterpret_cast<const std::uint8_t *>(p)); }
inline vector_t broadcast(char byte) { return vdupq_n_u8(static_cast<std::uint8_t>(byte)); }
inline vector_t equal(vector_t a, vector_t b) { return vceqq_u8(a, b); }
inline vector_t both(vector_t a, vector_t b) { return vandq_u8(a, b); }
inline vector_t either(vector_t a, vector_t b) { return vorrq_u8(a, b); }
inline mask_t mask_of(vector_t v)
{
    const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(v), 4);
    return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888ULL;
}
inline vector_t table_vector(const std::uint8_t *p) { return vld1q_u8(p); }
inline vector_t lookup(vector_t table, vector_t indices) { return vqtbl1q_u8(table, indices); }
inline vector_t low_nibbles(vector_t v) { return vandq_u8(v, vdupq_n_u8(0x0f)); }
inline vector_t high_nibbles(vector_t v) { return vshrq_n_u8(v, 4); }
inline mask_t nonzero_lanes(vector_t v) { return mask_of(vtstq_u8(v, v)); }
inline void store_vector(std::uint8_t *p, vector_t v) { vst1q_u8(p, v); }

#define PAIR_SCAN
#define PACKED_SEARCH
#include "scan.h"
#undef PAIR_SCAN
#undef PACKED_SEARCH

}  // namespace neon
