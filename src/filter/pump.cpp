// The line pump: a block at a time, the chunks around its candidates cut
// out and decided, the dropped ones squeezed out in place, one write per
// block (doc/search.md). A chunk that is not complete at the end of a
// block moves to the front and is finished by the next read, so that chunk
// boundaries depend only on the bytes, never on how the reads split them.
#include "pump.h"

#include "candidates.h"
#include "search.h"
#include "suppress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Set once the input of this pump has held ERROR_MARKER.
bool error_seen = false;

const std::size_t ERROR_MARKER_ANCHOR = rarest_byte(ERROR_MARKER);

// Each read goes to the same place, READ_ALIGNMENT-aligned, for the same
// size; an unfinished chunk carried over waits in the room before it.
constexpr std::size_t READ_SIZE = std::size_t{128} * 1024;
constexpr std::size_t CARRY_ROOM = READ_ALIGNMENT;
static_assert(READ_SIZE % READ_ALIGNMENT == 0 && CARRY_ROOM >= CHUNK_SIZE_MAX, "an unfinished chunk fits before the reads");

alignas(READ_ALIGNMENT) char input_buffer[CARRY_ROOM + READ_SIZE];
char *const read_place = input_buffer + CARRY_ROOM;
candidate_batch batch;

// The last bytes of the input so far, where an error marker cut by a read
// boundary begins.
constexpr std::size_t ERROR_TAIL_SIZE = ERROR_MARKER.size() - 1;
char error_tail[ERROR_TAIL_SIZE];
std::size_t error_tail_length = 0;

// Where the chunk that holds byte `at` begins, given that a chunk begins at
// `from` <= `at`.
std::size_t chunk_start(const char *block, std::size_t from, std::size_t at)
{
    const char *newline = last_newline(block + from, at - from);
    const std::size_t line = newline != nullptr ? static_cast<std::size_t>(newline - block) + 1 : from;
    return line + (at - line) / CHUNK_SIZE_MAX * CHUNK_SIZE_MAX;
}

// The chunk that holds byte `at`, given that a chunk begins at `from` <=
// `at`: where it starts, and where it stops (0 when the block ends before
// the chunk does and more input may follow). A chunk begins after each
// newline and every CHUNK_SIZE_MAX bytes into a line. Both ends are
// sought from `at`, so that neither search crosses the kept lines between
// two candidates.
struct chunk_bounds {
    std::size_t start;
    std::size_t stop;
};

// Inlined in both filters, as it is in one.
[[gnu::always_inline]] inline chunk_bounds chunk_around(const char *block, std::size_t from, std::size_t at, std::size_t end, bool at_end)
{
    const std::size_t start = chunk_start(block, from, at);
    const std::size_t limit = std::min(end, start + CHUNK_SIZE_MAX);
    const char *newline = static_cast<const char *>(std::memchr(block + at, '\n', limit - at));
    if (newline != nullptr)
        return {start, static_cast<std::size_t>(newline - block) + 1};
    if (limit - start == CHUNK_SIZE_MAX || at_end)
        return {start, limit};
    return {start, 0};
}

void watch_for_error(const char *data, std::size_t size)
{
    // The tail of the input so far, then the first bytes of this block: a
    // marker cut by the read boundary lies here.
    char seam[2 * ERROR_TAIL_SIZE];
    const std::size_t head = std::min(size, ERROR_TAIL_SIZE);
    std::memcpy(seam, error_tail, error_tail_length);
    std::memcpy(seam + error_tail_length, data, head);
    const std::size_t seam_length = error_tail_length + head;
    if (find_needle({seam, seam_length}, ERROR_MARKER, ERROR_MARKER_ANCHOR) != NOT_FOUND
        || find_needle({data, size}, ERROR_MARKER, ERROR_MARKER_ANCHOR) != NOT_FOUND) {
        error_seen = true;
        return;
    }
    if (size >= ERROR_TAIL_SIZE) {
        std::memcpy(error_tail, data + size - ERROR_TAIL_SIZE, ERROR_TAIL_SIZE);
        error_tail_length = ERROR_TAIL_SIZE;
    } else {  // the seam holds all of this block
        error_tail_length = std::min(seam_length, ERROR_TAIL_SIZE);
        std::memcpy(error_tail, seam + seam_length - error_tail_length, error_tail_length);
    }
}

// Moves the kept bytes [from, to) down to `kept`, where the kept bytes so
// far end, and returns the new end. Until a chunk is dropped they are in
// place already.
std::size_t keep_run(char *block, std::size_t kept, std::size_t from, std::size_t to)
{
    if (kept != from && to != from)
        std::memmove(block + kept, block + from, to - from);
    return kept + (to - from);
}

// Filters the complete chunks in block[0, end), which begins with a chunk,
// and hands the kept bytes on: all of them, or with `whole` only whole
// chunks; where `write_dropped` is given, each dropped chunk is handed on
// as it is found, before the kept bytes after it are moved over it.
// Returns where the first chunk that is not complete yet begins (`end`
// when there is none, or when it is handed on). Made once with dropped
// chunks handed on and once without, so that a run that wants none pays
// nothing for them.
template <bool hands_dropped>
std::size_t filter_block(char *block, std::size_t end, bool at_end, bool whole, output_writer write_kept,
                         output_writer write_dropped, void *context)
{
    std::size_t decided = end;
    std::size_t kept = end;  // bytes at the front that are kept, after squeezing
    if (suppress_count == 0) {
        if (whole && !at_end)
            decided = kept = chunk_start(block, 0, end);
    } else {
        kept = 0;
        std::size_t run = 0;  // start of kept bytes not yet moved into place
        std::size_t next = 0; // a chunk begins here; all before it is decided
        bool more = true;  // candidates may lie beyond those of the batch
        while (more) {
            const std::size_t searched = next;
            find_candidates({block + searched, end - searched}, batch);
            more = batch.count == CANDIDATE_BATCH;
            for (std::size_t i = 0; i < batch.count; ++i) {
                const std::size_t candidate = searched + batch.matches[i].at;
                if (candidate < next)
                    continue;  // in a chunk already decided
                const chunk_bounds chunk = chunk_around(block, next, candidate, end, at_end);
                if (chunk.stop == 0) {
                    more = false;
                    break;
                }
                needle_match found = batch.matches[i];
                found.at = candidate - chunk.start;
                if (candidate_is_kept({block + chunk.start, chunk.stop - chunk.start}, found, batch.is_marker) == 0) {
                    if constexpr (hands_dropped)
                        write_dropped(context, block + chunk.start, chunk.stop - chunk.start);
                    kept = keep_run(block, kept, run, chunk.start);
                    run = chunk.stop;
                }
                next = chunk.stop;
            }
        }
        if (!at_end)
            decided = chunk_start(block, next, end);
        kept = keep_run(block, kept, run, decided);
    }
    if (kept > 0)
        write_kept(context, block, kept);
    return decided;
}

}  // namespace

pump_result pump(input_reader read_input, output_writer write_kept, void *context, look_for looking, writes handed,
         output_writer write_dropped)
{
    const bool whole = handed == writes::whole_chunks;
    pattern_set();  // prepared before the first read, so that no input waits on it
    start_candidate_search(looking);
    error_seen = false;
    error_tail_length = 0;
    std::size_t carried = 0;  // an unfinished chunk, just before read_place
    for (;;) {
        char *const block = read_place - carried;
        const long got = read_input(context, read_place, READ_SIZE);
        if (got <= 0) {
            const int saved_errno = errno;
            (write_dropped != nullptr ? filter_block<true> : filter_block<false>)(block, carried, true, whole, write_kept,
                                                                                   write_dropped, context);
            errno = saved_errno;
            return {got != 0, error_seen};
        }
        const std::size_t end = carried + static_cast<std::size_t>(got);
        if (!error_seen)
            watch_for_error(read_place, static_cast<std::size_t>(got));
        const std::size_t decided = (write_dropped != nullptr ? filter_block<true> : filter_block<false>)(
            block, end, false, whole, write_kept, write_dropped, context);
        carried = end - decided;
        std::memmove(read_place - carried, block + decided, carried);
    }
}

void start_run()
{
    clear_suppress_list();
}
