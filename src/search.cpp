// The choice of search path. The one-text search is a pair filter: a
// position is a candidate only when it holds the needle's rarest byte and,
// at the right distance, the needle's first or last byte; the vector scans
// test 16 or 32 positions at once (search_scan.h). The set search is a
// packed multi-text search: a byte shuffle tests 16 or 32 positions at once
// against all buckets of fingerprints (AVX2 or SSSE3 on x86-64, chosen at
// run time, and NEON on aarch64). Where there is no vector scan, and for
// needles of one byte and haystacks of a few lines, the portable searches
// run (search_portable.h). Every path gives the same answers.
#include "search.h"

#include "search_portable.h"
#include "search_set.h"
#include "search_verify.h"

#include <cstring>

#if !defined(DIAGFILTER_NO_SIMD)
#if defined(__SSE2__)
#define DIAGFILTER_SSE2 1
namespace sse2 {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
}  // namespace sse2
#endif
#if defined(DIAGFILTER_HAVE_SSSE3) && !defined(DIAGFILTER_NO_SSSE3)
#define DIAGFILTER_SSSE3 1
namespace ssse3 {
std::size_t find_all_scan(const text_set &, const char *, std::size_t, found_list &);
}  // namespace ssse3
#endif
#if defined(DIAGFILTER_HAVE_AVX2) && !defined(DIAGFILTER_NO_AVX2)
#define DIAGFILTER_AVX2 1
namespace avx2 {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
std::size_t find_all_scan(const text_set &, const char *, std::size_t, found_list &);
}  // namespace avx2
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DIAGFILTER_NEON 1
namespace neon {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
std::size_t find_all_scan(const text_set &, const char *, std::size_t, found_list &);
}  // namespace neon
#endif
#endif

namespace {

// The x86-64 CPU is asked once, as the program starts. A search before then
// would read false and take a narrower path, which gives the same answers.
#if defined(DIAGFILTER_AVX2)
const bool CPU_HAS_AVX2 = []() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
#if defined(DIAGFILTER_SSSE3)
const bool CPU_HAS_SSSE3 = []() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Below this, memchr on the rarest byte costs less than starting a scan.
constexpr std::size_t SHORT_HAYSTACK = 256;

// The index of the first empty text, which a set with one has.
std::size_t first_empty(const text_set &set)
{
    std::size_t i = 0;
    while (!set.texts[i].empty())
        ++i;
    return i;
}

// Whether this CPU has a packed scan for sets.
bool has_set_scan()
{
#if defined(DIAGFILTER_AVX2)
    if (CPU_HAS_AVX2)
        return true;
#endif
#if defined(DIAGFILTER_SSSE3)
    if (CPU_HAS_SSSE3)
        return true;
#endif
#if defined(DIAGFILTER_NEON)
    return true;
#else
    return false;
#endif
}

std::size_t scan_set(const text_set &set, std::string_view haystack, found_list &list)
{
    if (set.plain_is_faster)
        return find_all_plain(set, haystack.data(), haystack.size(), list);
#if defined(DIAGFILTER_AVX2)
    if (CPU_HAS_AVX2)
        return avx2::find_all_scan(set, haystack.data(), haystack.size(), list);
#endif
#if defined(DIAGFILTER_SSSE3)
    if (CPU_HAS_SSSE3)
        return ssse3::find_all_scan(set, haystack.data(), haystack.size(), list);
#endif
#if defined(DIAGFILTER_NEON)
    return neon::find_all_scan(set, haystack.data(), haystack.size(), list);
#else
    return find_all_plain(set, haystack.data(), haystack.size(), list);
#endif
}

std::size_t search_set(const text_set &set, std::string_view haystack, text_match *found, std::size_t room, bool any,
                       std::size_t *stops)
{
    if (set.has_empty) {
        found[0] = {0, 0, first_empty(set)};
        return 1;
    }
    if (set.count == 0 || haystack.empty())
        return 0;
    found_list list{found, room, 0, any, 0};
    const std::size_t count = scan_set(set, haystack, list);
    if (stops != nullptr)
        *stops += list.stops;
    return count;
}

}  // namespace

std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    if (needle.empty())
        return 0;
    if (needle.size() > haystack.size())
        return NOT_FOUND;
    if (needle.size() > 1 && haystack.size() >= SHORT_HAYSTACK) {
        const std::size_t starts = haystack.size() - needle.size() + 1;
#if defined(DIAGFILTER_AVX2)
        if (starts >= 32 && CPU_HAS_AVX2)
            return avx2::find_text_scan(haystack.data(), haystack.size(), needle.data(), needle.size(), anchor);
#endif
#if defined(DIAGFILTER_SSE2)
        if (starts >= 16)
            return sse2::find_text_scan(haystack.data(), haystack.size(), needle.data(), needle.size(), anchor);
#endif
#if defined(DIAGFILTER_NEON)
        if (starts >= 16)
            return neon::find_text_scan(haystack.data(), haystack.size(), needle.data(), needle.size(), anchor);
#endif
        static_cast<void>(starts);
    }
    return find_text_by_anchor(haystack, needle, anchor);
}

std::size_t find_all(const text_set &set, std::string_view haystack, text_match *found, std::size_t room,
                     std::size_t *stops)
{
    return search_set(set, haystack, found, room, false, stops);
}

text_match find_any(const text_set &set, std::string_view haystack)
{
    text_match found{NOT_FOUND, 0, 0};
    search_set(set, haystack, &found, 1, false, nullptr);
    return found;
}

bool holds_any(const text_set &set, std::string_view haystack)
{
    for (std::size_t i = 0; i < set.single_byte_count; ++i) {
        if (std::memchr(haystack.data(), set.single_bytes[i], haystack.size()) != nullptr)
            return true;
    }
    text_match found{NOT_FOUND, 0, 0};
    return search_set(set, haystack, &found, 1, true, nullptr) != 0;
}

bool searched_by_anchors(const text_set &set)
{
    // cppcheck-suppress knownConditionTrueFalse ; the answer differs by build and CPU
    return set.plain_is_faster || !has_set_scan();
}

bool can_choose_search(const text_set &set)
{
    return has_set_scan() && set.anchor_count <= ANCHORS_BY_MEMCHR;
}

void search_by_anchors(text_set &set, bool by_anchors)
{
    if (!by_anchors)
        prepare_packed_search(set);
    set.plain_is_faster = by_anchors;
}
