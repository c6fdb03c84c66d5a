// diagfilter: copies a compiler's diagnostics from standard input to
// standard output and to a log file, leaves out the warnings named on the
// command line, and tells through its exit status whether an error passed.
#include "platform.h"
#include "pump.h"
#include "suppress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_ERROR_SEEN = -1;
constexpr int STATUS_USAGE = -2;
constexpr int STATUS_LOG_NOT_OPENED = -3;
constexpr int STATUS_IO_FAILED = -4;

constexpr const char *NO_LOG_FILE = "-";

// Where the kept input goes: the log, absent for "-" and where the log is
// standard output's file, and standard output. A copy that failed is
// reported once and not written again; the other goes on, so that one
// whole copy survives.
struct copies {
    const char *log_name;
    int log_file;
    bool log_failed;
    bool output_failed;
};

void report_log_failure(copies &to)
{
    std::fprintf(stderr, "Can't write <%s>: %s\n", to.log_name, std::strerror(errno));
    to.log_failed = true;
}

void report_output_failure(copies &to)
{
    std::fprintf(stderr, "Can't write standard output: %s\n", std::strerror(errno));
    to.output_failed = true;
}

long read_input(void *, char *buffer, std::size_t size)
{
    return read_standard_input(buffer, size);
}

void write_kept(void *context, const char *data, std::size_t size)
{
    copies &to = *static_cast<copies *>(context);
    if (to.log_file >= 0 && !to.log_failed && write_all(to.log_file, data, size) < 0)
        report_log_failure(to);
    if (!to.output_failed && write_all(STANDARD_OUTPUT, data, size) < 0)
        report_output_failure(to);
}

}  // namespace

constexpr const char *USAGE = "Usage:\n\t%s filename [warning number] ...\n\n";

// What --help adds to the usage.
constexpr const char *HELP =
    "Copies standard input to standard output and to the log file filename\n"
    "(\"-\" for none; a log named --help or --version is given as ./--help),\n"
    "leaving out each compiler warning (a line holding \"warning EDC\") that\n"
    "holds one of the warning numbers, matched as plain text. SOM stands for\n"
    "EDC0811, EDC0805 and somInitializeClass.\n"
    "\n"
    "Exit status: 0; -1 (255) when \"error EDC\" went by; -2 (254) for a wrong\n"
    "command line; -3 (253) when the log cannot be opened; -4 (252) when reading\n"
    "or writing failed. See diagfilter(1).\n";

int main(int argc, char **argv)
{
    prepare_streams();
    const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : "diagfilter";
    if (argc < 2) {
        std::fprintf(stderr, USAGE, program);
        return STATUS_USAGE;
    }
    // Alone on the command line, as every tool takes them.
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (help || (argc == 2 && std::strcmp(argv[1], "--version") == 0)) {
        if (help) {
            std::printf(USAGE, program);
            std::fputs(HELP, stdout);
        } else {
            std::printf("diagfilter %s\n", DIAGFILTER_VERSION);
        }
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "Can't write standard output: %s\n", std::strerror(errno));
            return STATUS_IO_FAILED;
        }
        return STATUS_CLEAN;
    }
    // Checked before the log is opened, so that a bad command line never
    // truncates an existing log.
    std::size_t patterns = 0;
    for (int i = 2; i < argc; ++i)
        patterns += patterns_for(argv[i]);
    if (patterns > MAX_SUPPRESS_PATTERNS) {
        static_assert(MAX_SUPPRESS_PATTERNS == 50, "the message names the limit");
        std::fprintf(stderr, "Too many warning numbers (at most 50, \"SOM\" counts as 3)\n");
        return STATUS_USAGE;
    }

    // Before anything is read or truncated: a copy into the file being
    // read would feed the input forever.
    if (output_feeds_input()) {
        std::fprintf(stderr, "Can't write standard output: it is the standard input\n");
        return STATUS_IO_FAILED;
    }
    copies to{argv[1], -1, false, false};
    if (std::strcmp(to.log_name, NO_LOG_FILE) != 0) {
        log_relation relation = log_relation::own;
        to.log_file = open_log_file(to.log_name, relation);
        if (relation == log_relation::standard_input) {
            std::fprintf(stderr, "Can't open <%s>: it is the standard input\n", to.log_name);
            return STATUS_LOG_NOT_OPENED;
        }
        if (to.log_file < 0 && relation == log_relation::own) {
            std::fprintf(stderr, "Can't open <%s>: %s\n", to.log_name, std::strerror(errno));
            return STATUS_LOG_NOT_OPENED;
        }
        // Where the log is standard output's file it has no descriptor of
        // its own: what reaches standard output is the log, once.
    }
    for (int i = 2; i < argc; ++i)
        add_suppress_argument(argv[i]);
    // A closed standard output cannot take the copy: a failed stream from
    // the start, whether or not anything is kept.
    if (!stream_is_open(STANDARD_OUTPUT)) {
        errno = EBADF;
        report_output_failure(to);
    }

    bool read_failed = false;
    if (pump(read_input, write_kept, &to) < 0) {
        std::fprintf(stderr, "Can't read standard input: %s\n", std::strerror(errno));
        read_failed = true;
    }
    // Data can fail to reach a file only when it is closed.
    if (to.log_file >= 0 && !to.log_failed && close_file(to.log_file) < 0)
        report_log_failure(to);
    if (!to.output_failed && close_file(STANDARD_OUTPUT) < 0)
        report_output_failure(to);

    if (read_failed || to.log_failed || to.output_failed)
        return STATUS_IO_FAILED;
    return error_seen ? STATUS_ERROR_SEEN : STATUS_CLEAN;
}
