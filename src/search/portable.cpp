// The searches in portable code: memchr, which the C library vectorises
// itself, on the anchor bytes of what is looked for; for a set, the anchor
// search (doc/search.md).
#include "portable.h"

#include "needle_set.h"

#include <algorithm>
#include <cstring>

std::size_t find_needle_by_anchor(std::string_view haystack, std::string_view needle, std::size_t anchor)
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

namespace {

// Where `byte` next stands from `from` on, or `size`.
std::size_t next_anchor(const char *base, std::size_t size, std::size_t from, unsigned char byte)
{
    const void *found = std::memchr(base + from, byte, size - from);
    return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char *>(found) - base);
}

}  // namespace

std::size_t anchor_search(const needle_set &set, const char *base, std::size_t size, match_list &list)
{
    if (set.anchor_count > ANCHORS_BY_MEMCHR) {
        verify_anchor_bytes(set, base, size, 0, size, size, list);
        return list.count;
    }
    // Where each anchor byte stands next: the nearest of them is the next
    // position to verify, and only its memchr goes on from there.
    std::size_t next[ANCHORS_BY_MEMCHR] = {};
    const std::size_t anchors = set.anchor_count;
    for (std::size_t j = 0; j < anchors; ++j)
        next[j] = next_anchor(base, size, 0, set.anchor_bytes[j]);
    for (std::size_t stop = size;;) {
        std::size_t nearest = 0;
        for (std::size_t j = 1; j < anchors; ++j)
            nearest = next[j] < next[nearest] ? j : nearest;
        const std::size_t at = next[nearest];
        if (at >= stop)
            break;
        verify_anchored(set, base, size, at, list);
        stop = anchors_end(set, list, size);
        next[nearest] = next_anchor(base, size, at + 1, set.anchor_bytes[nearest]);
    }
    return list.count;
}
