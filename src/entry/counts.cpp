// The counts of -c, one a pattern of the list.
#include "counts.h"

#include "messages.h"
#include "suppress.h"

#include <cstddef>

namespace {

unsigned long long silenced_by[MAX_SUPPRESS_PATTERNS];
bool counted[MAX_SUPPRESS_PATTERNS];  // the first of equal patterns; the others are not counted again

// `number` in decimal, in `digits`, whose end is returned.
std::string_view decimal(unsigned long long number, char (&digits)[24])
{
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    return {digits + at, sizeof digits - at};
}

}  // namespace

void start_counts()
{
    for (std::size_t i = 0; i < suppress_count; ++i) {
        silenced_by[i] = 0;
        counted[i] = true;
        for (std::size_t before = 0; before < i && counted[i]; ++before)
            counted[i] = suppress_patterns[before] != suppress_patterns[i];
    }
}

void count_silenced(std::string_view chunk)
{
    for (std::size_t i = 0; i < suppress_count; ++i) {
        if (counted[i] && chunk.find(suppress_patterns[i]) != std::string_view::npos)
            ++silenced_by[i];
    }
}

void report_counts()
{
    for (std::size_t i = 0; i < suppress_count; ++i) {
        if (!counted[i])
            continue;
        char digits[24];
        report({decimal(silenced_by[i], digits), " silenced by <", suppress_patterns[i],
                silenced_by[i] == 0 ? ">: no warning held it\n" : ">\n"});
    }
}
