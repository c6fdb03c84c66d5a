// The suppression list and the warning test.
#include "suppress.h"

#include "needle_set.h"

#include <cstring>
#include <iterator>

// Views, not copies: the text behind each entry must outlive the list, as main()'s argv strings
// do.
std::string_view suppress_patterns[MAX_SUPPRESS_PATTERNS];
std::size_t suppress_count = 0;

namespace {

constexpr const char *SOM_KEYWORD = "SOM";
constexpr std::string_view SOM_GROUP[] = {"EDC0811", "EDC0805", "somInitializeClass"};

const std::size_t WARNING_MARKER_ANCHOR = rarest_byte(WARNING_MARKER);

static_assert(MAX_SUPPRESS_PATTERNS <= NEEDLE_SET_MAX, "the patterns must fit one needle set");
needle_set prepared_patterns;
// False once the list has changed, so that pattern_set() rebuilds prepared_patterns on its next
// call and not for each append.
bool patterns_ready = false;

void append_pattern(std::string_view text)
{
    if (suppress_count < MAX_SUPPRESS_PATTERNS)
        suppress_patterns[suppress_count++] = text;
    patterns_ready = false;
}

}  // namespace

// Must agree with what add_suppress_argument() appends, since main() sums these counts against the
// limit before it adds anything: "SOM EDC0833" gives 3 + 1 = 4.
std::size_t patterns_for(const char *argument)
{
    return std::strcmp(argument, SOM_KEYWORD) == 0 ? std::size(SOM_GROUP) : 1;
}

void add_suppress_argument(const char *argument)
{
    if (std::strcmp(argument, SOM_KEYWORD) == 0) {
        for (const std::string_view text : SOM_GROUP)
            append_pattern(text);
    } else {
        append_pattern(argument);
    }
}

void clear_suppress_list()
{
    suppress_count = 0;
    patterns_ready = false;
}

needle_set &pattern_set()
{
    if (!patterns_ready) {
        prepare_needle_set(prepared_patterns, suppress_patterns, suppress_count);
        patterns_ready = true;
    }
    return prepared_patterns;
}

std::size_t find_warning_marker(std::string_view text)
{
    return find_needle(text, WARNING_MARKER, WARNING_MARKER_ANCHOR);
}

int line_is_kept(std::string_view chunk)
{
    if (suppress_count == 0)
        return 1;
    // A chunk without the marker is kept even where it holds a listed pattern, so an error line
    // naming EDC0811 still passes under SOM.
    if (find_warning_marker(chunk) == NOT_FOUND)
        return 1;
    return contains_any(pattern_set(), chunk) ? 0 : 1;
}
