// Reading the command line: the options, the log's name, the patterns up
// to "--", and the command after it.
#include "command_line.h"

#include "suppress.h"

#include <cstring>

namespace {

constexpr const char *COMMAND_FOLLOWS = "--";

bool is_option(const char *argument)
{
    return argument[0] == '-' && argument[1] != '\0';
}

bool is_known_option(const char *argument)
{
    if (argument[0] != '-')
        return false;  // as most patterns are: no comparison
    for (const char *option : {"-a", "-c", "-s", "--help", "--version"}) {
        if (std::strcmp(argument, option) == 0)
            return true;
    }
    return false;
}

// Windows' own way to ask for help; no file there can have that name.
bool is_windows_help(const char *argument)
{
#ifdef _WIN32
    return std::strcmp(argument, "/?") == 0;
#else
    static_cast<void>(argument);
    return false;
#endif
}

}  // namespace

command_line read_command_line(int argc, char **argv)
{
    command_line line{request::filter, false, false, NO_LOG_FILE, NO_LOG_FILE, nullptr, 0, 0, nullptr, nullptr};
    int next = 1;
    if (argc > 1 && is_windows_help(argv[1])) {
        line.asked = request::help;
        return line;
    }
    for (; next < argc && is_option(argv[next]); ++next) {
        if (std::strcmp(argv[next], "-a") == 0) {
            line.append = true;
        } else if (std::strcmp(argv[next], "-c") == 0) {
            line.count = true;
        } else if (std::strcmp(argv[next], "-s") == 0) {
            if (++next == argc) {
                line.asked = request::usage;
                return line;
            }
            line.silenced_name = argv[next];
        } else if (std::strcmp(argv[next], "--help") == 0) {
            line.asked = request::help;
            return line;
        } else if (std::strcmp(argv[next], "--version") == 0) {
            line.asked = request::version;
            return line;
        } else {
            line.asked = request::unknown_option;
            line.option = argv[next];
            return line;
        }
    }
    if (next == argc) {
        line.asked = request::usage;
        return line;
    }
    line.log_name = argv[next++];
    line.patterns = argv + next;
    std::size_t patterns = 0;
    for (; next < argc && std::strcmp(argv[next], COMMAND_FOLLOWS) != 0; ++next) {
        if (is_known_option(argv[next])) {
            line.asked = request::late_option;
            line.option = argv[next];
            return line;
        }
        if (argv[next][0] != PATTERN_FILE_MARK)
            patterns += patterns_for(argv[next]);
        ++line.pattern_count;
    }
    // Checked before the log is opened, so that a bad command line never
    // truncates an existing log.
    line.argument_patterns = patterns;
    if (patterns > MAX_SUPPRESS_PATTERNS) {
        line.asked = request::too_many;
        return line;
    }
    if (next < argc) {
        line.command = argv + next + 1;
        if (next + 1 == argc)
            line.asked = request::no_command;
    }
    return line;
}
