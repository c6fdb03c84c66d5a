// The one place where a search meets its kernel. The CPU is asked once, as
// the program starts, which of the build's kernels it can run (features.h),
// and the widest is chosen; a search made before then takes the portable
// code, which gives the same answers. Where each search goes: doc/search.md.
#include "search.h"

#include "kernel_names.h"
#include "kernels/kernels.h"
#include "needle_set.h"
#include "portable.h"

#include <cstring>

namespace {

// The kernels that the searches take on this CPU: null where there is
// none.
struct kernel_choice {
    pair_scan_kernel *pair_scan;
    std::size_t pair_scan_window;  // the fewest starts it takes
    const char *pair_scan_name;
    packed_search_kernel *packed_search;
    const char *packed_search_name;
    anchor_pair_kernel *anchor_pairs;
    const char *anchor_pairs_name;
};

kernel_choice choose_kernels() noexcept
{
    kernel_choice chosen{nullptr, 0, "portable", nullptr, "portable", nullptr, "anchors"};
#if defined(DIAGFILTER_ASKS_THE_CPU)
    __builtin_cpu_init();
#endif
#if defined(DIAGFILTER_KERNEL_SSE2)
    chosen = {sse2::pair_scan, 16, "sse2", nullptr, "portable", sse2::anchor_pair_search, "sse2 pairs"};
#endif
#if defined(DIAGFILTER_KERNEL_SSSE3)
    if (__builtin_cpu_supports("ssse3") != 0) {
        chosen.packed_search = ssse3::packed_search;
        chosen.packed_search_name = "ssse3";
    }
#endif
#if defined(DIAGFILTER_KERNEL_AVX2)
    if (__builtin_cpu_supports("avx2") != 0)
        chosen = {avx2::pair_scan, 32, "avx2", avx2::packed_search, "avx2", avx2::anchor_pair_search, "avx2 pairs"};
#endif
#if defined(DIAGFILTER_KERNEL_NEON)
    chosen = {neon::pair_scan, 16, "neon", neon::packed_search, "neon", neon::anchor_pair_search, "neon pairs"};
#endif
    return chosen;
}

const kernel_choice KERNELS = choose_kernels();

// Below this, memchr on the rarest byte costs less than starting a scan.
constexpr std::size_t SHORT_HAYSTACK = 256;

// The index of the first empty needle, which a set with one has.
std::size_t first_empty(const needle_set &set)
{
    std::size_t i = 0;
    while (!set.needles[i].empty())
        ++i;
    return i;
}

bool has_packed_search()
{
    return KERNELS.packed_search != nullptr;
}

// Whether the set's anchors are searched by pairs: where the CPU has a pair
// scan and the set is one that it takes. On real compiler output with SOM's
// texts the pairs stop at a tenth of the positions that hold their anchor
// C; where anchor bytes are rare, the vector scan measured no slower than
// a memchr for each (bench/README.md).
bool by_pairs(const needle_set &set)
{
    return KERNELS.anchor_pairs != nullptr && set.pair_count != 0;
}

std::size_t search_set(const needle_set &set, std::string_view haystack, needle_match *matches, std::size_t room,
                       bool any, std::size_t *stops)
{
    if (set.has_empty) {
        matches[0] = {0, 0, first_empty(set)};
        return 1;
    }
    if (set.count == 0 || haystack.empty())
        return 0;
    match_list list{matches, room, 0, any, 0};
    const std::size_t count = !uses_anchor_search(set) ? KERNELS.packed_search(set, haystack.data(), haystack.size(), list)
                              : by_pairs(set)          ? KERNELS.anchor_pairs(set, haystack.data(), haystack.size(), list)
                                                       : anchor_search(set, haystack.data(), haystack.size(), list);
    if (stops != nullptr)
        *stops += list.stops;
    return count;
}

}  // namespace

std::size_t find_needle(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    if (needle.empty())
        return 0;
    if (needle.size() > haystack.size())
        return NOT_FOUND;
    if (needle.size() == 1 || haystack.size() < SHORT_HAYSTACK || KERNELS.pair_scan == nullptr
        || haystack.size() - needle.size() + 1 < KERNELS.pair_scan_window)
        return find_needle_by_anchor(haystack, needle, anchor);
    // cppcheck-suppress CastAddressToIntegerAtReturn ; a call through the chosen kernel, which returns a position
    return KERNELS.pair_scan(haystack.data(), haystack.size(), needle.data(), needle.size(), anchor);
}

std::size_t find_first_matches(const needle_set &set, std::string_view haystack, needle_match *matches,
                               std::size_t room, std::size_t *stops)
{
    return search_set(set, haystack, matches, room, false, stops);
}

bool contains_any(const needle_set &set, std::string_view haystack)
{
    for (std::size_t i = 0; i < set.single_byte_count; ++i) {
        if (std::memchr(haystack.data(), set.single_bytes[i], haystack.size()) != nullptr)
            return true;
    }
    needle_match found{NOT_FOUND, 0, 0};
    return search_set(set, haystack, &found, 1, true, nullptr) != 0;
}

bool uses_anchor_search(const needle_set &set)
{
    return set.by_anchors || !has_packed_search();
}

bool can_switch_search(const needle_set &set)
{
    return has_packed_search() && set.anchor_count <= ANCHORS_BY_MEMCHR;
}

const char *needle_kernel()
{
    return KERNELS.pair_scan_name;
}

const char *set_kernel(const needle_set &set)
{
    if (!uses_anchor_search(set))
        return KERNELS.packed_search_name;
    return by_pairs(set) ? KERNELS.anchor_pairs_name : "anchors";
}
