// Containment, fast. On x86-64 both searches test 32 positions at once
// with AVX2 where the CPU has it, else 16 with SSE2 (search_scan.h); short
// texts and other CPUs take memchr and plain loops.
//
// find_text() is the pair filter: a position is a candidate only when it
// holds the needle's rarest byte and, at the right distance, the needle's
// first or last byte. Candidates are few, and each is compared in full.
#include "search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(DIAGFILTER_NO_SIMD)
#define DIAGFILTER_SSE2 1
namespace sse2 {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
std::size_t find_pair_where_scan(const char *, std::size_t, const char *, std::size_t, std::size_t, const char *, std::size_t,
                                 position_test);
}  // namespace sse2
#if defined(DIAGFILTER_HAVE_AVX2) && !defined(DIAGFILTER_NO_AVX2)
#define DIAGFILTER_AVX2 1
namespace avx2 {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
std::size_t find_pair_where_scan(const char *, std::size_t, const char *, std::size_t, std::size_t, const char *, std::size_t,
                                 position_test);
}  // namespace avx2
#endif
#endif

namespace {

// One memchr per candidate: for short texts, and where SSE2 is missing.
std::size_t find_by_anchor(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    const char *const base = haystack.data();
    const char *at = base + anchor;
    const char *const stop = base + (haystack.size() - needle.size()) + anchor + 1;
    while (at < stop) {
        at = static_cast<const char *>(std::memchr(at, needle[anchor], static_cast<std::size_t>(stop - at)));
        if (at == nullptr)
            return std::string_view::npos;
        if (std::memcmp(at - anchor, needle.data(), needle.size()) == 0)
            return static_cast<std::size_t>(at - anchor - base);
        ++at;
    }
    return std::string_view::npos;
}

#if defined(DIAGFILTER_AVX2)
// Asked once, as the program starts. A search before then would read false
// and take the SSE2 scans, which give the same answers.
const bool CPU_HAS_AVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

bool cpu_has_avx2()
{
    return CPU_HAS_AVX2;
}
#endif

}  // namespace

std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    if (needle.empty())
        return 0;
    if (needle.size() > haystack.size())
        return std::string_view::npos;
    if (needle.size() > 1) {
        const std::size_t starts = haystack.size() - needle.size() + 1;
#if defined(DIAGFILTER_AVX2)
        if (starts >= 32 && cpu_has_avx2())
            return avx2::find_text_scan(haystack.data(), haystack.size(), needle.data(), needle.size(), anchor);
#endif
#if defined(DIAGFILTER_SSE2)
        if (starts >= 16)
            return sse2::find_text_scan(haystack.data(), haystack.size(), needle.data(), needle.size(), anchor);
#endif
        static_cast<void>(starts);
    }
    return find_by_anchor(haystack, needle, anchor);
}

std::size_t find_pair_where(std::string_view text, std::string_view first, std::size_t distance,
                            std::string_view second, position_test test)
{
    if (text.size() <= distance)
        return std::string_view::npos;
    const std::size_t starts = text.size() - distance;
#if defined(DIAGFILTER_AVX2)
    if (starts >= 32 && cpu_has_avx2())
        return avx2::find_pair_where_scan(text.data(), text.size(), first.data(), first.size(), distance, second.data(),
                                          second.size(), test);
#endif
#if defined(DIAGFILTER_SSE2)
    if (starts >= 16)
        return sse2::find_pair_where_scan(text.data(), text.size(), first.data(), first.size(), distance, second.data(),
                                          second.size(), test);
#endif
    auto in = [](std::string_view set, char byte) {
        return std::any_of(set.begin(), set.end(), [byte](char member) { return member == byte; });
    };
    for (std::size_t at = 0; at < starts; ++at) {
        if (in(first, text[at]) && in(second, text[at + distance]) && test(text.data(), text.size(), at))
            return at;
    }
    return std::string_view::npos;
}
