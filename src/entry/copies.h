// Where the input goes: the kept chunks to the log file and standard
// output, and with -s the silenced chunks to a file of their own. A copy
// that fails is reported once and not written again; the others go on, so
// that one whole copy survives while there is one.
#ifndef DIAGFILTER_COPIES_H
#define DIAGFILTER_COPIES_H

#include <cstddef>

struct copies {
    const char *log_name;
    int log_file;  // -1: no log, or the log is standard output's file and reached through it
    bool log_failed;
    bool output_failed;
    const char *silenced_name;
    int silenced_file;  // -1: the silenced chunks go nowhere
    bool silenced_failed;
};

// Checks the streams and opens the log (none for NO_LOG_FILE) and the file
// of silenced chunks (none for NO_LOG_FILE), added to with `append`, before
// anything is read; neither is truncated before both are known to be
// files that may be. Returns 0, or the status to end with, its message
// said.
int open_copies(copies &to, const char *log_name, const char *silenced_name, bool append);

// Kept bytes to the log, then to standard output.
void write_copies(copies &to, const char *data, std::size_t size);

// A silenced chunk to its file, gathered with the ones after it into one
// write, which holds whole chunks.
void write_silenced(copies &to, const char *data, std::size_t size);

// Writes the silenced chunks gathered so far: before the input is waited
// on, so that nothing decided is held back.
void flush_silenced(copies &to);

// Whether a copy is left that can still be written.
bool copies_left(const copies &to);

// Closes every copy: data may fail to reach a file only then. Returns
// whether every copy was written whole.
bool close_copies(copies &to);

#endif
