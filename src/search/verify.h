// How every search of a set ends, whatever found the position: a needle
// compared where it may begin, and the matches kept in order. Shared by the
// anchor searches and the packed search of every kernel. The functions have
// internal linkage: each file that includes this compiles them with its own
// instruction set, so that a copy built for a wider CPU can never be the
// one that a narrower CPU runs.
#ifndef DIAGFILTER_SEARCH_VERIFY_H
#define DIAGFILTER_SEARCH_VERIFY_H

#include "needle_set.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Up to 8 bytes at `p`, of which `available` are there, as a word: compared
// with a word of a needle made the same way, whatever the CPU's byte order.
static inline __attribute__((noinline, cold)) std::uint64_t load_short_word(const char *p, std::size_t available)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, available);
    return word;
}

static inline std::uint64_t load_word(const char *p, std::size_t available)
{
    std::uint64_t word = 0;
    if (available < 8)
        return load_short_word(p, available);
    std::memcpy(&word, p, 8);
    return word;
}

// A long needle in full.
static inline __attribute__((noinline)) bool middle_matches(const char *p, const char *needle, std::size_t size)
{
    return std::memcmp(p, needle, size) == 0;
}

static inline std::size_t slot_of(std::uint64_t key)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 56);
}

// Whether needle i of the set begins at `start`.
static inline bool needle_at(const needle_set &set, std::size_t i, const char *base, std::size_t size, std::size_t start)
{
    const std::size_t length = set.sizes[i];
    if (length > size - start)
        return false;
    const char *const p = base + start;
    if ((load_word(p + set.check_at[i], size - start - set.check_at[i]) & set.check_mask[i]) != set.check_word[i])
        return false;
    if (length <= 8)
        return true;
    if (load_word(p + set.other_at[i], 8) != set.other_word[i])
        return false;
    return length <= 16 || middle_matches(p, set.bytes[i], length);
}

// The matches found so far: the first `room` starts, in order, each with
// the shortest needle there; or, when `any`, whatever was found first.
struct match_list {
    needle_match *matches;
    std::size_t room;
    std::size_t count;
    bool any;
    std::size_t stops;  // positions the search stopped at to compare needles
};

static inline void record(match_list &list, std::size_t start, std::size_t length, std::size_t needle)
{
    std::size_t at = list.count;
    while (at > 0 && list.matches[at - 1].at > start)
        --at;
    if (at > 0 && list.matches[at - 1].at == start) {
        if (length < list.matches[at - 1].size)
            list.matches[at - 1] = {start, length, needle};
        return;
    }
    if (at == list.room)
        return;  // beyond the first `room`
    const std::size_t last = list.count < list.room ? list.count++ : list.room - 1;
    for (std::size_t j = last; j > at; --j)
        list.matches[j] = list.matches[j - 1];
    list.matches[at] = {start, length, needle};
}

// Whether no needle found from `position` on can begin before the last
// start kept: needles begin at most `reach` bytes before the position that
// finds them.
static inline bool settled(const match_list &list, std::size_t position, std::size_t reach)
{
    return list.count == list.room && (list.any || position > list.matches[list.room - 1].at + reach);
}

// Where anchors stop mattering to the anchor searches: once the list is
// full, only those within reach of its last start can begin an earlier
// needle (none, for `any`).
static inline std::size_t anchors_end(const needle_set &set, const match_list &list, std::size_t size)
{
    if (list.count < list.room)
        return size;
    if (list.any)
        return 0;
    const std::size_t reach_end = list.matches[list.room - 1].at + set.anchor_at_max + 1;
    return reach_end < size ? reach_end : size;
}

// The needles anchored at `at` go into the list.
static inline void verify_anchored(const needle_set &set, const char *base, std::size_t size, std::size_t at,
                                   match_list &list)
{
    ++list.stops;
    // The mask keeps the key's bytes of a whole word; only the last bytes of
    // the haystack need a shorter load.
    const std::uint64_t key = load_word(base + at, size - at) & set.key_mask;
    for (std::uint64_t needles = set.slot_needles[slot_of(key)]; needles != 0; needles &= needles - 1) {
        const auto i = static_cast<std::size_t>(__builtin_ctzll(needles));
        if (at >= set.anchor_at[i] && needle_at(set, i, base, size, at - set.anchor_at[i]))
            record(list, at - set.anchor_at[i], set.sizes[i], i);
    }
}

// Verifies, by the byte table, each position of [from, to) that holds an
// anchor byte, up to `stop` and no further than anchors matter; returns
// where they stop mattering.
static inline std::size_t verify_anchor_bytes(const needle_set &set, const char *base, std::size_t size,
                                              std::size_t from, std::size_t to, std::size_t stop, match_list &list)
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(base);
    for (std::size_t at = from; at < to && at < stop; ++at) {
        if (set.is_anchor[bytes[at]]) {
            verify_anchored(set, base, size, at, list);
            stop = anchors_end(set, list, size);
        }
    }
    return stop;
}

#endif
