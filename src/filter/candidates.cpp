// What the pump looks for: what the run says, or the cheaper way by the
// cost model below, weighed on the first block and again as the input goes
// by (doc/search.md).
#include "candidates.h"

#include "suppress.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The choice is reviewed each time this many bytes have been searched, on
// a sample of what is searched next.
constexpr std::size_t REVIEW_INTERVAL = std::size_t{4} << 20;
constexpr std::size_t REVIEW_SAMPLE = std::size_t{32} << 10;
constexpr std::size_t REVIEW_HITS = 512;

// What the run asks for, and what is learnt of the input as it goes by.
struct candidate_state {
    look_for looking = look_for::cheaper;
    bool look_for_marker = false;
    bool reviewed = false;
    std::size_t searched_since_review = 0;
    // For each pattern, where the marker began from it in the last chunk it
    // silenced.
    std::ptrdiff_t marker_from_pattern[MAX_SUPPRESS_PATTERNS] = {};
};

candidate_state state;

std::string_view rest_of(std::string_view text, std::size_t from)
{
    return {text.data() + from, text.size() - from};
}

// The first `room` occurrences in `text` of what `marker` says; `stops`
// as find_first_matches() counts them, where given.
std::size_t find_looked_for(std::string_view text, bool marker, needle_match *found, std::size_t room,
                            std::size_t *stops = nullptr)
{
    if (!marker)
        return find_first_matches(pattern_set(), text, found, room, stops);
    std::size_t count = 0;
    for (std::size_t from = 0; count < room && from < text.size(); ++count) {
        const std::size_t at = find_warning_marker(rest_of(text, from));
        if (at == NOT_FOUND)
            break;
        found[count] = {from + at, WARNING_MARKER.size(), 0};
        from += at + 1;
    }
    return count;
}

// The cost model: what looking one way costs per byte, in units of what
// one pattern found costs. Looking for the marker scans the bytes and cuts
// out and decides each line that holds one, by searching it for the
// patterns. Looking for the patterns scans the bytes, and each pattern
// found is checked, and each line that holds one is cut out and looked at
// for the marker, first where the marker stood from that pattern the last
// time; that is in vain where the line is no warning. The weights are the
// instruction counts of each of these, measured by bench/cost_weights.sh
// (callgrind, the release build on x86-64 with AVX2, on real compiler output
// and on bench/make_stream's streams), which prints them: one pattern found
// costs about 20 instructions.
//
// The patterns' search costs what its way costs (search.h): the packed
// search about the same at every byte, and each position where it stops to
// compare needles; the anchor search little per byte, and more at each
// anchor.
constexpr double MARKER_SCAN_PER_BYTE = 0.0285;
constexpr double MARKER_LINE = 35.4;
constexpr double PATTERNS_SCAN_PER_BYTE = 0.0837;
constexpr double PATTERNS_SCAN_STOP = 5.03;
constexpr double PATTERNS_ANCHORED_SCAN_PER_BYTE = 0.0251;
constexpr double PATTERNS_ANCHORED_STOP = 5.08;
constexpr double PATTERN_LINE = 13.3;
constexpr double PATTERN_NON_WARNING_LINE = 2.89;

// What the model makes of what looking one way counted, per byte.
double cost_of(const search_counts &counts, bool marker)
{
    const double bytes = static_cast<double>(counts.bytes == 0 ? 1 : counts.bytes);
    if (marker)
        return MARKER_SCAN_PER_BYTE + MARKER_LINE * static_cast<double>(counts.lines) / bytes;
    return (counts.by_anchors ? PATTERNS_ANCHORED_SCAN_PER_BYTE : PATTERNS_SCAN_PER_BYTE)
           + ((counts.by_anchors ? PATTERNS_ANCHORED_STOP : PATTERNS_SCAN_STOP) * static_cast<double>(counts.stops)
              + static_cast<double>(counts.occurrences) + PATTERN_LINE * static_cast<double>(counts.lines)
              + PATTERN_NON_WARNING_LINE * static_cast<double>(counts.non_warning_lines))
                 / bytes;
}

double search_cost(std::string_view sample, bool marker)
{
    return cost_of(count_looked_for(sample, marker, REVIEW_HITS), marker);
}

// Searched by anchor bytes that stand at more than this share of the
// input's positions, the patterns may cost less with the packed search. Far
// above what prepare_needle_set() lets through for compiler output, so that
// on such output the packed search's tables need not be made at all.
constexpr double ANCHORS_OFTEN = 0.02;

void review(std::string_view text)
{
    const std::string_view sample{text.data(), std::min(text.size(), REVIEW_SAMPLE)};
    const search_counts counts = count_looked_for(sample, false, REVIEW_HITS);
    double patterns_cost = cost_of(counts, false);
    // The patterns' own search, the anchor search or the packed one: the
    // cheaper on this input, which may hold the anchor bytes far more or
    // far less often than compiler output does.
    needle_set &patterns = pattern_set();
    const bool anchors_often = static_cast<double>(counts.stops) > ANCHORS_OFTEN * static_cast<double>(counts.bytes);
    if (can_switch_search(patterns) && (!counts.by_anchors || anchors_often)) {
        choose_anchor_search(patterns, !counts.by_anchors);
        const double other_cost = search_cost(sample, false);
        if (other_cost < patterns_cost)
            patterns_cost = other_cost;
        else
            choose_anchor_search(patterns, counts.by_anchors);
    }
    const double marker_cost = search_cost(sample, true);
    // Once chosen, a switch must pay off by a margin, so that the choice
    // does not swing to and fro where the two cost about the same. Not
    // measured: a judgement of how far the model may be trusted.
    constexpr double MARGIN = 0.85;
    if (!state.reviewed)
        state.look_for_marker = marker_cost < patterns_cost;
    else if (state.look_for_marker ? patterns_cost < MARGIN * marker_cost : marker_cost < MARGIN * patterns_cost)
        state.look_for_marker = !state.look_for_marker;
    state.reviewed = true;
    state.searched_since_review = 0;
}

}  // namespace

search_counts count_looked_for(std::string_view text, bool marker, std::size_t most)
{
    needle_match found[CANDIDATE_BATCH];
    search_counts counts{0, 0, 0, 0, 0, !marker && uses_anchor_search(pattern_set())};
    std::size_t line_end = 0;  // where the last line counted ends
    std::size_t from = 0;
    const char *const base = text.data();
    while (from < text.size() && counts.occurrences < most) {
        const std::size_t count = find_looked_for(rest_of(text, from), marker, found, CANDIDATE_BATCH, &counts.stops);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = from + found[i].at;
            ++counts.occurrences;
            if (at < line_end)
                continue;
            ++counts.lines;
            const char *const before = last_newline(base + line_end, at - line_end);
            const std::size_t line_start = before == nullptr ? line_end : static_cast<std::size_t>(before - base) + 1;
            const void *newline = std::memchr(base + at, '\n', text.size() - at);
            line_end = newline == nullptr ? text.size()
                                          : static_cast<std::size_t>(static_cast<const char *>(newline) - base) + 1;
            if (!marker && find_warning_marker({base + line_start, line_end - line_start}) == NOT_FOUND)
                ++counts.non_warning_lines;
        }
        from = count < CANDIDATE_BATCH ? text.size() : from + found[count - 1].at + 1;
    }
    counts.bytes = from;
    return counts;
}

void start_candidate_search(look_for looking)
{
    state = candidate_state{};
    state.looking = looking;
}

bool looking_for_marker()
{
    return state.look_for_marker;
}

void find_candidates(std::string_view text, candidate_batch &batch)
{
    batch.count = 0;
    if (suppress_count == 0)
        return;
    if (holds_empty_needle(pattern_set()) || state.looking == look_for::marker) {
        // An empty pattern is in every chunk: every warning is silenced.
        state.look_for_marker = true;
    } else if (state.looking == look_for::patterns) {
        state.look_for_marker = false;
    } else if (!state.reviewed
               || (state.searched_since_review >= REVIEW_INTERVAL && text.size() >= REVIEW_SAMPLE / 4)) {
        review(text);
    }
    batch.is_marker = state.look_for_marker;
    batch.count = find_looked_for(text, state.look_for_marker, batch.matches, CANDIDATE_BATCH);
    state.searched_since_review += batch.count < CANDIDATE_BATCH ? text.size() : batch.matches[batch.count - 1].at + 1;
}

int candidate_is_kept(std::string_view chunk, const needle_match &candidate, bool is_marker)
{
    // Nothing of what was looked for begins in the chunk before `at`; what
    // begins there may run past the chunk's end, and then only the rest of
    // the chunk can hold it.
    const bool fits = candidate.at + candidate.size <= chunk.size();
    if (is_marker) {
        if (!fits && find_warning_marker(rest_of(chunk, candidate.at)) == NOT_FOUND)
            return 1;
        return contains_any(pattern_set(), chunk) ? 0 : 1;
    }
    if (!fits && !contains_any(pattern_set(), rest_of(chunk, candidate.at)))
        return 1;
    // Warnings are alike: where the marker stood from this pattern in the
    // last chunk it silenced, it most likely stands again.
    std::ptrdiff_t &from_pattern = state.marker_from_pattern[candidate.needle];
    const std::size_t guess = candidate.at + static_cast<std::size_t>(from_pattern);
    if (chunk.size() >= WARNING_MARKER.size() && guess <= chunk.size() - WARNING_MARKER.size()
        && std::memcmp(chunk.data() + guess, WARNING_MARKER.data(), WARNING_MARKER.size()) == 0)
        return 0;
    const std::size_t marker = find_warning_marker(chunk);
    if (marker == NOT_FOUND)
        return 1;
    from_pattern = static_cast<std::ptrdiff_t>(marker) - static_cast<std::ptrdiff_t>(candidate.at);
    return 0;
}
