// The operating system's side of the program: unbuffered streams with
// interrupted and would-block calls taken care of.
#ifndef DIAGFILTER_PLATFORM_H
#define DIAGFILTER_PLATFORM_H

#include <cstddef>

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;

// Puts the standard streams in text mode, where the platform has one.
void prepare_streams();

// Opens `name` for writing in text mode, created or truncated. Returns a
// descriptor, or -1 with errno set.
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
