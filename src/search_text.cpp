// The search for one text without vector code: memchr on the needle's
// rarest byte, which the C library vectorises itself, and a compare at each
// place it stands. For one-byte needles, for haystacks of a few lines, and
// where there are no vector scans.
#include "search_portable.h"

#include <cstring>

std::size_t find_text_by_anchor(std::string_view haystack, std::string_view needle, std::size_t anchor)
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
