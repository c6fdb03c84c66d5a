// How a needle set is prepared: the fingerprint of each needle and the
// buckets they are grouped into, for the packed search; the anchor bytes
// and the key slots, for the anchor search; and the words that each needle
// is compared by, for both. The packed search's part, for a set searched by
// its anchors, is made only once the pump finds that it pays
// (prepare_packed_search()). The searches only read what this fills.
#include "search.h"

#include "byte_stats.h"
#include "needle_set.h"
#include "verify.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Fingerprints begin within this many bytes of a needle's start: bounds the
// work of choosing them, and how far a search looks on past a first match.
constexpr std::size_t FINGERPRINT_REACH = 32;
static_assert(FINGERPRINT_REACH < 256, "a bucket's reach is kept in a byte");

// A window of a needle, while fingerprints are chosen: its bytes above
// the needle's number and the window's place in it, so that windows sort
// as plain numbers, equal bytes together.
using window = std::uint64_t;
static_assert(FINGERPRINT_MAX <= 4 && NEEDLE_SET_MAX <= 256, "a window's bytes, needle and place fit in 48 bits");

constexpr window window_of(std::uint32_t key, std::size_t needle, std::size_t at)
{
    return window{key} << 16 | window{needle} << 8 | at;
}
constexpr std::uint32_t key_of(window w) { return static_cast<std::uint32_t>(w >> 16); }
constexpr std::size_t needle_of(window w) { return w >> 8 & 0xff; }
constexpr std::size_t at_of(window w) { return w & 0xff; }

// The tables that preparing a set works in: too large for the stack, and
// needed only while a set is prepared. So preparation is not re-entrant:
// one set at a time, as the program prepares its one set of entries.
struct preparation_scratch {
    window windows[NEEDLE_SET_MAX * (FINGERPRINT_REACH + 1)];
    // What joining groups a and b adds to the cost, while buckets are formed.
    double join_costs[NEEDLE_SET_MAX][NEEDLE_SET_MAX];
    // For each needle, the bytes it holds, one bit each.
    std::uint64_t bytes_held[NEEDLE_SET_MAX][4];
};

preparation_scratch scratch;

// needle.substr() without its range check, which would bring in the C++
// runtime's exceptions: `at` is within the needle.
std::string_view piece(std::string_view needle, std::size_t at, std::size_t size)
{
    return {needle.data() + at, std::min(needle.size() - at, size)};
}

// The fingerprint of each needle: the window of `size` bytes that the fewest
// positions of compiler output are likely to hold, times the number of
// needles that share it (each shared window is verified for each of them).
// All windows are sorted once, so that equal ones lie together.
void choose_fingerprints(needle_set &set, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        const std::string_view needle = set.needles[i];
        if (needle.size() < size)
            continue;
        const std::size_t last = std::min(needle.size() - size, FINGERPRINT_REACH);
        for (std::size_t at = 0; at <= last; ++at) {
            std::uint32_t key = 0;
            for (std::size_t k = 0; k < size; ++k)
                key = key << 8 | static_cast<unsigned char>(needle[at + k]);
            scratch.windows[count++] = window_of(key, i, at);
        }
    }
    std::sort(scratch.windows, scratch.windows + count);
    double best_cost[NEEDLE_SET_MAX];
    std::fill(std::begin(best_cost), std::end(best_cost), 2.0);  // more than any share
    for (std::size_t run = 0; run < count;) {
        std::size_t end = run;
        std::size_t needles = 0;
        for (; end < count && key_of(scratch.windows[end]) == key_of(scratch.windows[run]); ++end)
            needles += end == run || needle_of(scratch.windows[end]) != needle_of(scratch.windows[end - 1]) ? 1 : 0;
        for (std::size_t w = run; w < end; ++w) {
            const std::size_t i = needle_of(scratch.windows[w]);
            const std::size_t at = at_of(scratch.windows[w]);
            const double cost = window_share(set.needles[i].data() + at, size) * static_cast<double>(needles);
            if (cost < best_cost[i] || (cost == best_cost[i] && at < set.fingerprint_at[i])) {
                best_cost[i] = cost;
                set.fingerprint_at[i] = at;
            }
        }
        run = end;
    }
}

// A group of fingerprints, while buckets are formed: for each fingerprint
// byte, the low and the high nibbles that its members hold there (all of
// them where a member is too short to have that byte), packed as the high
// nibbles' 16 bits above the low nibbles' 16.
struct fingerprint_group {
    std::uint32_t nibbles[FINGERPRINT_MAX];
    std::uint64_t needles;
    std::size_t members;
    double cost;
};

// How often the bucket of a group with these nibbles and members passes a
// position, times the work that costs: a fixed part for each position
// that passes, and one compare for each member.
double bucket_cost(const std::uint32_t *nibbles, std::size_t members, std::size_t size)
{
    double passes = 1;
    for (std::size_t k = 0; k < size; ++k)
        passes *= nibble_share(nibbles[k] >> 16, nibbles[k] & 0xffff);
    return passes * static_cast<double>(4 + members);
}

// What joining groups a and b adds to the cost.
double join_cost(const fingerprint_group &a, const fingerprint_group &b, std::size_t size)
{
    std::uint32_t both[FINGERPRINT_MAX];
    for (std::size_t k = 0; k < size; ++k)
        both[k] = a.nibbles[k] | b.nibbles[k];
    return bucket_cost(both, a.members + b.members, size) - a.cost - b.cost;
}

// Joins group `other` into `group`.
void absorb(fingerprint_group &group, const fingerprint_group &other, std::size_t size)
{
    for (std::size_t k = 0; k < size; ++k)
        group.nibbles[k] |= other.nibbles[k];
    group.needles |= other.needles;
    group.members += other.members;
    group.cost = bucket_cost(group.nibbles, group.members, size);
}

// The order in which groups of one fingerprint each lie beside those most
// like them: by the high nibbles of their bytes, then by the low ones.
std::uint32_t likeness_key(const fingerprint_group &group, std::size_t size)
{
    std::uint32_t key = 0;
    for (std::size_t k = 0; k < size; ++k)
        key = key << 4 | static_cast<std::uint32_t>(__builtin_ctz(group.nibbles[k] >> 16));
    for (std::size_t k = 0; k < size; ++k)
        key = key << 4 | static_cast<std::uint32_t>(__builtin_ctz(group.nibbles[k] & 0xffff));
    return key;
}

// Joins `groups` until at most BUCKET_COUNT remain, always the two whose
// union costs the least more than they do apart; the groups left are the
// first `count`. Among many groups, only neighbours in likeness order are
// weighed, which costs a few joins each: the pairs that would join first
// lie together there. The last few are weighed all against all.
void join_groups(fingerprint_group *groups, std::size_t &count, std::size_t size)
{
    constexpr std::size_t WEIGH_ALL = 2 * BUCKET_COUNT;
    if (count > WEIGH_ALL) {
        std::uint32_t keys[NEEDLE_SET_MAX];
        for (std::size_t g = 0; g < count; ++g)
            keys[g] = likeness_key(groups[g], size);
        // Insertion sort: a few dozen groups.
        for (std::size_t g = 1; g < count; ++g) {
            const fingerprint_group moved = groups[g];
            const std::uint32_t key = keys[g];
            std::size_t at = g;
            for (; at > 0 && keys[at - 1] > key; --at) {
                groups[at] = groups[at - 1];
                keys[at] = keys[at - 1];
            }
            groups[at] = moved;
            keys[at] = key;
        }
        double next_cost[NEEDLE_SET_MAX] = {};  // of joining g with g + 1
        for (std::size_t g = 0; g + 1 < count; ++g)
            next_cost[g] = join_cost(groups[g], groups[g + 1], size);
        for (; count > WEIGH_ALL; --count) {
            std::size_t best = 0;
            for (std::size_t g = 1; g + 1 < count; ++g)
                best = next_cost[g] < next_cost[best] ? g : best;
            fingerprint_group &joined = groups[best];
            absorb(joined, groups[best + 1], size);
            for (std::size_t g = best + 1; g + 1 < count; ++g) {
                groups[g] = groups[g + 1];
                next_cost[g] = next_cost[g + 1];
            }
            if (best > 0)
                next_cost[best - 1] = join_cost(groups[best - 1], joined, size);
            if (best + 2 < count)
                next_cost[best] = join_cost(joined, groups[best + 1], size);
        }
    }
    double(&costs)[NEEDLE_SET_MAX][NEEDLE_SET_MAX] = scratch.join_costs;
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = a + 1; b < count; ++b)
            costs[a][b] = costs[b][a] = join_cost(groups[a], groups[b], size);
    }
    for (; count > BUCKET_COUNT; --count) {
        std::size_t join_a = 0;
        std::size_t join_b = 1;
        for (std::size_t a = 0; a < count; ++a) {
            for (std::size_t b = a + 1; b < count; ++b) {
                if (costs[a][b] < costs[join_a][join_b]) {
                    join_a = a;
                    join_b = b;
                }
            }
        }
        fingerprint_group &joined = groups[join_a];
        absorb(joined, groups[join_b], size);
        // The last group takes join_b's place; join_a < join_b keeps its own.
        const std::size_t last = count - 1;
        if (join_b != last) {
            groups[join_b] = groups[last];
            for (std::size_t c = 0; c < last; ++c)
                costs[join_b][c] = costs[c][join_b] = costs[last][c];
        }
        for (std::size_t c = 0; c < last; ++c) {
            if (c != join_a)
                costs[join_a][c] = costs[c][join_a] = join_cost(joined, groups[c], size);
        }
    }
}

// Groups the fingerprints into at most BUCKET_COUNT buckets, one group per
// distinct fingerprint to start with, and fills the tables of the packed
// search from them.
void form_buckets(needle_set &set)
{
    const std::size_t size = set.fingerprint_size;
    fingerprint_group groups[NEEDLE_SET_MAX];
    std::size_t group_count = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        fingerprint_group own{};
        const std::string_view needle = set.needles[i];
        for (std::size_t k = 0; k < size; ++k) {
            if (set.fingerprint_at[i] + k < needle.size()) {
                const auto byte = static_cast<unsigned char>(needle[set.fingerprint_at[i] + k]);
                own.nibbles[k] = 1U << (16 + (byte >> 4U)) | 1U << (byte & 15U);
            } else {
                own.nibbles[k] = 0xffffffff;
            }
        }
        std::size_t same = 0;
        auto differs = [&](const fingerprint_group &group) {
            return group.nibbles[0] != own.nibbles[0] || group.nibbles[1] != own.nibbles[1]
                   || group.nibbles[2] != own.nibbles[2];
        };
        while (same < group_count && differs(groups[same]))
            ++same;
        if (same == group_count)
            groups[group_count++] = own;
        groups[same].needles |= std::uint64_t{1} << i;
        ++groups[same].members;
    }
    for (std::size_t g = 0; g < group_count; ++g)
        groups[g].cost = bucket_cost(groups[g].nibbles, groups[g].members, size);

    join_groups(groups, group_count, size);
    std::uint8_t reach[BUCKET_COUNT] = {};
    for (std::size_t b = 0; b < group_count; ++b) {
        for (std::uint64_t needles = groups[b].needles; needles != 0; needles &= needles - 1)
            reach[b] = std::max(reach[b], static_cast<std::uint8_t>(set.fingerprint_at[__builtin_ctzll(needles)]));
    }
    for (std::size_t buckets = 1; buckets < 256; ++buckets) {
        // A set of buckets is its lowest one and the rest, made before it.
        const auto lowest = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(buckets)));
        const std::size_t rest = buckets & (buckets - 1);
        if (lowest < group_count) {
            set.needles_of_buckets[buckets] = set.needles_of_buckets[rest] | groups[lowest].needles;
            set.bucket_reach[buckets] = std::max(set.bucket_reach[rest], reach[lowest]);
        } else {
            set.needles_of_buckets[buckets] = set.needles_of_buckets[rest];
            set.bucket_reach[buckets] = set.bucket_reach[rest];
        }
    }
    for (std::size_t b = 0; b < group_count; ++b) {
        for (std::size_t k = 0; k < size; ++k) {
            for (unsigned nibble = 0; nibble < 16; ++nibble) {
                if ((groups[b].nibbles[k] >> nibble & 1) != 0)
                    set.low_nibbles[k][nibble] = static_cast<std::uint8_t>(set.low_nibbles[k][nibble] | 1U << b);
                if ((groups[b].nibbles[k] >> (16 + nibble) & 1) != 0)
                    set.high_nibbles[k][nibble] = static_cast<std::uint8_t>(set.high_nibbles[k][nibble] | 1U << b);
            }
        }
    }
}

// Up to 8 bytes of `needle` from `at`, as a word and the mask of the bytes it
// holds: compared with a word loaded from a haystack the same way, this
// tests those bytes whatever the CPU's byte order.
void prefix_of(std::string_view needle, std::size_t at, std::uint64_t &word, std::uint64_t &mask)
{
    const std::size_t size = std::min<std::size_t>(needle.size() - at, 8);
    unsigned char ones[8] = {};
    std::memset(ones, 0xff, size);
    word = 0;
    std::memcpy(&word, needle.data() + at, size);
    std::memcpy(&mask, ones, sizeof mask);
}

static_assert(KEY_SLOT_COUNT == 256, "slot_of() makes 8 bits");

// A byte that every needle holds, and that is rarer than this, makes a good
// single anchor: memchr finds it fast.
constexpr double SINGLE_ANCHOR_SHARE = 0.02;

// With this many anchor bytes at most, standing together at fewer than
// this share of positions, the anchor search costs less than the packed
// search: a memchr passes over 32 bytes in a few instructions, and a
// position that holds an anchor costs some 100, where the packed search
// spends about one a byte.
constexpr std::size_t FAST_ANCHORS = 2;
constexpr double FAST_ANCHOR_SHARE = 0.01;

bool holds_byte(std::size_t needle, int byte)
{
    return (scratch.bytes_held[needle][byte >> 6] >> (byte & 63) & 1) != 0;
}

// The anchors of the anchor search: the rarest byte that every needle holds,
// when it is rare enough, else a small set of rare bytes that covers all
// needles, chosen greedily. Each needle anchors at the first of its bytes in
// the set, which leaves the longest key after it.
void choose_anchors(needle_set &set)
{
    for (std::size_t i = 0; i < set.count; ++i) {
        std::memset(scratch.bytes_held[i], 0, sizeof scratch.bytes_held[i]);
        for (const char byte : set.needles[i]) {
            const auto value = static_cast<unsigned char>(byte);
            scratch.bytes_held[i][value >> 6] |= std::uint64_t{1} << (value & 63);
        }
    }
    int single = -1;
    for (int byte = 0; byte < 256; ++byte) {
        std::size_t holders = 0;
        while (holders < set.count && holds_byte(holders, byte))
            ++holders;
        const double share = byte_share(static_cast<unsigned char>(byte));
        if (holders == set.count && share < SINGLE_ANCHOR_SHARE
            && (single < 0 || share < byte_share(static_cast<unsigned char>(single))))
            single = byte;
    }
    std::uint64_t uncovered = set.count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << set.count) - 1;
    while (uncovered != 0) {
        // Needles are not empty, so some byte covers one.
        int best = single;
        double best_score = 0;
        for (int byte = 0; single < 0 && byte < 256; ++byte) {
            std::size_t covers = 0;
            for (std::uint64_t left = uncovered; left != 0; left &= left - 1)
                covers += holds_byte(static_cast<std::size_t>(__builtin_ctzll(left)), byte) ? 1 : 0;
            const double score = static_cast<double>(covers) / byte_share(static_cast<unsigned char>(byte));
            if (covers > 0 && score > best_score) {
                best_score = score;
                best = byte;
            }
        }
        set.is_anchor[best] = true;
        for (std::uint64_t left = uncovered; left != 0; left &= left - 1) {
            const auto i = static_cast<std::size_t>(__builtin_ctzll(left));
            const void *found = std::memchr(set.needles[i].data(), best, set.needles[i].size());
            if (found != nullptr) {
                set.anchor_at[i] = static_cast<std::size_t>(static_cast<const char *>(found) - set.needles[i].data());
                uncovered &= ~(std::uint64_t{1} << i);
            }
        }
    }
    double anchor_share = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (!set.is_anchor[byte])
            continue;
        anchor_share += byte_share(static_cast<unsigned char>(byte));
        if (set.anchor_count++ < ANCHORS_BY_MEMCHR)
            set.anchor_bytes[set.anchor_count - 1] = static_cast<unsigned char>(byte);
    }
    set.by_anchors = set.anchor_count <= FAST_ANCHORS && anchor_share < FAST_ANCHOR_SHARE;
    set.key_size = 8;
    for (std::size_t i = 0; i < set.count; ++i) {
        if (set.needles[i].size() - set.anchor_at[i] < set.key_size)
            set.key_size = set.needles[i].size() - set.anchor_at[i];
        if (set.anchor_at[i] > set.anchor_at_max)
            set.anchor_at_max = set.anchor_at[i];
    }
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        prefix_of(piece(set.needles[i], 0, set.anchor_at[i] + set.key_size), set.anchor_at[i], key, set.key_mask);
        set.slot_needles[slot_of(key)] |= std::uint64_t{1} << i;
    }
}

// The pairs of the anchor search by pairs: each needle's anchor byte and
// the byte at its farther end, as the pair scan of one needle takes them,
// so that a hit is a position where the needle's two most distant bytes
// stand. Made for a set that the pair scan takes.
void choose_pairs(needle_set &set)
{
    if (set.count > PAIRED_NEEDLES_MAX || set.anchor_count > PAIRED_ANCHORS_MAX)
        return;
    set.pair_count = set.count;
    for (std::size_t i = 0; i < set.count; ++i) {
        const std::string_view needle = set.needles[i];
        const std::size_t anchor = set.anchor_at[i];
        const std::size_t other = anchor < needle.size() - 1 - anchor ? needle.size() - 1 : 0;
        set.pair_anchor[i] = static_cast<unsigned char>(needle[anchor]) == set.anchor_bytes[0] ? 0 : 1;
        set.pair_partner[i] = static_cast<unsigned char>(needle[other]);
        set.pair_offset[i] = static_cast<std::ptrdiff_t>(other) - static_cast<std::ptrdiff_t>(anchor);
        if (other < anchor)
            set.pair_before = std::max(set.pair_before, anchor - other);
        else
            set.pair_after = std::max(set.pair_after, other - anchor);
    }
}

// The words that each needle is compared by, once a position may begin it: 8
// of its bytes (all of a shorter one) from `check_at[i]`, where the
// fingerprint is, as one word; for a needle of more than 8 bytes, the 8 at
// the other end as another. The check word holds the fingerprint, or lies
// at the nearer end of a needle of up to 16 bytes, so that the two words
// cover all of it.
void choose_check_words(needle_set &set)
{
    for (std::size_t i = 0; i < set.count; ++i) {
        const std::string_view needle = set.needles[i];
        const std::size_t at = set.fingerprint_at[i];
        if (needle.size() <= 8)
            set.check_at[i] = 0;
        else if (needle.size() <= 16)
            set.check_at[i] = at <= (needle.size() - 8) / 2 ? 0 : needle.size() - 8;
        else
            set.check_at[i] = std::min(at, needle.size() - 8);
        prefix_of(needle, set.check_at[i], set.check_word[i], set.check_mask[i]);
        if (needle.size() > 8) {
            std::uint64_t mask = 0;
            set.other_at[i] = set.check_at[i] <= (needle.size() - 8) / 2 ? needle.size() - 8 : 0;
            prefix_of(needle, set.other_at[i], set.other_word[i], mask);
        }
    }
}

// The fields of the packed search, filled once: prepare_needle_set() leaves
// them empty for a set that it searches by its anchors.
void prepare_packed_search(needle_set &set)
{
    if (set.packed_ready || set.count == 0 || set.has_empty)
        return;
    choose_fingerprints(set, set.fingerprint_size);
    set.fingerprint_at_max = *std::max_element(set.fingerprint_at, set.fingerprint_at + set.count);
    choose_check_words(set);
    form_buckets(set);
    // The slot key: as many bytes from the fingerprint as every needle long
    // enough for one has there, up to 8.
    std::size_t key_size = 8;
    for (std::size_t i = 0; i < set.count; ++i) {
        const std::size_t after = set.needles[i].size() - set.fingerprint_at[i];
        if (set.needles[i].size() >= set.fingerprint_size && after < key_size)
            key_size = after;
    }
    std::memset(&set.fingerprint_mask, 0xff, key_size);
    for (std::size_t i = 0; i < set.count; ++i) {
        if (set.needles[i].size() < set.fingerprint_size) {
            set.short_needles |= std::uint64_t{1} << i;
        } else {
            std::uint64_t key = 0;
            std::uint64_t mask = 0;
            prefix_of(piece(set.needles[i], 0, set.fingerprint_at[i] + key_size), set.fingerprint_at[i], key, mask);
            set.fingerprint_slots[slot_of(key)] |= std::uint64_t{1} << i;
        }
    }
    set.packed_ready = true;
}

}  // namespace

void prepare_needle_set(needle_set &set, const std::string_view *needles, std::size_t count)
{
    set = needle_set{};
    set.count = std::min(count, NEEDLE_SET_MAX);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        set.needles[i] = needles[i];
        set.bytes[i] = needles[i].data();
        set.sizes[i] = needles[i].size();
        set.has_empty = set.has_empty || needles[i].empty();
        longest = std::max(longest, needles[i].size());
    }
    if (set.count == 0 || set.has_empty)
        return;
    std::size_t single = 0;
    for (std::size_t i = 0; i < set.count; ++i)
        single += set.needles[i].size() == 1 ? 1 : 0;
    for (std::size_t i = 0; i < set.count && single <= sizeof set.single_bytes; ++i) {
        if (set.needles[i].size() == 1)
            set.single_bytes[set.single_byte_count++] = set.needles[i][0];
    }
    set.fingerprint_size = std::min(longest, FINGERPRINT_MAX);
    choose_anchors(set);
    choose_pairs(set);
    choose_check_words(set);
    // A set searched by its anchors needs no buckets until the pump finds
    // that the input holds them too often (choose_anchor_search()).
    if (!set.by_anchors)
        prepare_packed_search(set);
}

void choose_anchor_search(needle_set &set, bool anchors)
{
    if (!anchors)
        prepare_packed_search(set);
    set.by_anchors = anchors;
}

bool holds_empty_needle(const needle_set &set)
{
    return set.has_empty;
}
