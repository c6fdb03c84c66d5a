// The two copies, the streams that are one file, and their failures.
#include "copies.h"

#include "command_line.h"
#include "messages.h"
#include "platform.h"
#include "status.h"

#include <cerrno>
#include <cstring>

namespace {

void report_log_failure(copies &to)
{
    report({"Can't write <", to.log_name, ">: ", reason(), "\n"});
    to.log_failed = true;
}

void report_output_failure(copies &to)
{
    report({"Can't write standard output: ", reason(), "\n"});
    to.output_failed = true;
}

}  // namespace

int open_copies(copies &to, const char *log_name, bool append)
{
    to = {log_name, -1, false, false};
    // Before anything is read or truncated: a copy into the file being
    // read would feed the input forever.
    if (output_feeds_input()) {
        report({"Can't write standard output: it is the standard input\n"});
        return STATUS_IO_FAILED;
    }
    if (std::strcmp(log_name, NO_LOG_FILE) != 0) {
        log_relation relation = log_relation::own;
        to.log_file = open_log_file(log_name, append, relation);
        if (relation == log_relation::standard_input || relation == log_relation::standard_error) {
            report({"Can't open <", log_name, ">: it is the standard ",
                    relation == log_relation::standard_input ? "input\n" : "error\n"});
            return STATUS_LOG_NOT_OPENED;
        }
        if (to.log_file < 0 && relation == log_relation::own) {
            report({"Can't open <", log_name, ">: ", reason(), "\n"});
            return STATUS_LOG_NOT_OPENED;
        }
        // Where the log is standard output's file it has no descriptor of
        // its own: what reaches standard output is the log, once.
    }
    // A closed standard output cannot take the copy: a failed stream from
    // the start, whether or not anything is kept.
    if (!stream_is_open(STANDARD_OUTPUT)) {
        errno = EBADF;
        report_output_failure(to);
    }
    return STATUS_CLEAN;
}

void write_copies(copies &to, const char *data, std::size_t size)
{
    if (to.log_file >= 0 && !to.log_failed && write_all(to.log_file, data, size) < 0)
        report_log_failure(to);
    if (!to.output_failed && write_all(STANDARD_OUTPUT, data, size) < 0)
        report_output_failure(to);
}

bool copies_left(const copies &to)
{
    return (to.log_file >= 0 && !to.log_failed) || !to.output_failed;
}

bool close_copies(copies &to)
{
    if (to.log_file >= 0 && !to.log_failed && close_file(to.log_file) < 0)
        report_log_failure(to);
    if (!to.output_failed && close_file(STANDARD_OUTPUT) < 0)
        report_output_failure(to);
    return !to.log_failed && !to.output_failed;
}
