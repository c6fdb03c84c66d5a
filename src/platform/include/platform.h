// The operating system's side of the program: unbuffered streams with
// interrupted and would-block calls taken care of, and the files behind
// them told apart.
#ifndef DIAGFILTER_PLATFORM_H
#define DIAGFILTER_PLATFORM_H

#include <cstddef>

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

// Puts the standard streams in text mode, where the platform has one, and
// makes a file-size limit fail a write (EFBIG) instead of ending the
// process, so that the other stream is still served. A command started
// later gets the process's own settings back.
void prepare_streams();

// Whether `descriptor` is open: a parent may have closed standard output.
bool stream_is_open(int descriptor);

// Whether standard output writes into the file that standard input reads,
// so that the input would never end: the same regular file with input
// left to read, or the same pipe. Asked before anything is read.
bool output_feeds_input();

// How the log's file stands to the standard streams.
enum class log_relation {
    own,              // a file of its own, or one that cannot alias (a terminal, /dev/null)
    standard_input,   // the file standard input reads: truncating it would destroy the input
    standard_output,  // the regular file standard output writes: kept chunks reach it through that
    standard_error,   // the regular file standard error writes: messages would land inside the copy
};

// Opens `name` for writing in text mode, created when missing, and tells
// in `relation` how it stands to the standard streams. Nothing is
// truncated before that is known. An own log is truncated, or with
// `append` written at its end (each write whole there, on a local file
// system), and its descriptor returned, never one of the standard streams'
// numbers. The file of a standard stream is left as it is, and -1
// returned; -1 with errno set, and `own`, when it cannot be opened. A file
// that this call made and could not use is removed again.
int open_log_file(const char *name, bool append, log_relation &relation);

// Truncates the regular file `descriptor` is open on; leaves anything else
// (a FIFO, a device) as it is. Returns 0, or -1 with errno set.
int empty_file(int descriptor);

// Opens `name` to read, in binary mode. Returns its descriptor, or -1
// with errno set.
int open_input_file(const char *name);

// Whether the file that `name` names is the regular file `descriptor` is
// open on.
bool names_file(const char *name, int descriptor);

// Reads from `descriptor`; waits when no input is there yet. Returns the
// count read, 0 at the end of the input, or -1 with errno set.
long read_stream(int descriptor, char *buffer, std::size_t size);

// Writes all of `data`; waits when the stream cannot take more yet.
// Returns 0, or -1 with errno set.
int write_all(int descriptor, const char *data, std::size_t size);

// Writes text that this program made, a message or what it prints when
// asked, held in UTF-8: as write_all() does, but to a Windows console as
// the characters themselves, which the console shows whatever its code
// page. Bytes that are no UTF-8 go as they are.
int write_text(int descriptor, const char *data, std::size_t size);

// Turns `text`, a warning number from the command line, in place into the
// bytes that a compiler writes for it: on Windows, where the command line
// comes in UTF-16 and is held in UTF-8 here, those of the ANSI code page
// (GetACP), as compilers there write their output; elsewhere it stays as
// it is. False, with `text` as it was, where a character of it has no
// bytes in that code page.
bool as_output_bytes(char *text);

#ifdef _WIN32
// The arguments that the C runtime split the UTF-16 command line into, in
// UTF-8, with a null pointer after the last: none is changed on the way,
// whatever its language. nullptr where they do not fit, which a command
// line that Windows takes never does.
char **utf8_arguments(int argc, wchar_t **argv);
#endif

// Returns 0, or -1 with errno set.
int close_file(int descriptor);

// A pipe of this size takes a large stream's 128 KiB writes whole while
// its reader drains the one before, instead of putting the writer to sleep
// in the middle of each.
constexpr std::size_t LARGE_PIPE_SIZE = std::size_t{256} * 1024;

// Grows the pipe behind `descriptor` to LARGE_PIPE_SIZE where it is a pipe
// smaller than that and the platform can. Anything else (a file, a
// terminal, a socket, a refusal) is left exactly as it was, silently: the
// bytes are the same either way, only their cost differs.
void grow_pipe(int descriptor);

#endif
