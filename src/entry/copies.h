// Where the kept input goes: the log file and standard output. A copy that
// fails is reported once and not written again; the other goes on, so that
// one whole copy survives while there is one.
#ifndef DIAGFILTER_COPIES_H
#define DIAGFILTER_COPIES_H

#include <cstddef>

struct copies {
    const char *log_name;
    int log_file;  // -1: no log, or the log is standard output's file and reached through it
    bool log_failed;
    bool output_failed;
};

// Checks the streams and opens the log (none for NO_LOG_FILE), added to
// with `append`, before anything is read. Returns 0, or the status to end
// with, its message said.
int open_copies(copies &to, const char *log_name, bool append);

// Kept bytes to the log, then to standard output.
void write_copies(copies &to, const char *data, std::size_t size);

// Whether a copy is left that can still be written.
bool copies_left(const copies &to);

// Closes both copies: data may fail to reach a file only then. Returns
// whether every copy was written whole.
bool close_copies(copies &to);

#endif
