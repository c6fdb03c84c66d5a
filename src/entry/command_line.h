// What the command line asks for. Two forms:
//
//   diagfilter [-a] [-c] [-s FILE] filename [warning number] ...
//   diagfilter [-a] [-c] [-s FILE] filename [warning number] ... -- command [argument] ...
//
// The first filters standard input; the second runs the command and
// filters what it writes. Options come first: a first argument that
// begins with "-" but is "-" alone is an option, never a log's name. After
// the log's name, an argument that is one of the options is a mistake
// that would silence every warning holding it; any other is a pattern, or
// with "@" first the name of a file of them.
#ifndef DIAGFILTER_COMMAND_LINE_H
#define DIAGFILTER_COMMAND_LINE_H

#include <cstddef>

enum class request {
    filter,           // filter the input, or the command's output
    help,             // --help
    version,          // --version
    usage,            // no log named
    unknown_option,   // an option that is none of the above
    late_option,      // an option after the log's name
    too_many,         // more patterns than the list holds
    no_command,       // "--" with nothing after it
};

struct command_line {
    request asked;
    bool append;             // -a: the log is added to, not truncated
    bool count;              // -c: how many chunks each pattern silenced, said at the end
    const char *silenced_name;  // -s FILE: where the silenced chunks go; NO_LOG_FILE for nowhere
    const char *log_name;    // NO_LOG_FILE for none
    char **patterns;         // the arguments that silence warnings
    int pattern_count;
    std::size_t argument_patterns;  // the patterns they add up to, files of them aside
    char **command;          // the command and its arguments, ending with a null
                             // pointer as argv does; null in the pipe form
    const char *option;      // the unknown option, or the one that came late
};

constexpr const char *NO_LOG_FILE = "-";

// The first byte of an argument that names a file of patterns.
constexpr char PATTERN_FILE_MARK = '@';

// Reads argv, whose last element is the null pointer that follows the
// arguments. Patterns given as arguments are counted, not yet added;
// those in files are neither read nor counted yet.
command_line read_command_line(int argc, char **argv);

#endif
