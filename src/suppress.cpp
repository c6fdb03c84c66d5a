// The suppression list and the warning test.
//
// The entries are searched for as one set (search.h), prepared once the
// list is complete.
#include "suppress.h"

#include "search_set.h"

#include <cstring>
#include <iterator>

// Arguments become entries in a fixed array, and a chunk is dropped when it holds both the warning
// marker and an entry. Changing the list only marks the prepared set stale; the next request for
// the set rebuilds it.
std::string_view suppress_patterns[MAX_SUPPRESS_PATTERNS];
std::size_t suppress_count = 0;

namespace {

constexpr const char *SOM_KEYWORD = "SOM";
constexpr std::string_view SOM_GROUP[] = {"EDC0811", "EDC0805", "somInitializeClass"};

const std::size_t WARNING_MARKER_ANCHOR = rarest_byte(WARNING_MARKER);

static_assert(MAX_SUPPRESS_PATTERNS <= TEXT_SET_MAX, "the entries must fit one text set");
text_set entry_set;
bool entry_set_ready = false;

void append_entry(std::string_view text)
{
    // With 48 entries held, "SOM" stores its first two texts and the third is left out.
    if (suppress_count < MAX_SUPPRESS_PATTERNS)
        suppress_patterns[suppress_count++] = text;
    entry_set_ready = false;
}

}  // namespace

std::size_t suppress_entries_for(const char *argument)
{
    return std::strcmp(argument, SOM_KEYWORD) == 0 ? std::size(SOM_GROUP) : 1;
}

void add_suppress_argument(const char *argument)
{
    if (std::strcmp(argument, SOM_KEYWORD) == 0) {
        for (const std::string_view text : SOM_GROUP)
            append_entry(text);
    } else {
        append_entry(argument);
    }
}

const text_set &suppress_set()
{
    // Rebuilt in place, so a reference returned earlier refers to the new set too.
    if (!entry_set_ready) {
        build_text_set(entry_set, suppress_patterns, suppress_count);
        entry_set_ready = true;
    }
    return entry_set;
}

text_set &suppress_set_to_tune()
{
    // Prepared first, so that no later call rebuilds over the tuning until the list changes.
    suppress_set();
    return entry_set;
}

std::size_t find_warning_marker(std::string_view text)
{
    return find_text(text, WARNING_MARKER, WARNING_MARKER_ANCHOR);
}

int line_is_kept(std::string_view chunk)
{
    if (suppress_count == 0)
        return 1;
    // A chunk without the marker is kept without searching the set.
    if (find_warning_marker(chunk) == NOT_FOUND)
        return 1;
    return holds_any(suppress_set(), chunk) ? 0 : 1;
}

void clear_suppress_list()
{
    // The old views stay in the array, but nothing past the count is read.
    suppress_count = 0;
    entry_set_ready = false;
}
