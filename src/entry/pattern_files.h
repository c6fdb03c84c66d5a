// The patterns of a whole build in a file, as "@FILE" on the command line
// names it: one a line, read before anything is opened.
#ifndef DIAGFILTER_PATTERN_FILES_H
#define DIAGFILTER_PATTERN_FILES_H

#include "command_line.h"
#include "suppress.h"

#include <cstddef>

// What every pattern file of a run holds in all, at most.
constexpr std::size_t PATTERN_FILES_SIZE = std::size_t{64} * 1024;

// The patterns in command-line order, each file's lines in place of its
// "@" argument. No more texts than patterns: each adds one or more.
struct pattern_texts {
    const char *texts[MAX_SUPPRESS_PATTERNS];
    std::size_t count;
};

// Reads the patterns of `line` and of the files it names into `patterns`.
// In a file, a line's end (LF or CR LF) is not part of its pattern, empty
// lines and lines that begin with "#" are skipped, and so is a UTF-8 byte
// order mark at its start; nothing else is trimmed. Returns 0, or -2 with
// the message said: a file that cannot be read, one that holds a NUL
// byte, files larger than PATTERN_FILES_SIZE in all, more patterns than
// the list holds.
int read_patterns(const command_line &line, pattern_texts &patterns);

#endif
