// make_stream: writes a compiler-like diagnostic stream of an exact size to
// standard output, the same bytes for the same size and seed.
//
//   make_stream SIZE [SEED]      SIZE in bytes, or with a K, M or G suffix
//
// The mix: build progress and command lines, warnings with many message
// numbers (the SOM group's among them), informational messages, a few
// errors, and about 1% of lines longer than 999 bytes.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

std::uint64_t rng_state = 0x853c49e6748fea9bULL;

std::uint64_t next_random()
{
    // splitmix64
    std::uint64_t z = (rng_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

unsigned below(unsigned limit)
{
    return static_cast<unsigned>(next_random() % limit);
}

template <std::size_t N>
const char *pick(const char *const (&choices)[N])
{
    return choices[below(N)];
}

const char *const DIRECTORIES[] = {"src/core", "src/net", "src/ui/widgets", "lib/parse", "lib/som/runtime", "tools/gen"};
const char *const FILES[] = {"buffer", "channel", "dispatch", "layout", "lexer", "main", "object", "registry", "table", "view"};
const char *const WARNING_TEXTS[] = {
    "The statement has no effect.",
    "The variable \"count\" is set but not referenced.",
    "Conversion from \"long\" to \"short\" may cause truncation.",
    "Function \"init\" has no prototype.",
    "The \"somInitializeClass\" call is redundant here.",
    "Infinite loop detected.",
    "Missing return statement at end of non-void function.",
    "Pointer comparison between different types.",
    "Unreachable code.",
    "The parameter \"flags\" is never referenced.",
};
const char *const ERROR_TEXTS[] = {
    "Undeclared identifier \"bufsize\".",
    "Syntax error: possible missing \";\".",
    "Operation between types \"char*\" and \"int\" is not allowed.",
};
// Message numbers of warnings; the SOM numbers come up more often.
const unsigned WARNING_NUMBERS[] = {811, 805, 811, 805, 800, 801, 802, 803, 804, 806, 807, 808, 809, 810,
                                    812, 815, 820, 825, 830, 833, 840, 845, 850, 860, 870, 880, 890, 899,
                                    413, 462, 3200, 3210, 3225, 3300, 3340, 3450};

char line[16384];

std::size_t append(std::size_t at, const char *text)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(line + at, text, length);
    return at + length;
}

std::size_t location(std::size_t at)
{
    return at + static_cast<std::size_t>(std::snprintf(line + at, 200, "%s/%s.c(%u:%u) : ", pick(DIRECTORIES), pick(FILES),
                                                       1 + below(4000), 1 + below(80)));
}

std::size_t diagnostic(std::size_t at, const char *kind, unsigned number, const char *text)
{
    at = location(at);
    at += static_cast<std::size_t>(std::snprintf(line + at, 300, "%s EDC%04u: %s", kind, number, text));
    return at;
}

std::size_t command_line(std::size_t at, unsigned extra_flags)
{
    const char *file = pick(FILES);
    const char *directory = pick(DIRECTORIES);
    at += static_cast<std::size_t>(std::snprintf(line + at, 200, "cc -c -O2 -g -Wall -I include -I %s", directory));
    for (unsigned i = 0; i < extra_flags; ++i)
        at += static_cast<std::size_t>(std::snprintf(line + at, 80, " -DFEATURE_%s_%u=1", file, i));
    at += static_cast<std::size_t>(std::snprintf(line + at, 200, " -o obj/%s.o %s/%s.c", file, directory, file));
    return at;
}

// One line, newline included, into `line`; returns its length.
std::size_t make_line()
{
    std::size_t at = 0;
    const unsigned kind = below(1000);
    if (kind < 10) {  // longer than a chunk
        if (below(2) == 0) {
            at = command_line(at, 40 + below(200));
        } else {
            at = diagnostic(at, "warning", WARNING_NUMBERS[below(std::size(WARNING_NUMBERS))], "In the expansion of macro \"");
            const unsigned repeat = 80 + below(120);
            for (unsigned i = 0; i < repeat; ++i)
                at = append(at, "EXPAND(ARG) ");
            at = append(at, "\": the statement has no effect.");
        }
    } else if (kind < 15) {
        at = diagnostic(at, "error", 100 + below(200), pick(ERROR_TEXTS));
    } else if (kind < 400) {
        at = diagnostic(at, "warning", WARNING_NUMBERS[below(std::size(WARNING_NUMBERS))], pick(WARNING_TEXTS));
    } else if (kind < 450) {
        at = diagnostic(at, "informational", 3400 + below(50), "The previous message applies to this declaration.");
    } else if (kind < 700) {
        at = command_line(at, below(4));
    } else if (kind < 850) {
        at += static_cast<std::size_t>(std::snprintf(line + at, 200, "Compiling %s/%s.c", pick(DIRECTORIES), pick(FILES)));
    } else {
        at += static_cast<std::size_t>(std::snprintf(line + at, 200, "  %5u |     total += table[%u] * scale;", 1 + below(4000), below(64)));
    }
    line[at++] = '\n';
    return at;
}

std::uint64_t parse_size(const char *text)
{
    char *end = nullptr;
    errno = 0;
    std::uint64_t size = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return UINT64_MAX;
    switch (*end) {
    case 'G': size <<= 10; [[fallthrough]];
    case 'M': size <<= 10; [[fallthrough]];
    case 'K': size <<= 10; ++end; break;
    default: break;
    }
    return *end == '\0' ? size : UINT64_MAX;
}

char output[1 << 20];

bool write_out(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(1, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::uint64_t size = argc >= 2 ? parse_size(argv[1]) : UINT64_MAX;
    if (size == UINT64_MAX || argc > 3) {
        std::fprintf(stderr, "Usage: %s SIZE[K|M|G] [SEED]\n", argc > 0 ? argv[0] : "make_stream");
        return 2;
    }
    if (argc == 3)
        rng_state ^= std::strtoull(argv[2], nullptr, 10) * 0x2545F4914F6CDD1DULL;

    std::uint64_t left = size;
    std::size_t filled = 0;
    while (left > 0) {
        std::size_t length = make_line();
        if (length > left)
            length = static_cast<std::size_t>(left);
        if (filled + length > sizeof output) {
            if (!write_out(output, filled))
                return 1;
            filled = 0;
        }
        std::memcpy(output + filled, line, length);
        filled += length;
        left -= length;
    }
    return write_out(output, filled) ? 0 : 1;
}
