// Containment, fast.
//
// find_text() is a pair filter: a position is a candidate only when it holds
// the needle's rarest byte and, at the right distance, the needle's first or
// last byte; candidates are few, and each is compared in full. The vector
// scans test 16 or 32 positions at once (search_scan.h); one-byte needles,
// haystacks of a few lines and CPUs without vector scans take memchr on the
// rarest byte, which costs less to start.
//
// find_all() and its kin are a packed multi-text search: each text gets a
// fingerprint of up to three of its bytes, the fingerprints are grouped into
// eight buckets, and a byte shuffle tests 16 or 32 positions at once against
// all buckets (AVX2 or SSSE3 on x86-64, chosen at run time, and NEON on
// aarch64). Where there is no shuffle, the positions that hold one of the
// texts' anchor bytes are found with memchr or a byte table, and a key of
// the bytes there picks the texts to compare. Either way a pass costs about
// the same for one text as for fifty.
#include "search.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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
std::size_t find_all_scan(const text_set &, const char *, std::size_t, text_match *, std::size_t, bool);
}  // namespace ssse3
#endif
#if defined(DIAGFILTER_HAVE_AVX2) && !defined(DIAGFILTER_NO_AVX2)
#define DIAGFILTER_AVX2 1
namespace avx2 {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
std::size_t find_all_scan(const text_set &, const char *, std::size_t, text_match *, std::size_t, bool);
}  // namespace avx2
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DIAGFILTER_NEON 1
namespace neon {
std::size_t find_text_scan(const char *, std::size_t, const char *, std::size_t, std::size_t);
std::size_t find_all_scan(const text_set &, const char *, std::size_t, text_match *, std::size_t, bool);
}  // namespace neon
#endif
#endif

namespace plain {
#include "search_scan.h"
}  // namespace plain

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

// One memchr per candidate: for one-byte needles, short haystacks, and
// where vector scans are missing.
std::size_t find_by_anchor(std::string_view haystack, std::string_view needle, std::size_t anchor)
{
    const char *const base = haystack.data();
    const char *at = base + anchor;
    const char *const stop = base + (haystack.size() - needle.size()) + anchor + 1;
    while (at < stop) {
        at = static_cast<const char *>(std::memchr(at, needle[anchor], static_cast<std::size_t>(stop - at)));
        if (at == nullptr)
            return NOT_FOUND;
        if (std::memcmp(at - anchor, needle.data(), needle.size()) == 0)
            return static_cast<std::size_t>(at - anchor - base);
        ++at;
    }
    return NOT_FOUND;
}

// ---- How a set of texts is prepared ----

// The share of each byte in compiler output, from BYTE_GROUPS. Used to
// choose fingerprints, buckets and anchors that few positions will pass.
constexpr std::array<double, 256> make_byte_shares()
{
    // Plain loops: the library's algorithms are not constexpr in C++17.
    std::array<double, 256> shares{};
    for (double &share : shares)
        share = 0.1;  // cppcheck-suppress useStlAlgorithm ; of 10000: bytes not listed
    for (const byte_group &group : BYTE_GROUPS) {
        for (const char *byte = group.bytes; *byte != '\0'; ++byte)
            shares[static_cast<unsigned char>(*byte)] = group.per_10000;
    }
    double total = 0;
    for (const double share : shares)
        total += share;  // cppcheck-suppress useStlAlgorithm
    for (double &share : shares)
        share /= total;  // cppcheck-suppress useStlAlgorithm
    return shares;
}

constexpr std::array<double, 256> BYTE_SHARES = make_byte_shares();

double share_of(char byte)
{
    return BYTE_SHARES[static_cast<unsigned char>(byte)];
}

// text.substr() without its range check, which would bring in the C++
// runtime's exceptions: `at` is within the text.
std::string_view piece(std::string_view text, std::size_t at, std::size_t size)
{
    return {text.data() + at, text.size() - at < size ? text.size() - at : size};
}

// Three-byte strings that compiler output holds far more often than their
// bytes' shares say: pieces of paths, of the diagnostics' own words and of
// English. As fingerprints they would pass almost every line.
constexpr std::string_view COMMON_TRIGRAMS[] = {
    "src", "rc/", "lib", "ib/", "inc", "ncl", "clu", "lud", "ude", "de/", "/in", "obj", "bj/", ".c(", ".h:", "cpp",
    "EDC", "DC0", "war", "arn", "rni", "nin", "ing", "err", "rro", "ror", "ati", "ona", "nal", "tio", "ion",
    "the", "The", "ent", "and", "ter", "for", "not", "tha", "hat", "ect", "con", "ess", "all", "ver", "ere",
};

constexpr double COMMON_SHARE = 1.0 / 2000;  // of positions: about once in a line or two

bool is_common(std::string_view window)
{
    return std::any_of(std::begin(COMMON_TRIGRAMS), std::end(COMMON_TRIGRAMS),
                       [window](std::string_view common) { return window == common; });
}

// Fingerprints begin within this many bytes of a text's start: bounds the
// work of choosing them, and how far a search looks on past a first match.
constexpr std::size_t FINGERPRINT_REACH = 32;
static_assert(FINGERPRINT_REACH < 256, "a bucket's reach is kept in a byte");

// The fingerprint of each text: the window of `size` bytes that the fewest
// positions of compiler output are likely to hold, times the number of
// texts that share it (each shared window is verified for each of them).
// All windows are sorted once, so that equal ones lie together.
struct window_of {
    std::uint32_t key;
    std::uint8_t text;
    std::uint8_t at;
};

window_of windows[TEXT_SET_MAX * (FINGERPRINT_REACH + 1)];

void choose_fingerprints(text_set &set, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        const std::string_view text = set.texts[i];
        if (text.size() < size)
            continue;
        const std::size_t last = text.size() - size < FINGERPRINT_REACH ? text.size() - size : FINGERPRINT_REACH;
        for (std::size_t at = 0; at <= last; ++at) {
            std::uint32_t key = 0;
            for (std::size_t k = 0; k < size; ++k)
                key = key << 8 | static_cast<unsigned char>(text[at + k]);
            windows[count++] = {key, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(at)};
        }
    }
    std::sort(windows, windows + count, [](const window_of &a, const window_of &b) {
        return a.key != b.key ? a.key < b.key : a.text != b.text ? a.text < b.text : a.at < b.at;
    });
    double best_cost[TEXT_SET_MAX];
    std::fill(std::begin(best_cost), std::end(best_cost), 2.0);  // more than any share
    for (std::size_t run = 0; run < count;) {
        std::size_t end = run;
        std::size_t texts = 0;
        for (; end < count && windows[end].key == windows[run].key; ++end)
            texts += end == run || windows[end].text != windows[end - 1].text ? 1 : 0;
        for (std::size_t w = run; w < end; ++w) {
            const std::size_t i = windows[w].text;
            double share = 1;
            for (std::size_t k = 0; k < size; ++k)
                share *= share_of(set.texts[i][windows[w].at + k]);
            if (is_common(piece(set.texts[i], windows[w].at, size)) && share < COMMON_SHARE)
                share = COMMON_SHARE;
            const double cost = share * static_cast<double>(texts);
            if (cost < best_cost[i] || (cost == best_cost[i] && windows[w].at < set.fingerprint_at[i])) {
                best_cost[i] = cost;
                set.fingerprint_at[i] = windows[w].at;
            }
        }
        run = end;
    }
}

// A group of fingerprints, while buckets are formed: for each fingerprint
// byte, the low and the high nibbles that its members hold there (all of
// them where a member is too short to have that byte).
struct fingerprint_group {
    std::uint16_t low[FINGERPRINT_MAX];
    std::uint16_t high[FINGERPRINT_MAX];
    std::uint64_t texts;
    std::size_t members;
    double cost;
};

// How often a group's bucket passes a position, times the work that costs:
// a fixed part for each candidate, and one compare for each member.
double group_cost(const fingerprint_group &group, std::size_t size)
{
    double passes = 1;
    for (std::size_t k = 0; k < size; ++k) {
        double share = 0;
        for (unsigned highs = group.high[k]; highs != 0; highs &= highs - 1) {
            const auto high = static_cast<unsigned>(__builtin_ctz(highs));
            for (unsigned lows = group.low[k]; lows != 0; lows &= lows - 1)
                share += BYTE_SHARES[high << 4 | static_cast<unsigned>(__builtin_ctz(lows))];
        }
        passes *= share;
    }
    return passes * static_cast<double>(4 + group.members);
}

fingerprint_group merged(const fingerprint_group &a, const fingerprint_group &b, std::size_t size)
{
    fingerprint_group group{};
    for (std::size_t k = 0; k < FINGERPRINT_MAX; ++k) {
        group.low[k] = static_cast<std::uint16_t>(a.low[k] | b.low[k]);
        group.high[k] = static_cast<std::uint16_t>(a.high[k] | b.high[k]);
    }
    group.texts = a.texts | b.texts;
    group.members = a.members + b.members;
    group.cost = group_cost(group, size);
    return group;
}

// What joining groups a and b adds to the cost, while buckets are formed.
double join_costs[TEXT_SET_MAX][TEXT_SET_MAX];

// Groups the fingerprints into at most BUCKET_COUNT buckets: starting from
// one group per distinct fingerprint, the two groups whose union costs the
// least more than they do apart are joined, until few enough remain.
void form_buckets(text_set &set)
{
    const std::size_t size = set.fingerprint_size;
    fingerprint_group groups[TEXT_SET_MAX];
    std::size_t group_count = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        fingerprint_group own{};
        const std::string_view text = set.texts[i];
        for (std::size_t k = 0; k < size; ++k) {
            if (set.fingerprint_at[i] + k < text.size()) {
                const auto byte = static_cast<unsigned char>(text[set.fingerprint_at[i] + k]);
                own.low[k] = static_cast<std::uint16_t>(1U << (byte & 15U));
                own.high[k] = static_cast<std::uint16_t>(1U << (byte >> 4U));
            } else {
                own.low[k] = own.high[k] = 0xffff;
            }
        }
        std::size_t same = 0;
        while (same < group_count && (std::memcmp(groups[same].low, own.low, sizeof own.low) != 0
                                      || std::memcmp(groups[same].high, own.high, sizeof own.high) != 0))
            ++same;
        if (same == group_count)
            groups[group_count++] = own;
        groups[same].texts |= std::uint64_t{1} << i;
        ++groups[same].members;
        groups[same].cost = group_cost(groups[same], size);
    }
    auto join_cost = [&](std::size_t a, std::size_t b) {
        return merged(groups[a], groups[b], size).cost - groups[a].cost - groups[b].cost;
    };
    for (std::size_t a = 0; a < group_count; ++a) {
        for (std::size_t b = a + 1; b < group_count; ++b)
            join_costs[a][b] = join_costs[b][a] = join_cost(a, b);
    }
    while (group_count > BUCKET_COUNT) {
        std::size_t join_a = 0;
        std::size_t join_b = 1;
        for (std::size_t a = 0; a < group_count; ++a) {
            for (std::size_t b = a + 1; b < group_count; ++b) {
                if (join_costs[a][b] < join_costs[join_a][join_b]) {
                    join_a = a;
                    join_b = b;
                }
            }
        }
        groups[join_a] = merged(groups[join_a], groups[join_b], size);
        // The last group takes join_b's place; join_a < join_b keeps its own.
        --group_count;
        if (join_b != group_count) {
            groups[join_b] = groups[group_count];
            for (std::size_t c = 0; c < group_count; ++c)
                join_costs[join_b][c] = join_costs[c][join_b] = join_costs[group_count][c];
        }
        for (std::size_t c = 0; c < group_count; ++c) {
            if (c != join_a)
                join_costs[join_a][c] = join_costs[c][join_a] = join_cost(join_a, c);
        }
    }
    for (std::size_t buckets = 0; buckets < 256; ++buckets) {
        for (std::size_t b = 0; b < group_count; ++b) {
            if ((buckets >> b & 1) != 0)
                set.texts_of_buckets[buckets] |= groups[b].texts;
        }
        for (std::uint64_t texts = set.texts_of_buckets[buckets]; texts != 0; texts &= texts - 1) {
            const std::size_t at = set.fingerprint_at[__builtin_ctzll(texts)];
            if (at > set.bucket_reach[buckets])
                set.bucket_reach[buckets] = static_cast<std::uint8_t>(at);
        }
    }
    for (std::size_t b = 0; b < group_count; ++b) {
        for (std::size_t k = 0; k < size; ++k) {
            for (unsigned nibble = 0; nibble < 16; ++nibble) {
                if ((groups[b].low[k] >> nibble & 1) != 0)
                    set.low_nibbles[k][nibble] = static_cast<std::uint8_t>(set.low_nibbles[k][nibble] | 1U << b);
                if ((groups[b].high[k] >> nibble & 1) != 0)
                    set.high_nibbles[k][nibble] = static_cast<std::uint8_t>(set.high_nibbles[k][nibble] | 1U << b);
            }
        }
    }
}

// Up to 8 bytes of `text` from `at`, as a word and the mask of the bytes it
// holds: compared with a word loaded from a haystack the same way, this
// tests those bytes whatever the CPU's byte order.
void prefix_of(std::string_view text, std::size_t at, std::uint64_t &word, std::uint64_t &mask)
{
    const std::size_t size = text.size() - at < 8 ? text.size() - at : 8;
    unsigned char ones[8] = {};
    std::memset(ones, 0xff, size);
    word = 0;
    std::memcpy(&word, text.data() + at, size);
    std::memcpy(&mask, ones, sizeof mask);
}

using plain::slot_of;
static_assert(KEY_SLOT_COUNT == 256, "slot_of() makes 8 bits");

// A byte that every text holds, and that is rarer than this, makes a good
// single anchor: memchr finds it fast.
constexpr double SINGLE_ANCHOR_SHARE = 0.02;

// For each text, the bytes it holds, one bit each.
std::uint64_t bytes_held[TEXT_SET_MAX][4];

bool holds_byte(std::size_t text, int byte)
{
    return (bytes_held[text][byte >> 6] >> (byte & 63) & 1) != 0;
}

// The anchors of the plain search: the rarest byte that every text holds,
// when it is rare enough, else a small set of rare bytes that covers all
// texts, chosen greedily. Each text anchors at the first of its bytes in
// the set, which leaves the longest key after it.
void choose_anchors(text_set &set)
{
    for (std::size_t i = 0; i < set.count; ++i) {
        std::memset(bytes_held[i], 0, sizeof bytes_held[i]);
        for (const char byte : set.texts[i]) {
            const auto value = static_cast<unsigned char>(byte);
            bytes_held[i][value >> 6] |= std::uint64_t{1} << (value & 63);
        }
    }
    int single = -1;
    for (int byte = 0; byte < 256; ++byte) {
        std::size_t holders = 0;
        while (holders < set.count && holds_byte(holders, byte))
            ++holders;
        const double share = BYTE_SHARES[static_cast<std::size_t>(byte)];
        if (holders == set.count && share < SINGLE_ANCHOR_SHARE
            && (single < 0 || share < BYTE_SHARES[static_cast<std::size_t>(single)]))
            single = byte;
    }
    std::uint64_t uncovered = set.count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << set.count) - 1;
    while (uncovered != 0) {
        // Texts are not empty, so some byte covers one.
        int best = single;
        double best_score = 0;
        for (int byte = 0; single < 0 && byte < 256; ++byte) {
            std::size_t covers = 0;
            for (std::uint64_t left = uncovered; left != 0; left &= left - 1)
                covers += holds_byte(static_cast<std::size_t>(__builtin_ctzll(left)), byte) ? 1 : 0;
            const double score = static_cast<double>(covers) / BYTE_SHARES[static_cast<std::size_t>(byte)];
            if (covers > 0 && score > best_score) {
                best_score = score;
                best = byte;
            }
        }
        set.is_anchor[best] = true;
        for (std::uint64_t left = uncovered; left != 0; left &= left - 1) {
            const auto i = static_cast<std::size_t>(__builtin_ctzll(left));
            const void *found = std::memchr(set.texts[i].data(), best, set.texts[i].size());
            if (found != nullptr) {
                set.anchor_at[i] = static_cast<std::size_t>(static_cast<const char *>(found) - set.texts[i].data());
                uncovered &= ~(std::uint64_t{1} << i);
            }
        }
    }
    std::size_t anchors = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (set.is_anchor[byte]) {
            ++anchors;
            set.single_anchor = byte;
        }
    }
    if (anchors > 1)
        set.single_anchor = -1;
    set.key_size = 8;
    for (std::size_t i = 0; i < set.count; ++i) {
        if (set.texts[i].size() - set.anchor_at[i] < set.key_size)
            set.key_size = set.texts[i].size() - set.anchor_at[i];
        if (set.anchor_at[i] > set.anchor_at_max)
            set.anchor_at_max = set.anchor_at[i];
    }
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        prefix_of(piece(set.texts[i], 0, set.anchor_at[i] + set.key_size), set.anchor_at[i], key, set.key_mask);
        set.slot_texts[slot_of(key)] |= std::uint64_t{1} << i;
    }
}

// ---- The plain search ----

// The texts anchored at `at` go into the list.
void verify_anchored(const text_set &set, const char *base, std::size_t size, std::size_t at, plain::found_list &list)
{
    const std::uint64_t key = plain::load_word(base + at, size - at < set.key_size ? size - at : set.key_size);
    for (std::uint64_t texts = set.slot_texts[slot_of(key & set.key_mask)]; texts != 0; texts &= texts - 1) {
        const auto i = static_cast<std::size_t>(__builtin_ctzll(texts));
        if (at >= set.anchor_at[i] && plain::text_at(set, i, base, size, at - set.anchor_at[i]))
            plain::record(list, at - set.anchor_at[i], set.sizes[i], i);
    }
}

// Unused where every CPU has a vector path (aarch64).
[[maybe_unused]] std::size_t find_all_plain(const text_set &set, const char *base, std::size_t size, text_match *found,
                                            std::size_t room, bool any)
{
    plain::found_list list{found, room, 0, any};
    // Where anchors stop mattering: once the list is full, only those within
    // reach of its last start can begin an earlier text (none, for `any`).
    auto limit = [&]() -> std::size_t {
        if (list.count < room)
            return size;
        if (any)
            return 0;
        const std::size_t reach_end = list.found[room - 1].at + set.anchor_at_max + 1;
        return reach_end < size ? reach_end : size;
    };
    if (set.single_anchor >= 0) {
        for (std::size_t at = 0, stop = size; at < stop; ++at) {
            const void *anchor = std::memchr(base + at, set.single_anchor, stop - at);
            if (anchor == nullptr)
                break;
            at = static_cast<std::size_t>(static_cast<const char *>(anchor) - base);
            verify_anchored(set, base, size, at, list);
            stop = limit();
        }
        return list.count;
    }
    const auto *const bytes = reinterpret_cast<const unsigned char *>(base);
    for (std::size_t at = 0, stop = size; at < stop; ++at) {
        if (set.is_anchor[bytes[at]]) {
            verify_anchored(set, base, size, at, list);
            stop = limit();
        }
    }
    return list.count;
}

// The index of the first empty text, which a set with one has.
std::size_t first_empty(const text_set &set)
{
    std::size_t i = 0;
    while (!set.texts[i].empty())
        ++i;
    return i;
}

}  // namespace

const char *last_newline(const char *text, std::size_t size)
{
#if defined(__GLIBC__)
    return static_cast<const char *>(memrchr(text, '\n', size));
#else
    while (size > 0) {
        if (text[--size] == '\n')
            return text + size;
    }
    return nullptr;
#endif
}

// Below this, memchr on the rarest byte costs less than starting a scan.
constexpr std::size_t SHORT_HAYSTACK = 256;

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
    return find_by_anchor(haystack, needle, anchor);
}

void build_text_set(text_set &set, const std::string_view *texts, std::size_t count)
{
    set = text_set{};
    set.count = count < TEXT_SET_MAX ? count : TEXT_SET_MAX;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        set.texts[i] = texts[i];
        set.bytes[i] = texts[i].data();
        set.sizes[i] = texts[i].size();
        set.has_empty = set.has_empty || texts[i].empty();
        longest = texts[i].size() > longest ? texts[i].size() : longest;
    }
    if (set.count == 0 || set.has_empty)
        return;
    std::size_t single = 0;
    for (std::size_t i = 0; i < set.count; ++i)
        single += set.texts[i].size() == 1 ? 1 : 0;
    for (std::size_t i = 0; i < set.count && single <= sizeof set.single_bytes; ++i) {
        if (set.texts[i].size() == 1)
            set.single_bytes[set.single_byte_count++] = set.texts[i][0];
    }
    set.fingerprint_size = longest < FINGERPRINT_MAX ? longest : FINGERPRINT_MAX;
    choose_fingerprints(set, set.fingerprint_size);
    for (std::size_t i = 0; i < set.count; ++i) {
        if (set.fingerprint_at[i] > set.fingerprint_at_max)
            set.fingerprint_at_max = set.fingerprint_at[i];
        // The check word holds the fingerprint, or lies at the nearer end of
        // a text of up to 16 bytes, so that the two words cover all of it.
        const std::string_view text = set.texts[i];
        const std::size_t at = set.fingerprint_at[i];
        if (text.size() <= 8)
            set.check_at[i] = 0;
        else if (text.size() <= 16)
            set.check_at[i] = at <= (text.size() - 8) / 2 ? 0 : text.size() - 8;
        else
            set.check_at[i] = at < text.size() - 8 ? at : text.size() - 8;
        prefix_of(text, set.check_at[i], set.check_word[i], set.check_mask[i]);
        if (text.size() > 8) {
            std::uint64_t mask = 0;
            set.other_at[i] = set.check_at[i] <= (text.size() - 8) / 2 ? text.size() - 8 : 0;
            prefix_of(text, set.other_at[i], set.other_word[i], mask);
        }
    }
    form_buckets(set);
    // The slot key: as many bytes from the fingerprint as every text long
    // enough for one has there, up to 8.
    std::size_t key_size = 8;
    for (std::size_t i = 0; i < set.count; ++i) {
        const std::size_t after = set.texts[i].size() - set.fingerprint_at[i];
        if (set.texts[i].size() >= set.fingerprint_size && after < key_size)
            key_size = after;
    }
    std::memset(&set.fingerprint_mask, 0xff, key_size);
    for (std::size_t i = 0; i < set.count; ++i) {
        if (set.texts[i].size() < set.fingerprint_size) {
            set.short_texts |= std::uint64_t{1} << i;
        } else {
            std::uint64_t key = 0;
            std::uint64_t mask = 0;
            prefix_of(piece(set.texts[i], 0, set.fingerprint_at[i] + key_size), set.fingerprint_at[i], key, mask);
            set.fingerprint_slots[slot_of(key)] |= std::uint64_t{1} << i;
        }
    }
    choose_anchors(set);
}

namespace {

std::size_t search_set(const text_set &set, std::string_view haystack, text_match *found, std::size_t room, bool any)
{
    if (set.has_empty) {
        found[0] = {0, 0, first_empty(set)};
        return 1;
    }
    if (set.count == 0 || haystack.empty())
        return 0;
#if defined(DIAGFILTER_AVX2)
    if (CPU_HAS_AVX2)
        return avx2::find_all_scan(set, haystack.data(), haystack.size(), found, room, any);
#endif
#if defined(DIAGFILTER_SSSE3)
    if (CPU_HAS_SSSE3)
        return ssse3::find_all_scan(set, haystack.data(), haystack.size(), found, room, any);
#endif
#if defined(DIAGFILTER_NEON)
    return neon::find_all_scan(set, haystack.data(), haystack.size(), found, room, any);
#else
    return find_all_plain(set, haystack.data(), haystack.size(), found, room, any);
#endif
}

}  // namespace

std::size_t find_all(const text_set &set, std::string_view haystack, text_match *found, std::size_t room)
{
    return search_set(set, haystack, found, room, false);
}

text_match find_any(const text_set &set, std::string_view haystack)
{
    text_match found{NOT_FOUND, 0, 0};
    search_set(set, haystack, &found, 1, false);
    return found;
}

bool holds_any(const text_set &set, std::string_view haystack)
{
    for (std::size_t i = 0; i < set.single_byte_count; ++i) {
        if (std::memchr(haystack.data(), set.single_bytes[i], haystack.size()) != nullptr)
            return true;
    }
    text_match found{NOT_FOUND, 0, 0};
    return search_set(set, haystack, &found, 1, true) != 0;
}
