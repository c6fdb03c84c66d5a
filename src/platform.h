// The operating system's side of the program: unbuffered streams with
// interrupted and would-block calls taken care of.
#ifndef DIAGFILTER_PLATFORM_H
#define DIAGFILTER_PLATFORM_H

#include <cstddef>

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;

// Puts the standard streams in text mode, where the platform has one, and
// makes a file-size limit fail a write (EFBIG) instead of ending the
// process, so that the other stream is still served.
void prepare_streams();

// Whether `descriptor` is open: a parent may have closed standard output.
bool stream_is_open(int descriptor);

// Opens `name` for writing in text mode, created or truncated. Returns a
// descriptor, never one of the three standard streams, or -1 with errno
// set.
int open_log_file(const char *name);

// Reads from standard input; waits when no input is there yet. Returns the
// count read, 0 at the end of the input, or -1 with errno set.
long read_standard_input(char *buffer, std::size_t size);

// Writes all of `data`; waits when the stream cannot take more yet.
// Returns 0, or -1 with errno set.
int write_all(int descriptor, const char *data, std::size_t size);

// Returns 0, or -1 with errno set.
int close_file(int descriptor);

#endif
