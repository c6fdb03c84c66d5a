#include "scripted_pump.h"

#include "pump.h"
#include "reference.h"
#include "suppress.h"
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// One run's script: the input, the sizes its reads return, and what must
// have been written by each read.
struct script {
    const std::string &input;
    const std::vector<std::size_t> &pieces;
    bool fails_at_end;
    scripted_run &run;
    void (*at_each_read)(void *, std::size_t);
    void *observer;
    std::size_t reads = 0;
    std::size_t consumed = 0;
    // For each chunk that can be decided without further input (it ends
    // with a newline or is full), its end and the kept bytes up to it.
    // Nothing suppressed and handed on as read: every byte read.
    bool keeps_all = false;
    std::vector<std::size_t> decidable_ends;
    std::vector<std::size_t> due_sizes;
    // In whole chunks: the size of the kept bytes at the end of each chunk,
    // where every write must end.
    bool whole = false;
    std::vector<std::size_t> chunk_ends_kept;

    // What must have been written once `consumed` bytes are read.
    std::size_t due_size() const
    {
        if (keeps_all)
            return consumed;
        const auto after = std::upper_bound(decidable_ends.begin(), decidable_ends.end(), consumed);
        return after == decidable_ends.begin() ? 0 : due_sizes[static_cast<std::size_t>(after - decidable_ends.begin()) - 1];
    }
};

void plan_due_sizes(script &s, const std::vector<std::string> &arguments)
{
    s.keeps_all = arguments.empty() && !s.whole;
    std::size_t end = 0;
    std::size_t kept = 0;
    for (const std::string_view chunk : reference_chunks(s.input)) {
        end += chunk.size();
        kept += reference_filter(chunk, arguments).output.size();
        s.chunk_ends_kept.push_back(kept);
        if (chunk.back() == '\n' || chunk.size() == CHUNK_SIZE) {
            s.decidable_ends.push_back(end);
            s.due_sizes.push_back(kept);
        }
    }
}

long scripted_read(void *context, char *buffer, std::size_t size)
{
    script &s = *static_cast<script *>(context);
    if (s.at_each_read != nullptr)
        s.at_each_read(s.observer, s.consumed);
    // Whatever has been decided must be out before the pump waits again.
    // Output only grows and is compared whole at the end, so sizes suffice.
    if (s.run.late.empty() && s.run.output.size() != s.due_size())
        s.run.late = "at read " + std::to_string(s.reads) + ", " + std::to_string(s.run.output.size()) + " of "
                     + std::to_string(s.due_size()) + " decided bytes were written";
    if (s.consumed == s.input.size()) {
        if (s.fails_at_end) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    const std::size_t wanted = s.pieces[s.reads++ % s.pieces.size()];
    const std::size_t piece = std::min({wanted, size, s.input.size() - s.consumed});
    std::memcpy(buffer, s.input.data() + s.consumed, piece);
    s.consumed += piece;
    return static_cast<long>(piece);
}

void captured_write(void *context, const char *data, std::size_t size)
{
    script &s = *static_cast<script *>(context);
    s.run.output.append(data, size);
    // A write of nothing hands no byte on, and cuts no chunk.
    if (s.whole && size > 0 && s.run.late.empty()
        && !std::binary_search(s.chunk_ends_kept.begin(), s.chunk_ends_kept.end(), s.run.output.size()))
        s.run.late = "a write of " + std::to_string(size) + " bytes ends inside a chunk, after "
                     + std::to_string(s.run.output.size()) + " kept bytes";
}

}  // namespace

scripted_run run_scripted_pump(const std::string &input, const std::vector<std::string> &arguments,
                               const std::vector<std::size_t> &pieces, bool fails_at_end, look_for looking,
                               void (*at_each_read)(void *observer, std::size_t consumed), void *observer,
                               writes handed)
{
    scripted_run run;
    script s{input, pieces, fails_at_end, run, at_each_read, observer, 0, 0, false, {}, {}, false, {}};
    s.whole = handed == writes::whole_chunks;
    plan_due_sizes(s, arguments);
    start_run();
    for (const std::string &argument : arguments)
        add_suppress_argument(argument.c_str());
    const pump_result pumped = pump(scripted_read, captured_write, &s, looking, handed);
    run.read_failed = pumped.read_failed;
    run.error_seen = pumped.error_seen;
    return run;
}

std::string compare_with_reference(const std::string &input, const std::vector<std::string> &arguments,
                                   const std::vector<std::size_t> &pieces, writes handed)
{
    if (reference_patterns(arguments).size() > MAX_SUPPRESS_PATTERNS)
        return "the case has more patterns than the list holds";
    const reference_result expected = reference_filter(input, arguments);
    for (const look_for looking : {look_for::cheaper, look_for::patterns, look_for::marker}) {
        const char *const named = looking == look_for::cheaper ? "the cheaper way"
                                  : looking == look_for::patterns ? "the patterns"
                                                                  : "the marker";
        const scripted_run run = run_scripted_pump(input, arguments, pieces, false, looking, nullptr, nullptr, handed);
        if (run.read_failed)
            return std::string("looking for ") + named + ": the pump reported a read failure";
        const std::string difference = first_difference(run.output, expected.output);
        if (!difference.empty())
            return std::string("looking for ") + named + ": output differs: " + difference;
        if (run.error_seen != expected.error_seen)
            return std::string("looking for ") + named + ": "
                   + (expected.error_seen ? "an error marker was missed" : "an error marker was seen where there is none");
        if (!run.late.empty())
            return std::string("looking for ") + named + (handed == writes::whole_chunks ? ", in whole chunks" : "")
                   + ": kept bytes were held back or cut: " + run.late;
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
    // Spelt out or from 0xff, "SOM" is three patterns; the program refuses
    // a command line with more than the list holds.
    return reference_patterns(arguments).size() <= MAX_SUPPRESS_PATTERNS;
}
