// The kernels' scans, written once for any vector width. Included inside
// the namespace of its kernel by each kernel file, after kernels.h, and
// after the file has defined, for its vector type:
//   VECTOR_BYTES, vector_t, mask_t and LANE_BITS (the bits per lane in a
//   mask, of which one is set for a lane that passes);
//   load_vector(p), broadcast(byte), equal(a, b), both(a, b), either(a, b)
//   and mask_of(v) (the mask of v's lanes, each all ones or all zeros);
// and, where the CPU has a byte shuffle (PACKED_SEARCH defined):
//   table_vector(p) (16 bytes, in every 16-byte lane), lookup(table, v) (the
//   table's bytes at v's lanes, each 0 to 15), low_nibbles(v),
//   high_nibbles(v), nonzero_lanes(v) (the mask of v's lanes that are not
//   zero) and store_vector(p, v).
// PAIR_SCAN defines pair_scan() and anchor_pair_search(), PACKED_SEARCH
// packed_search().
// Raw pointers only: a library template instantiated here could be built
// for the wider CPU and then chosen by the linker for the whole program.

#if defined(PAIR_SCAN) || defined(PACKED_SEARCH)

// The mask of lanes `first` and above.
inline mask_t lanes_from(std::size_t first)
{
    return first * LANE_BITS >= sizeof(mask_t) * 8 ? 0 : static_cast<mask_t>(~mask_t{0} << (first * LANE_BITS));
}

inline std::size_t lowest_lane(mask_t mask)
{
    return static_cast<std::size_t>(sizeof(mask_t) == 8 ? __builtin_ctzll(mask) : __builtin_ctz(static_cast<unsigned>(mask)))
           / LANE_BITS;
}

#endif

#if defined(PAIR_SCAN)

// The loop of every pair scan: the first of `starts` positions that is a
// hit, by `hits_at(from)` (the lanes of [from, from + VECTOR_BYTES)), and
// that passes `matches(at)`. At least VECTOR_BYTES positions.
template <typename Hits, typename Test>
std::size_t scan(std::size_t starts, Hits hits_at, Test matches)
{
    // The first of the hits of the vector at `from` that passes.
    auto first_match = [&](mask_t hits, std::size_t from) {
        for (; hits != 0; hits &= hits - 1) {
            const std::size_t at = from + lowest_lane(hits);
            if (matches(at))
                return at;
        }
        return NOT_FOUND;
    };
    std::size_t from = 0;
    // Two steps at a time, one branch for both while neither has a hit.
    for (; from + 2 * VECTOR_BYTES <= starts; from += 2 * VECTOR_BYTES) {
        const mask_t first = hits_at(from);
        const mask_t second = hits_at(from + VECTOR_BYTES);
        if ((first | second) != 0) {
            std::size_t at = first_match(first, from);
            if (at == NOT_FOUND)
                at = first_match(second, from + VECTOR_BYTES);
            if (at != NOT_FOUND)
                return at;
        }
    }
    if (from + VECTOR_BYTES <= starts) {
        const std::size_t at = first_match(hits_at(from), from);
        if (at != NOT_FOUND)
            return at;
        from += VECTOR_BYTES;
    }
    if (from >= starts)
        return NOT_FOUND;
    // The last positions, in one step that overlaps the one before.
    const std::size_t step = starts - VECTOR_BYTES;
    return first_match(hits_at(step) & lanes_from(from - step), step);
}

// A position is a hit when it holds the anchor byte and, at the right
// distance, whichever end of the needle lies farther away from it; each
// hit is compared in full.
std::size_t pair_scan(const char *base, std::size_t size, const char *needle, std::size_t needle_size,
                      std::size_t anchor)
{
    const std::size_t other = anchor < needle_size - 1 - anchor ? needle_size - 1 : 0;
    const std::size_t low = anchor < other ? anchor : other;
    const std::size_t distance = (anchor < other ? other : anchor) - low;
    const vector_t first = broadcast(needle[low]);
    const vector_t second = broadcast(needle[low + distance]);
    const char *const from_low = base + low;
    return scan(
        size - needle_size + 1,
        [&](std::size_t from) {
            return mask_of(both(equal(load_vector(from_low + from), first), equal(load_vector(from_low + from + distance), second)));
        },
        [&](std::size_t start) { return std::memcmp(base + start, needle, needle_size) == 0; });
}

// The definition is the one kernels.h declares: were it an overload, this
// would not compile.
static_assert(std::is_same_v<decltype(pair_scan), pair_scan_kernel>, "pair_scan() as kernels.h declares it");

// The anchor search by pairs, with A anchor bytes and T needles paired:
// the positions that hold a needle's anchor byte and its partner byte at
// the needle's offset from it, in order, each verified as the anchor
// search verifies an anchor. Where a partner would lie outside the
// haystack, the positions are taken one by one by the byte table.
template <std::size_t A, std::size_t T>
std::size_t anchor_pairs_of(const needle_set &set, const char *base, std::size_t size, match_list &list)
{
    vector_t anchor[A];
    for (std::size_t j = 0; j < A; ++j)
        anchor[j] = broadcast(static_cast<char>(set.anchor_bytes[j]));
    vector_t partner[T];
    std::ptrdiff_t offset[T];
    std::size_t anchor_of[T];
    for (std::size_t i = 0; i < T; ++i) {
        partner[i] = broadcast(static_cast<char>(set.pair_partner[i]));
        offset[i] = set.pair_offset[i];
        anchor_of[i] = set.pair_anchor[i];
    }
    // The lanes of the VECTOR_BYTES positions from `p` that hold a pair.
    auto hits_at = [&](const char *p) {
        const vector_t here = load_vector(p);
        if constexpr (A == 1) {
            vector_t partners = equal(load_vector(p + offset[0]), partner[0]);
            for (std::size_t i = 1; i < T; ++i)
                partners = either(partners, equal(load_vector(p + offset[i]), partner[i]));
            return mask_of(both(equal(here, anchor[0]), partners));
        } else {
            const vector_t anchors[A] = {equal(here, anchor[0]), equal(here, anchor[1])};
            vector_t hits = both(anchors[anchor_of[0]], equal(load_vector(p + offset[0]), partner[0]));
            for (std::size_t i = 1; i < T; ++i)
                hits = either(hits, both(anchors[anchor_of[i]], equal(load_vector(p + offset[i]), partner[i])));
            return mask_of(hits);
        }
    };
    std::size_t stop = verify_anchor_bytes(set, base, size, 0, set.pair_before, size, list);
    // Verifies the hits of the vector at `from`; false once the rest can
    // begin no needle that the list keeps.
    auto verified = [&](mask_t hits, std::size_t from) {
        for (; hits != 0; hits &= hits - 1) {
            const std::size_t hit = from + lowest_lane(hits);
            if (hit >= stop)
                return false;
            verify_anchored(set, base, size, hit, list);
            stop = anchors_end(set, list, size);
        }
        return true;
    };
    std::size_t at = set.pair_before;
    // Vectors from here on have every partner within the haystack: the
    // last begins at `last`.
    const std::size_t ends = set.pair_after + VECTOR_BYTES;
    if (size >= ends) {
        const std::size_t last = size - ends;
        // Two steps at a time, one branch for both while neither has a hit.
        for (; at < stop && at + VECTOR_BYTES <= last; at += 2 * VECTOR_BYTES) {
            const mask_t first = hits_at(base + at);
            const mask_t second = hits_at(base + at + VECTOR_BYTES);
            if ((first | second) != 0 && (!verified(first, at) || !verified(second, at + VECTOR_BYTES)))
                return list.count;
        }
        if (at < stop && at <= last) {
            if (!verified(hits_at(base + at), at))
                return list.count;
            at += VECTOR_BYTES;
        }
    }
    verify_anchor_bytes(set, base, size, at, size, stop, list);
    return list.count;
}

template <std::size_t A>
std::size_t anchor_pairs_with(const needle_set &set, const char *base, std::size_t size, match_list &list)
{
    static_assert(PAIRED_NEEDLES_MAX == 8, "a case for every count of needles paired");
    switch (set.pair_count) {
    case 1: return anchor_pairs_of<A, 1>(set, base, size, list);
    case 2: return anchor_pairs_of<A, 2>(set, base, size, list);
    case 3: return anchor_pairs_of<A, 3>(set, base, size, list);
    case 4: return anchor_pairs_of<A, 4>(set, base, size, list);
    case 5: return anchor_pairs_of<A, 5>(set, base, size, list);
    case 6: return anchor_pairs_of<A, 6>(set, base, size, list);
    case 7: return anchor_pairs_of<A, 7>(set, base, size, list);
    default: return anchor_pairs_of<A, 8>(set, base, size, list);
    }
}

std::size_t anchor_pair_search(const needle_set &set, const char *base, std::size_t size, match_list &list)
{
    static_assert(PAIRED_ANCHORS_MAX == 2, "a case for every count of anchor bytes paired");
    return set.anchor_count == 1 ? anchor_pairs_with<1>(set, base, size, list)
                                 : anchor_pairs_with<2>(set, base, size, list);
}

static_assert(std::is_same_v<decltype(anchor_pair_search), anchor_pair_kernel>,
              "anchor_pair_search() as kernels.h declares it");

#endif

#if defined(PACKED_SEARCH)

// The needles of `buckets` whose fingerprint begins at `at` go into the list.
inline void verify(const needle_set &set, const char *base, std::size_t size, std::size_t at, unsigned buckets,
                   match_list &list)
{
    ++list.stops;
    const std::uint64_t fingerprint = load_word(base + at, size - at) & set.fingerprint_mask;
    std::uint64_t needles = set.needles_of_buckets[buckets]
                            & (set.fingerprint_slots[slot_of(fingerprint)] | set.short_needles);
    for (; needles != 0; needles &= needles - 1) {
        const auto i = static_cast<std::size_t>(__builtin_ctzll(needles));
        if (at >= set.fingerprint_at[i] && needle_at(set, i, base, size, at - set.fingerprint_at[i]))
            record(list, at - set.fingerprint_at[i], set.sizes[i], i);
    }
}

// The buckets whose whole fingerprint of F bytes may begin at each of the
// VECTOR_BYTES positions from `p`: for each fingerprint byte k, those that
// both the low and the high nibble of the byte k further on allow.
template <std::size_t F>
inline vector_t buckets_at(const char *p, const vector_t *low, const vector_t *high)
{
    vector_t bytes = load_vector(p);
    vector_t buckets = both(lookup(low[0], low_nibbles(bytes)), lookup(high[0], high_nibbles(bytes)));
    for (std::size_t k = 1; k < F; ++k) {
        bytes = load_vector(p + k);
        buckets = both(buckets, both(lookup(low[k], low_nibbles(bytes)), lookup(high[k], high_nibbles(bytes))));
    }
    return buckets;
}

// Verifies the passing `lanes` of the window at `from`, whose buckets are
// in `lane_buckets`. True when the list is settled. Nothing here calls out
// but on rare paths.
inline bool examine(const needle_set &set, const char *base, std::size_t size, std::size_t from, mask_t lanes,
                    const std::uint8_t *lane_buckets, match_list &list)
{
    for (; lanes != 0; lanes &= lanes - 1) {
        const std::size_t lane = lowest_lane(lanes);
        if (settled(list, from + lane, set.fingerprint_at_max))
            return true;
        // Nor can this position's own needles, which begin closer to it.
        if (settled(list, from + lane, set.bucket_reach[lane_buckets[lane]]))
            continue;
        verify(set, base, size, from + lane, lane_buckets[lane], list);
    }
    return settled(list, from + VECTOR_BYTES, set.fingerprint_at_max);
}

// The packed search with fingerprints of F bytes.
template <std::size_t F>
std::size_t packed_search_of(const needle_set &set, const char *base, std::size_t size, match_list &list)
{
    vector_t low[F];
    vector_t high[F];
    for (std::size_t k = 0; k < F; ++k) {
        low[k] = table_vector(set.low_nibbles[k]);
        high[k] = table_vector(set.high_nibbles[k]);
    }
    // A stretch of windows is scanned first, keeping those with passing
    // lanes without a branch, and only then verified: the scan keeps its
    // tables in registers, and does not guess whether a window has any.
    constexpr std::size_t STRETCH = 16;
    alignas(VECTOR_BYTES) std::uint8_t kept_buckets[STRETCH][VECTOR_BYTES];
    mask_t kept_lanes[STRETCH];
    std::size_t kept_from[STRETCH];
    std::size_t from = 0;
    while (from + VECTOR_BYTES + F - 1 <= size) {
        std::size_t kept = 0;
        for (std::size_t window = 0; window < STRETCH && from + VECTOR_BYTES + F - 1 <= size; ++window) {
            const vector_t buckets = buckets_at<F>(base + from, low, high);
            const mask_t lanes = nonzero_lanes(buckets);
            store_vector(kept_buckets[kept], buckets);
            kept_lanes[kept] = lanes;
            kept_from[kept] = from;
            kept += lanes != 0 ? 1 : 0;
            from += VECTOR_BYTES;
        }
        for (std::size_t k = 0; k < kept; ++k) {
            if (examine(set, base, size, kept_from[k], kept_lanes[k], kept_buckets[k], list))
                return list.count;
        }
    }
    // The last positions that a whole fingerprint fits after: in one window
    // that overlaps the one before, or, in a haystack shorter than a
    // window, from a copy padded past its end (what the padding seems to
    // hold, verify() rules out).
    alignas(VECTOR_BYTES) std::uint8_t lane_buckets[VECTOR_BYTES];
    const std::size_t fitting = size >= F ? size - F + 1 : 0;  // positions where F bytes fit
    if (from < fitting && size >= VECTOR_BYTES + F - 1) {
        const std::size_t step = size - (VECTOR_BYTES + F - 1);
        const vector_t buckets = buckets_at<F>(base + step, low, high);
        const mask_t lanes = nonzero_lanes(buckets) & lanes_from(from - step);
        store_vector(lane_buckets, buckets);
        if (lanes != 0 && examine(set, base, size, step, lanes, lane_buckets, list))
            return list.count;
    } else if (from < fitting) {
        char padded[VECTOR_BYTES + F - 1] = {};
        std::memcpy(padded, base + from, size - from);
        const vector_t buckets = buckets_at<F>(padded, low, high);
        const mask_t lanes = nonzero_lanes(buckets) & static_cast<mask_t>(~lanes_from(fitting - from));
        store_vector(lane_buckets, buckets);
        if (lanes != 0 && examine(set, base, size, from, lanes, lane_buckets, list))
            return list.count;
    }
    // Where fewer than F bytes are left, only a shorter needle can begin.
    for (std::size_t at = fitting < from ? from : fitting; at < size && set.short_needles != 0; ++at) {
        for (std::uint64_t needles = set.short_needles; needles != 0; needles &= needles - 1) {
            const auto i = static_cast<std::size_t>(__builtin_ctzll(needles));
            if (needle_at(set, i, base, size, at))
                record(list, at, set.sizes[i], i);
        }
    }
    return list.count;
}

std::size_t packed_search(const needle_set &set, const char *base, std::size_t size, match_list &list)
{
    switch (set.fingerprint_size) {
    case 1: return packed_search_of<1>(set, base, size, list);
    case 2: return packed_search_of<2>(set, base, size, list);
    default: return packed_search_of<3>(set, base, size, list);
    }
}

static_assert(std::is_same_v<decltype(packed_search), packed_search_kernel>, "packed_search() as kernels.h declares it");

#endif
