// UTF-8 and UTF-16, both ways, with lone surrogates carried through.
#include "utf16.h"

#include <cstdint>

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::size_t utf16_from_utf8(const char *text, std::size_t size, utf16_unit *out, std::size_t room)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    std::size_t written = 0;
    std::size_t at = 0;
    while (at < size) {
        const unsigned char lead = bytes[at];
        // The sequence's length, and the least value it may carry: a
        // shorter form of the same value is no UTF-8.
        std::size_t length;
        std::uint32_t value;
        std::uint32_t least;
        if (lead < 0x80) {
            length = 1, value = lead, least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07u, least = 0x10000;
        } else {
            return NOT_CONVERTED;
        }
        if (length > size - at)
            return NOT_CONVERTED;
        for (std::size_t i = 1; i < length; ++i) {
            if (!is_continuation(bytes[at + i]))
                return NOT_CONVERTED;
            value = value << 6 | (bytes[at + i] & 0x3Fu);
        }
        if (value < least || value > 0x10FFFF)
            return NOT_CONVERTED;
        at += length;
        const std::size_t units = value >= 0x10000 ? 2 : 1;
        if (units >= room - written)  // and the null
            return NOT_CONVERTED;
        if (units == 2) {
            value -= 0x10000;
            out[written++] = static_cast<utf16_unit>(0xD800 + (value >> 10));
            out[written++] = static_cast<utf16_unit>(0xDC00 + (value & 0x3FF));
        } else {
            out[written++] = static_cast<utf16_unit>(value);
        }
    }
    if (room == 0)
        return NOT_CONVERTED;
    out[written] = 0;
    return written;
}

std::size_t utf8_from_utf16(const utf16_unit *text, std::size_t count, char *out, std::size_t room)
{
    std::size_t written = 0;
    for (std::size_t at = 0; at < count; ++at) {
        std::uint32_t value = static_cast<std::uint16_t>(text[at]);
        // A high surrogate with its low one after it is one character;
        // either alone stays as it is.
        if (value >= 0xD800 && value < 0xDC00 && at + 1 < count) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[at + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                ++at;
            }
        }
        const std::size_t length = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        if (length >= room - written)  // and the NUL
            return NOT_CONVERTED;
        for (std::size_t i = length - 1; i > 0; --i) {
            out[written + i] = static_cast<char>(0x80 | (value & 0x3F));
            value >>= 6;
        }
        // The lead byte of 2, 3 or 4: 110, 1110 or 11110 and the top bits.
        out[written] = static_cast<char>(length == 1 ? value : ((0xF00u >> length) & 0xFFu) | value);
        written += length;
    }
    if (room == 0)
        return NOT_CONVERTED;
    out[written] = '\0';
    return written;
}
