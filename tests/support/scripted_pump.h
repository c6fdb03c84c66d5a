// Runs the real pump and list in-process on an input that arrives in pieces
// of chosen sizes, and holds the result against the plain reference.
#ifndef DIAGFILTER_TESTS_SCRIPTED_PUMP_H
#define DIAGFILTER_TESTS_SCRIPTED_PUMP_H

#include "pump.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct scripted_run {
    bool read_failed = false;  // what pump() returned
    bool error_seen = false;
    std::string output;        // what it wrote
    std::string late;         // empty, or the first read at which decided bytes were still held back
};

// `pieces`: the sizes the reads return, in turn. `fails_at_end`: the read
// after the last piece fails with EIO instead of reporting the end.
// `looking`: what the pump looks for. `at_each_read`, where given, is
// called with `observer` and the count of bytes read so far before each
// read. `handed`: how the pump hands kept bytes on; in whole chunks, a
// write that ends inside a chunk is noted in `late`.
scripted_run run_scripted_pump(const std::string &input, const std::vector<std::string> &arguments,
                               const std::vector<std::size_t> &pieces, bool fails_at_end = false,
                               look_for looking = look_for::cheaper,
                               void (*at_each_read)(void *observer, std::size_t consumed) = nullptr,
                               void *observer = nullptr, writes handed = writes::as_read);

// Runs the pump on one case, once with each way of searching, and compares
// it with the reference: empty when they agree, else what differs.
std::string compare_with_reference(const std::string &input, const std::vector<std::string> &arguments,
                                   const std::vector<std::size_t> &pieces, writes handed = writes::as_read);

// The fuzzer's encoding of a case: the arguments, the read sizes and the
// input, taken from arbitrary bytes. Returns false when the bytes ask for
// more than the list holds (the program refuses such a command line).
bool decode_case(const std::uint8_t *data, std::size_t size, std::vector<std::string> &arguments,
                 std::vector<std::size_t> &pieces, std::string &input);

#endif
