// The program's messages and printed texts.
#include "messages.h"

#include "platform.h"
#include "status.h"
#include "suppress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Ends in a tab so that the program's name, which the caller puts right after it, is indented.
// report_usage and print_help both begin with it.
constexpr std::string_view USAGE_HEAD = "Usage:\n\t";
constexpr std::string_view USAGE_TAIL = " filename [warning number] ...\n\n";

// What --help shows: both forms with the option, and what they do.
constexpr std::string_view FILTER_FORM = " [-a] [-c] [-s FILE] filename [warning number] ...\n";
constexpr std::string_view RUN_FORM = " [-a] [-c] [-s FILE] filename [warning number] ... -- command [argument] ...\n\n";
constexpr std::string_view HELP =
    "Copies standard input, or what the command writes to its standard output\n"
    "and standard error, to standard output and to the log file filename (\"-\"\n"
    "for none; a log whose name begins with \"-\" is given as ./-name), leaving\n"
    "out each compiler warning (a line holding \"warning EDC\") that holds one of\n"
    "the warning numbers, matched as plain text. SOM stands for EDC0811,\n"
    "EDC0805 and somInitializeClass; @FILE stands for the warning numbers in\n"
    "FILE, one a line. -a adds to the log instead of truncating it, so that\n"
    "the compiles of a parallel build can share one. -s FILE writes the\n"
    "warnings left out to FILE. -c tells at the end how many warnings each\n"
    "warning number left out.\n"
    "\n"
#ifdef _WIN32
    "Exit status, as %ERRORLEVEL% shows it: 0; -1 when \"error EDC\" went by;\n"
    "-2 for a wrong command line; -3 when the log cannot be opened; -4 when\n"
    "reading or writing failed. With a command: 127 when it is not found, 126\n"
    "when it cannot run, its own status when it failed, and the code of a crash\n"
    "that ended it, such as -1073741819 (0xC0000005), as it is. A batch file\n"
    "runs through cmd.exe, and its arguments may hold no \", % or line end.\n"
    "See diagfilter.html, beside the program.\n";  // the zip's manual
#else
    "Exit status: 0; -1 (255) when \"error EDC\" went by; -2 (254) for a wrong\n"
    "command line; -3 (253) when the log cannot be opened; -4 (252) when reading\n"
    "or writing failed. With a command: 127 when it is not found, 126 when it\n"
    "cannot run, its own status when it failed, its signal when one ended it.\n"
    "See diagfilter(1).\n";
#endif

// A message is gathered here and written whole.
char message[4096];
// Bytes of the message gathered so far. It is 0 between two calls of report, since each call ends
// with a flush.
std::size_t message_length = 0;

void flush_message()
{
    // The result is ignored: a failure to write to standard error has nowhere else to be told. The
    // length goes back to 0 either way, so the next message starts afresh.
    write_text(STANDARD_ERROR, message, message_length);
    message_length = 0;
}

// Writes `parts` to standard output whole, up to the first that fails;
// 0, or -4 with the reason said.
int print(std::initializer_list<std::string_view> parts)
{
    // any_of stops at the first part that fails, so no later write runs and errno still holds that
    // failure's reason for the message below.
    const bool failed = std::any_of(parts.begin(), parts.end(), [](std::string_view part) {
        return write_text(STANDARD_OUTPUT, part.data(), part.size()) < 0;
    });
    if (!failed)
        return STATUS_CLEAN;
    report({"Can't write standard output: ", reason(), "\n"});
    return STATUS_IO_FAILED;
}

}  // namespace

void report(std::initializer_list<std::string_view> parts)
{
    // The flushes may change errno. It is put back at the end, so that a caller can report first
    // and still use the error afterwards.
    const int saved_errno = errno;
    for (std::string_view part : parts) {
        while (!part.empty()) {
            // Flushes only when the buffer is full and bytes are still to come. A message of 4096
            // bytes is thus one write, and one of 5000 bytes is two, of 4096 and 904.
            if (message_length == sizeof message)
                flush_message();
            const std::size_t room = std::min(part.size(), sizeof message - message_length);
            std::memcpy(message + message_length, part.data(), room);
            message_length += room;
            part.remove_prefix(room);
        }
    }
    flush_message();
    errno = saved_errno;
}

std::string_view program_name(const char *invoked)
{
#ifdef _WIN32
    const char *last = invoked;
    for (const char *c = invoked; *c != '\0'; ++c) {
        // The colon counts as a separator for a path such as C:diagfilter.exe, which has a drive
        // but no slash.
        if (*c == '\\' || *c == '/' || *c == ':')
            last = c + 1;
    }
    std::string_view name = last;
    constexpr std::string_view EXE = ".exe";
    // The size must be greater, not equal, so that a file named just ".exe" keeps its name. The
    // comparison ignores case, so ".EXE" goes too.
    if (name.size() > EXE.size() && _strnicmp(name.data() + name.size() - EXE.size(), EXE.data(), EXE.size()) == 0)
        name.remove_suffix(EXE.size());
    // The name is empty when the path is empty or ends in a separator.
    return name.empty() ? "diagfilter" : name;
#else
    return invoked;
#endif
}

void report_usage(std::string_view program)
{
    report({USAGE_HEAD, program, USAGE_TAIL});
}

void report_too_many()
{
    static_assert(MAX_SUPPRESS_PATTERNS == 50, "the message names the limit");
    report({"Too many warning numbers (at most 50, \"SOM\" counts as 3)\n"});
}

std::string_view reason()
{
    // The view refers to the C library's own text, which a later strerror call may overwrite: use
    // it at once, as the callers do within one report.
    return std::strerror(errno);
}

int print_help(std::string_view program)
{
    // The tab lines the second form up under the first.
    return print({USAGE_HEAD, program, FILTER_FORM, "\t", program, RUN_FORM, HELP});
}

int print_version()
{
    return print({"diagfilter " DIAGFILTER_VERSION "\n"});
}
