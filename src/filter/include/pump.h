// The line pump: copies the input to the output chunk by chunk, leaving out
// what line_is_kept() drops, and watches the input for the error marker.
#ifndef DIAGFILTER_PUMP_H
#define DIAGFILTER_PUMP_H

#include <cstddef>
#include <string_view>

// A chunk is the bytes of one line up to and including its newline, or the
// next LINE_BUFFER_SIZE - 1 bytes of a longer line, or the last bytes of the
// input when they end without a newline.
constexpr std::size_t LINE_BUFFER_SIZE = 1000;
constexpr std::size_t CHUNK_SIZE_MAX = LINE_BUFFER_SIZE - 1;

constexpr std::string_view ERROR_MARKER = "error EDC";

// Reads at most `size` bytes into `buffer`: the count read, 0 at the end of
// the input, or -1 on a failure with errno set. It may wait for input.
using input_reader = long (*)(void *context, char *buffer, std::size_t size);

// Takes kept bytes, in order. Failures are the writer's to handle.
using output_writer = void (*)(void *context, const char *data, std::size_t size);

// What the pump looks for in a block to find the silenced warnings: the
// patterns, or the warning marker, or whichever costs less on the input so
// far, as the program does. Every way gives the same bytes. With an empty
// pattern, which every chunk holds, it is always the marker.
enum class look_for { cheaper, patterns, marker };

// How kept bytes are handed on: as they are read, or in whole chunks, so
// that what each write holds ends where a chunk ends (the end of the input
// aside), for a log that several runs add to at once.
enum class writes { as_read, whole_chunks };

// Each read is given a buffer aligned to this and a size that is a
// multiple of it, as an input opened for direct access needs.
constexpr std::size_t READ_ALIGNMENT = 4096;

// Runs the filter to the end of the input, handing `context` to every
// callback. Everything decided is handed to `write_kept` before
// `read_input` is called again, so kept lines are never held back while the
// reader waits; each chunk left out goes to `write_dropped`, where given,
// one call a chunk, in order, before the kept bytes of its block. What was
// read before a failed read is still filtered and written.
struct pump_result {
    bool read_failed;  // the input ended by a failed read, errno set, not at its end
    bool error_seen;   // the input held ERROR_MARKER anywhere, even across two chunks
};

pump_result pump(input_reader read_input, output_writer write_kept, void *context, look_for looking = look_for::cheaper,
         writes handed = writes::as_read, output_writer write_dropped = nullptr);

// Returns the filter to where a process starts: no patterns. A process
// that makes more than one run calls it before each.
void start_run();

#endif
