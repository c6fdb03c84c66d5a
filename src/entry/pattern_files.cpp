// Pattern files: read whole into one buffer, their lines cut in place into
// texts that the suppression list refers to for the rest of the run.
#include "pattern_files.h"

#include "messages.h"
#include "platform.h"
#include "status.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Every file's bytes, one after another, each line ending at a NUL.
char file_text[PATTERN_FILES_SIZE];
std::size_t file_text_used = 0;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Windows' reason to refuse a warning number on the command line.
constexpr std::string_view NOT_IN_CODE_PAGE = "> holds a character that the ANSI code page lacks: give it in a file of "
                                              "warning numbers (@FILE), in the bytes the compiler writes\n";

void refuse_file(const char *name, std::string_view why)
{
    report({"Can't read the warning numbers in <", name, ">: ", why, "\n"});
}

// Reads the file `name` to its end after the files before it; one byte is
// kept for the NUL after its last line. Returns its size, or -1 with the
// message said.
long read_whole(const char *name)
{
    const int file = open_input_file(name);
    if (file < 0) {
        refuse_file(name, reason());
        return -1;
    }
    const std::size_t start = file_text_used;
    for (;;) {
        const std::size_t room = file_text_used + 1 < sizeof file_text ? sizeof file_text - 1 - file_text_used : 0;
        char spare;
        // With no room left, one byte more tells whether the file ends here.
        const long got = room > 0 ? read_stream(file, file_text + file_text_used, room) : read_stream(file, &spare, 1);
        if (got < 0) {
            const int error = errno;
            close_file(file);
            errno = error;
            refuse_file(name, reason());
            return -1;
        }
        if (got == 0)
            break;
        if (room == 0) {
            close_file(file);
            refuse_file(name, "the files of warning numbers hold more than 64 KiB in all");
            return -1;
        }
        file_text_used += static_cast<std::size_t>(got);
    }
    close_file(file);
    static_assert(PATTERN_FILES_SIZE == std::size_t{64} * 1024, "the message names the size");
    return static_cast<long>(file_text_used - start);
}

// Cuts the file's text at `start`, `size` bytes, into its patterns, added
// to `patterns` as long as they fit. Returns the patterns they add up to,
// or -1 with the message said.
long cut_lines(const char *name, std::size_t start, std::size_t size, pattern_texts &patterns)
{
    char *text = file_text + start;
    if (std::memchr(text, '\0', size) != nullptr) {
        refuse_file(name, "a line holds a NUL byte");
        return -1;
    }
    std::size_t at = std::string_view(text, size).substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK
                         ? BYTE_ORDER_MARK.size()
                         : 0;
    text[size] = '\0';  // the room kept for it
    long added = 0;
    while (at < size) {
        char *line = text + at;
        char *newline = static_cast<char *>(std::memchr(line, '\n', size - at));
        char *end = newline != nullptr ? newline : text + size;
        at = static_cast<std::size_t>(end - text) + (newline != nullptr ? 1 : 0);
        if (newline != nullptr && end > line && end[-1] == '\r')
            --end;
        *end = '\0';
        if (end == line || line[0] == '#')
            continue;
        added += static_cast<long>(patterns_for(line));
        if (patterns.count < MAX_SUPPRESS_PATTERNS)
            patterns.texts[patterns.count++] = line;
    }
    return added;
}

}  // namespace

int read_patterns(const command_line &line, pattern_texts &patterns)
{
    patterns.count = 0;
    file_text_used = 0;
    std::size_t total = line.argument_patterns;  // counted already
    for (int i = 0; i < line.pattern_count; ++i) {
        char *argument = line.patterns[i];
        if (argument[0] != PATTERN_FILE_MARK) {
            if (!as_output_bytes(argument)) {
                report({"Warning number <", argument, NOT_IN_CODE_PAGE});
                return STATUS_USAGE;
            }
            if (patterns.count < MAX_SUPPRESS_PATTERNS)
                patterns.texts[patterns.count++] = argument;
            continue;
        }
        const char *name = argument + 1;
        const std::size_t start = file_text_used;
        const long size = read_whole(name);
        if (size < 0)
            return STATUS_USAGE;
        const long added = cut_lines(name, start, static_cast<std::size_t>(size), patterns);
        if (added < 0)
            return STATUS_USAGE;
        file_text_used += 1;  // the NUL after its last line
        total += static_cast<std::size_t>(added);
    }
    if (total > MAX_SUPPRESS_PATTERNS) {
        report_too_many();
        return STATUS_USAGE;
    }
    return STATUS_CLEAN;
}
