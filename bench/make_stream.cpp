// make_stream: writes a diagnostic stream of an exact size to standard
// output, the same bytes for the same arguments.
//
//   make_stream [--kind=KIND] SIZE [SEED] [TEXT...]
//
// SIZE is in bytes, or with a K, M or G suffix. KIND is one of:
//   compiler    (the default) build progress and command lines, warnings
//               with many message numbers (the SOM group's among them),
//               informational messages, a few errors, and about 1% of lines
//               longer than 999 bytes
//   lines       the same mix with every line shorter than 999 bytes, so
//               that line tools and diagfilter see the same units
//   no-newline  the compiler mix with spaces for newlines: one endless line
//   silenced    every line a warning that holds one of the TEXTs
//   near-miss   every line a warning that holds the TEXTs' bytes and near
//               misses of them (one byte changed, one missing) but no TEXT
// The last two need at least one TEXT; their lines are shorter than 999
// bytes. But for compiler and no-newline, the stream ends with a newline.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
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

bool long_lines = true;

// One line of the compiler mix, newline included, into `line`; returns its
// length.
std::size_t make_line()
{
    std::size_t at = 0;
    const unsigned kind = below(1000);
    if (kind < 10 && !long_lines) {
        at = command_line(at, 4 + below(20));
    } else if (kind < 10) {  // longer than a chunk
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

// The TEXTs of the silenced and near-miss kinds.
constexpr std::size_t TEXTS_MAX = 64;
std::string_view texts[TEXTS_MAX];
std::size_t text_count = 0;

// A warning line that holds one of the texts: as the message number when it
// is one, else in the path before the marker or in the message after it.
std::size_t make_silenced_line()
{
    const std::string_view text = texts[below(static_cast<unsigned>(text_count))];
    std::size_t at = 0;
    const bool is_number = text.size() == 7 && text.substr(0, 3) == "EDC";
    const unsigned where = is_number ? 2 : below(2);  // 0: in the path, 1: in the message
    if (where == 0) {
        at += static_cast<std::size_t>(std::snprintf(line + at, 200, "%s/", pick(DIRECTORIES)));
        std::memcpy(line + at, text.data(), text.size());
        at += text.size();
        at += static_cast<std::size_t>(std::snprintf(line + at, 200, ".c(%u:%u) : ", 1 + below(4000), 1 + below(80)));
    } else {
        at = location(at);
    }
    at = append(at, "warning ");
    if (is_number) {
        std::memcpy(line + at, text.data(), text.size());
        at += text.size();
    } else {
        at += static_cast<std::size_t>(std::snprintf(line + at, 20, "EDC%04u", WARNING_NUMBERS[below(std::size(WARNING_NUMBERS))]));
    }
    at = append(at, ": ");
    at = append(at, pick(WARNING_TEXTS));
    if (where == 1) {
        at = append(at, " See \"");
        std::memcpy(line + at, text.data(), text.size());
        at += text.size();
        at = append(at, "\".");
    }
    line[at++] = '\n';
    return at;
}

// Where a text occurs in line[0, size), or size.
std::size_t find_any_text(std::size_t size, std::size_t *length)
{
    const std::string_view whole{line, size};
    for (std::size_t i = 0; i < text_count; ++i) {
        const std::size_t found = whole.find(texts[i]);
        if (found != std::string_view::npos) {
            *length = texts[i].size();
            return found;
        }
    }
    return size;
}

// A text with one byte changed, or with its first or last byte missing.
std::size_t near_miss(std::size_t at)
{
    const std::string_view text = texts[below(static_cast<unsigned>(text_count))];
    std::memcpy(line + at, text.data(), text.size());
    const auto changed = below(static_cast<unsigned>(text.size()));
    switch (below(3)) {
    case 0:
        line[at + changed] = static_cast<char>(line[at + changed] == '_' ? '-' : '_');
        return at + text.size();
    case 1:
        std::memmove(line + at, line + at + 1, text.size() - 1);
        return at + text.size() - 1;
    default:
        return at + text.size() - 1;
    }
}

// A warning line with near misses of the texts and none of them. A text
// that still shows (two near misses can make one) loses a byte outside the
// marker; a line whose marker itself holds a text cannot be made.
std::size_t make_near_miss_line()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::size_t at = location(0);
        const std::size_t marker_start = at;
        at = append(at, "warning EDC");
        const std::size_t marker_end = at;
        at += static_cast<std::size_t>(std::snprintf(line + at, 20, "%04u: ", below(10000)));
        const unsigned misses = 1 + below(4);
        for (unsigned i = 0; i < misses && at < 800; ++i) {
            at = near_miss(at);
            line[at++] = ' ';
        }
        at = append(at, pick(WARNING_TEXTS));
        int fixes = 0;
        std::size_t length = 0;
        for (std::size_t found; (found = find_any_text(at, &length)) < at && fixes < 1000; ++fixes) {
            std::size_t change = found + length - 1;
            if (change < marker_end && change >= marker_start)
                change = marker_start - 1;
            if (change < found)
                break;
            line[change] = static_cast<char>(line[change] == '_' ? '-' : '_');
        }
        if (find_any_text(at, &length) == at) {
            line[at++] = '\n';
            return at;
        }
    }
    std::fprintf(stderr, "make_stream: no warning can avoid the texts given (does the marker hold one?)\n");
    std::exit(2);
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
    const char *program = argc > 0 ? argv[0] : "make_stream";
    std::string_view kind = "compiler";
    int arg = 1;
    if (arg < argc && std::strncmp(argv[arg], "--kind=", 7) == 0)
        kind = argv[arg++] + 7;
    std::uint64_t size = arg < argc ? parse_size(argv[arg++]) : UINT64_MAX;
    if (arg < argc)
        rng_state ^= std::strtoull(argv[arg++], nullptr, 10) * 0x2545F4914F6CDD1DULL;
    for (; arg < argc && text_count < TEXTS_MAX; ++arg)
        texts[text_count++] = argv[arg];
    std::size_t (*next_line)() = make_line;
    char separator = '\n';
    if (kind == "lines") {
        long_lines = false;
    } else if (kind == "no-newline") {
        separator = ' ';
    } else if (kind == "silenced") {
        next_line = make_silenced_line;
    } else if (kind == "near-miss") {
        next_line = make_near_miss_line;
    } else if (kind != "compiler") {
        size = UINT64_MAX;
    }
    const bool needs_texts = next_line != make_line;
    const bool whole_lines = kind != "compiler" && separator == '\n';
    if (size == UINT64_MAX || arg < argc || needs_texts != (text_count > 0)) {
        std::fprintf(stderr, "Usage: %s [--kind=compiler|lines|no-newline|silenced|near-miss] SIZE[K|M|G] [SEED] [TEXT...]\n"
                             "(TEXTs for silenced and near-miss only, and at least one for them)\n",
                     program);
        return 2;
    }

    std::uint64_t left = size;
    std::size_t filled = 0;
    while (left > 0) {
        std::size_t length = next_line();
        line[length - 1] = separator;
        if (length > left) {
            length = static_cast<std::size_t>(left);
            if (whole_lines)  // so that line tools see the same last line
                line[length - 1] = '\n';
        }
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
