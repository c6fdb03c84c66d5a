// Text between the UTF-8 that the program holds and the UTF-16 that
// Windows speaks, exactly both ways: a lone surrogate, which a Windows
// name may hold, is carried in UTF-8's three-byte form, so that every
// name given comes back as it was.
#ifndef DIAGFILTER_UTF16_H
#define DIAGFILTER_UTF16_H

#include <cstddef>

#ifdef _WIN32
using utf16_unit = wchar_t;
#else
using utf16_unit = char16_t;
#endif

// What a conversion returns where the text does not fit, or is no UTF-8.
constexpr std::size_t NOT_CONVERTED = static_cast<std::size_t>(-1);

// Writes the UTF-16 of the `size` bytes at `text` to `out`, and a null
// after it. Returns the units written, the null aside, or NOT_CONVERTED
// where `room` (the null's unit included) is too small or the bytes are no
// UTF-8: a stray or missing continuation byte, an overlong form, a value
// past U+10FFFF.
std::size_t utf16_from_utf8(const char *text, std::size_t size, utf16_unit *out, std::size_t room);

// Writes the UTF-8 of the `count` units at `text` to `out`, and a NUL
// after it. Returns the bytes written, the NUL aside, or NOT_CONVERTED
// where `room` (the NUL's byte included) is too small.
std::size_t utf8_from_utf16(const utf16_unit *text, std::size_t count, char *out, std::size_t room);

#endif
