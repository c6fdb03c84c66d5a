// The vector scans behind find_text() and find_pair_where(), written once for
// any vector width. Included only by search_sse2.cpp and search_avx2.cpp,
// each inside a namespace of its own, after defining for its vector type:
//   VECTOR_BYTES, vector_t, load_vector(p), broadcast(byte), equal(a, b),
//   both(a, b), either(a, b) and mask_of(v) (one bit per byte).
// Raw pointers only: a library template instantiated here could be built
// for the wider CPU and then chosen by the linker for the whole program.

constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);
constexpr std::uint32_t ALL_LANES = VECTOR_BYTES == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << VECTOR_BYTES) - 1;

// Lanes for the bytes at `p` that are one of the first N of `wanted`.
template <std::size_t N>
vector_t set_lanes(const char *p, const vector_t *wanted)
{
    const vector_t bytes = load_vector(p);
    vector_t hits = equal(bytes, wanted[0]);
    for (std::size_t i = 1; i < N; ++i)
        hits = either(hits, equal(bytes, wanted[i]));
    return hits;
}

// Bits for the positions in [from, from + VECTOR_BYTES) that hold a byte of
// the first set and, `distance` further on, a byte of the second.
template <std::size_t N>
std::uint32_t pair_hits(const char *base, std::size_t from, std::size_t distance, const vector_t *first,
                        const vector_t *second)
{
    return mask_of(both(set_lanes<N>(base + from, first), set_lanes<N>(base + from + distance, second)));
}

// The loop of every scan: the first of `starts` positions that is a
// candidate, by `candidates_at(from)` (bits for [from, from + VECTOR_BYTES)),
// and that passes `passes(at)`. At least VECTOR_BYTES positions.
template <typename Candidates, typename Test>
std::size_t scan(std::size_t starts, Candidates candidates_at, Test passes)
{
    std::size_t from = 0;
    for (;;) {
        std::uint32_t candidates = 0;
        while (from + VECTOR_BYTES <= starts && (candidates = candidates_at(from)) == 0)
            from += VECTOR_BYTES;
        const bool last = candidates == 0;
        if (last) {
            if (from >= starts)
                return NOT_FOUND;
            // The last positions, in one step that overlaps the one before.
            const std::size_t step = starts - VECTOR_BYTES;
            candidates = candidates_at(step) & (ALL_LANES << (from - step));
            from = step;
        }
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (passes(at))
                return at;
        }
        if (last)
            return NOT_FOUND;
        from += VECTOR_BYTES;
    }
}

// Where the needle first occurs; the haystack has at least VECTOR_BYTES
// starts and the needle at least 2 bytes. The pair: the anchor byte and
// whichever end of the needle lies farther away from it.
std::size_t find_text_scan(const char *base, std::size_t size, const char *needle, std::size_t needle_size,
                           std::size_t anchor)
{
    const std::size_t other = anchor < needle_size - 1 - anchor ? needle_size - 1 : 0;
    const std::size_t low = anchor < other ? anchor : other;
    const std::size_t distance = (anchor < other ? other : anchor) - low;
    const vector_t first[1] = {broadcast(needle[low])};
    const vector_t second[1] = {broadcast(needle[low + distance])};
    return scan(
        size - needle_size + 1,
        [&](std::size_t from) { return pair_hits<1>(base + low, from, distance, first, second); },
        [&](std::size_t start) { return std::memcmp(base + start, needle, needle_size) == 0; });
}

// The sets, each padded with its first byte to N bytes; the text has at
// least VECTOR_BYTES positions before `distance`.
template <std::size_t N>
std::size_t find_pair_where_n(const char *base, std::size_t size, const char *first_set, std::size_t first_size,
                              std::size_t distance, const char *second_set, std::size_t second_size,
                              bool (*test)(const char *, std::size_t, std::size_t))
{
    vector_t first[N];
    vector_t second[N];
    for (std::size_t i = 0; i < N; ++i) {
        first[i] = broadcast(first_set[i < first_size ? i : 0]);
        second[i] = broadcast(second_set[i < second_size ? i : 0]);
    }
    return scan(
        size - distance, [&](std::size_t from) { return pair_hits<N>(base, from, distance, first, second); },
        [&](std::size_t at) { return test(base, size, at); });
}

// Sets of 1 to 8 bytes.
std::size_t find_pair_where_scan(const char *base, std::size_t size, const char *first_set, std::size_t first_size,
                                 std::size_t distance, const char *second_set, std::size_t second_size,
                                 bool (*test)(const char *, std::size_t, std::size_t))
{
    const std::size_t larger = first_size > second_size ? first_size : second_size;
    if (larger <= 2)
        return find_pair_where_n<2>(base, size, first_set, first_size, distance, second_set, second_size, test);
    if (larger <= 4)
        return find_pair_where_n<4>(base, size, first_set, first_size, distance, second_set, second_size, test);
    return find_pair_where_n<8>(base, size, first_set, first_size, distance, second_set, second_size, test);
}
