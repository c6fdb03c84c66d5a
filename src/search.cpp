// Containment, fast. Both searches test 16 positions at once where the CPU
// has SSE2 (every x86-64 does), and fall back to memchr elsewhere.
//
// find_text() is the pair filter: a position is a candidate only when it
// holds the needle's rarest byte and, at the right distance, the needle's
// first or last byte. Candidates are few, and each is compared in full.
#include "search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(DIAGFILTER_NO_SIMD)
#define DIAGFILTER_SSE2 1
#include <emmintrin.h>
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

}  // namespace

#if defined(DIAGFILTER_SSE2)

namespace {

__m128i load16(const char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

unsigned mask_of(__m128i bytes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

// The pair filter, 16 starts at a time from `from`: bits for the starts in
// [from, from + 16) that hold the anchor byte and the other byte.
unsigned pair_candidates(const char *base, std::size_t from, std::size_t anchor, __m128i want_anchor, std::size_t other,
                         __m128i want_other)
{
    return mask_of(_mm_and_si128(_mm_cmpeq_epi8(load16(base + from + anchor), want_anchor),
                                 _mm_cmpeq_epi8(load16(base + from + other), want_other)));
}

std::size_t find_text_sse2(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    // The second byte of the pair: whichever end of the needle lies farther away.
    const std::size_t other = anchor < needle.size() - 1 - anchor ? needle.size() - 1 : 0;
    const __m128i want_anchor = _mm_set1_epi8(needle[anchor]);
    const __m128i want_other = _mm_set1_epi8(needle[other]);
    const char *const base = haystack.data();
    const std::size_t starts = haystack.size() - needle.size() + 1;  // at least 16
    std::size_t from = 0;
    for (;;) {
        unsigned candidates = 0;
        while (from + 16 <= starts && (candidates = pair_candidates(base, from, anchor, want_anchor, other, want_other)) == 0)
            from += 16;
        if (from + 16 > starts) {
            // The last starts, in one step that overlaps the one before.
            const std::size_t step = starts - 16;
            candidates = pair_candidates(base, step, anchor, want_anchor, other, want_other) & (~0u << (from - step));
            from = step;
        }
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t start = from + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (std::memcmp(base + start, needle.data(), needle.size()) == 0)
                return start;
        }
        if (from + 16 >= starts)
            return std::string_view::npos;
        from += 16;
    }
}

// Bits for the bytes in [at, at + 16) that are one of the first N of `wanted`.
template <std::size_t N>
unsigned set_hits(const char *at, const __m128i *wanted)
{
    const __m128i bytes = load16(at);
    __m128i hits = _mm_cmpeq_epi8(bytes, wanted[0]);
    for (std::size_t i = 1; i < N; ++i)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, wanted[i]));
    return mask_of(hits);
}

template <std::size_t N>
std::size_t find_byte_of_sse2(std::string_view text, const __m128i *wanted)
{
    const char *const base = text.data();
    std::size_t from = 0;
    unsigned hits = 0;
    while (from + 16 <= text.size() && (hits = set_hits<N>(base + from, wanted)) == 0)
        from += 16;
    if (hits == 0) {
        const std::size_t step = text.size() - 16;  // text holds at least 16 bytes
        hits = set_hits<N>(base + step, wanted) & (~0u << (from - step));
        from = step;
    }
    return hits == 0 ? std::string_view::npos : from + static_cast<std::size_t>(__builtin_ctz(hits));
}

}  // namespace

#endif

std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    if (needle.empty())
        return 0;
    if (needle.size() > haystack.size())
        return std::string_view::npos;
#if defined(DIAGFILTER_SSE2)
    if (needle.size() > 1 && haystack.size() - needle.size() + 1 >= 16)
        return find_text_sse2(haystack, needle, anchor);
#endif
    return find_by_anchor(haystack, needle, anchor);
}

std::size_t find_byte_of(std::string_view text, std::string_view set)
{
#if defined(DIAGFILTER_SSE2)
    if (text.size() >= 16) {
        // The set, padded with its first byte to 2, 4 or 8 bytes.
        __m128i wanted[BYTE_SET_MAX];
        for (std::size_t i = 0; i < BYTE_SET_MAX; ++i)
            wanted[i] = _mm_set1_epi8(set[i < set.size() ? i : 0]);
        if (set.size() <= 2)
            return find_byte_of_sse2<2>(text, wanted);
        if (set.size() <= 4)
            return find_byte_of_sse2<4>(text, wanted);
        return find_byte_of_sse2<BYTE_SET_MAX>(text, wanted);
    }
#endif
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (std::any_of(set.begin(), set.end(), [&](char wanted) { return text[at] == wanted; }))
            return at;
    }
    return std::string_view::npos;
}
