#include "scripted_pump.h"

#include "pump.h"
#include "reference.h"
#include "suppress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// pump() takes plain functions, so the script lives here.
const std::string *script_input = nullptr;
const std::vector<std::size_t> *script_pieces = nullptr;
bool script_fails_at_end = false;
std::size_t script_reads = 0;
std::size_t script_consumed = 0;
scripted_run *script_run = nullptr;

// What must have been written once the input up to a chunk's end is read:
// for each chunk that can be decided without further input (it ends with a
// newline or is full), its end and the kept bytes up to it. Nothing
// suppressed: every byte read.
bool script_keeps_all = false;
std::vector<std::size_t> decidable_ends;
std::vector<std::size_t> due_sizes;

void plan_due_sizes(const std::string &input, const std::vector<std::string> &arguments)
{
    script_keeps_all = arguments.empty();
    decidable_ends.clear();
    due_sizes.clear();
    std::size_t end = 0;
    std::size_t kept = 0;
    for (const std::string_view chunk : reference_chunks(input)) {
        end += chunk.size();
        kept += reference_filter(chunk, arguments).output.size();
        if (chunk.back() == '\n' || chunk.size() == 999) {
            decidable_ends.push_back(end);
            due_sizes.push_back(kept);
        }
    }
}

std::size_t due_size(std::size_t consumed)
{
    if (script_keeps_all)
        return consumed;
    const auto after = std::upper_bound(decidable_ends.begin(), decidable_ends.end(), consumed);
    return after == decidable_ends.begin() ? 0 : due_sizes[static_cast<std::size_t>(after - decidable_ends.begin()) - 1];
}

long scripted_read(char *buffer, std::size_t size)
{
    // Whatever has been decided must be out before the pump waits again.
    // Output only grows and is compared whole at the end, so sizes suffice.
    if (script_run->late.empty() && script_run->output.size() != due_size(script_consumed))
        script_run->late = "at read " + std::to_string(script_reads) + ", " + std::to_string(script_run->output.size())
                           + " of " + std::to_string(due_size(script_consumed)) + " decided bytes were written";
    if (script_consumed == script_input->size()) {
        if (script_fails_at_end) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    const std::size_t wanted = (*script_pieces)[script_reads++ % script_pieces->size()];
    const std::size_t piece = std::min({wanted, size, script_input->size() - script_consumed});
    std::memcpy(buffer, script_input->data() + script_consumed, piece);
    script_consumed += piece;
    return static_cast<long>(piece);
}

void captured_write(const char *data, std::size_t size)
{
    script_run->output.append(data, size);
}

}  // namespace

scripted_run run_scripted_pump(const std::string &input, const std::vector<std::string> &arguments,
                               const std::vector<std::size_t> &pieces, bool fails_at_end, search_way way)
{
    scripted_run run;
    script_input = &input;
    script_pieces = &pieces;
    plan_due_sizes(input, arguments);
    script_fails_at_end = fails_at_end;
    script_reads = 0;
    script_consumed = 0;
    script_run = &run;
    clear_suppress_list();
    for (const std::string &argument : arguments)
        add_suppress_argument(argument.c_str());
    force_search_way(way);
    run.result = pump(scripted_read, captured_write);
    force_search_way(search_way::cheaper);
    run.error_seen = error_seen;
    return run;
}

std::string compare_with_reference(const std::string &input, const std::vector<std::string> &arguments,
                                   const std::vector<std::size_t> &pieces)
{
    if (reference_entries(arguments).size() > MAX_SUPPRESS_PATTERNS)
        return "the case has more entries than the list holds";
    const reference_result expected = reference_filter(input, arguments);
    for (const search_way way : {search_way::cheaper, search_way::entries, search_way::marker}) {
        const char *const named = way == search_way::cheaper ? "the cheaper way"
                                  : way == search_way::entries ? "entries"
                                                               : "the marker";
        const scripted_run run = run_scripted_pump(input, arguments, pieces, false, way);
        if (run.result != 0)
            return std::string("looking for ") + named + ": the pump reported a read failure";
        const std::string difference = first_difference(run.output, expected.output);
        if (!difference.empty())
            return std::string("looking for ") + named + ": output differs: " + difference;
        if (run.error_seen != expected.error_seen)
            return std::string("looking for ") + named + ": "
                   + (expected.error_seen ? "an error marker was missed" : "an error marker was seen where there is none");
        if (!run.late.empty())
            return std::string("looking for ") + named + ": kept bytes were held back: " + run.late;
    }
    return "";
}

bool decode_case(const std::uint8_t *data, std::size_t size, std::vector<std::string> &arguments,
                 std::vector<std::size_t> &pieces, std::string &input)
{
    // byte 0: how many arguments; per argument one length byte (0xff: "SOM")
    // and its bytes; then four bytes of read sizes; the rest is the input.
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    const std::size_t count = next() % 52;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t length = next();
        if (length == 0xff) {
            arguments.emplace_back("SOM");
            continue;
        }
        std::string argument;
        for (std::size_t j = 0; j < length % 24; ++j) {
            const char byte = static_cast<char>(next());
            if (byte != '\0')  // a command-line argument cannot hold NUL
                argument += byte;
        }
        arguments.push_back(argument);
    }
    for (int i = 0; i < 4; ++i)
        pieces.push_back(1 + (std::size_t{next()} * 37 % 2200));
    input.assign(reinterpret_cast<const char *>(data) + std::min(at, size), size - std::min(at, size));
    // Spelt out or from 0xff, "SOM" is three entries; the program refuses
    // a command line with more than the list holds.
    return reference_entries(arguments).size() <= MAX_SUPPRESS_PATTERNS;
}
