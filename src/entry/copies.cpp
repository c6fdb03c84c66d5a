// The copies, the streams that are one file, and their failures.
#include "copies.h"

#include "command_line.h"
#include "messages.h"
#include "platform.h"
#include "status.h"

#include <cerrno>
#include <cstring>
#include <utility>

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

void report_silenced_failure(copies &to)
{
    report({"Can't write <", to.silenced_name, ">: ", reason(), "\n"});
    to.silenced_failed = true;
}

// Silenced chunks gathered for one write: as much as one read of the pump
// brings, most of the time.
char silenced[std::size_t{128} * 1024];
std::size_t silenced_length = 0;

}  // namespace

int open_copies(copies &to, const char *log_name, const char *silenced_name, bool append)
{
    to = {log_name, -1, false, false, silenced_name, -1, false};
    silenced_length = 0;
    // Before anything is read or truncated: a copy into the file being
    // read would feed the input forever.
    if (output_feeds_input()) {
        report({"Can't write standard output: it is the standard input\n"});
        return STATUS_IO_FAILED;
    }
    const bool logged = std::strcmp(log_name, NO_LOG_FILE) != 0;
    // The silenced chunks' file first, and truncated last, so that no
    // refusal of either file leaves the other emptied. Two writers of one
    // file at offsets of their own would write over each other: it is a
    // file of its own.
    if (std::strcmp(silenced_name, NO_LOG_FILE) != 0) {
        log_relation relation = log_relation::own;
        to.silenced_file = open_log_file(silenced_name, true, relation);
        const int file = relation == log_relation::standard_output ? STANDARD_OUTPUT : to.silenced_file;
        const char *is = relation == log_relation::standard_input   ? "the standard input"
                         : relation == log_relation::standard_error ? "the standard error"
                         : file >= 0 && logged && names_file(log_name, file) ? "the log"
                         : relation == log_relation::standard_output         ? "the standard output"
                                                                             : nullptr;
        if (is != nullptr || to.silenced_file < 0) {
            if (is != nullptr)
                report({"Can't open <", silenced_name, ">: it is ", is, "\n"});
            else
                report({"Can't open <", silenced_name, ">: ", reason(), "\n"});
            if (to.silenced_file >= 0)
                close_file(to.silenced_file);
            return STATUS_LOG_NOT_OPENED;
        }
    }
    if (logged) {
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
    if (to.silenced_file >= 0 && !append && empty_file(to.silenced_file) < 0) {
        report({"Can't open <", silenced_name, ">: ", reason(), "\n"});
        return STATUS_LOG_NOT_OPENED;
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

void write_silenced(copies &to, const char *data, std::size_t size)
{
    if (to.silenced_file < 0 || to.silenced_failed)
        return;
    if (silenced_length + size > sizeof silenced)
        flush_silenced(to);
    std::memcpy(silenced + silenced_length, data, size);  // a chunk always fits
    silenced_length += size;
}

void flush_silenced(copies &to)
{
    if (silenced_length > 0 && !to.silenced_failed && write_all(to.silenced_file, silenced, silenced_length) < 0)
        report_silenced_failure(to);
    silenced_length = 0;
}

bool copies_left(const copies &to)
{
    return (to.log_file >= 0 && !to.log_failed) || !to.output_failed || (to.silenced_file >= 0 && !to.silenced_failed);
}

bool close_copies(copies &to)
{
    if (to.silenced_file >= 0) {
        flush_silenced(to);
        if (!to.silenced_failed && close_file(to.silenced_file) < 0)
            report_silenced_failure(to);
    }
    if (to.log_file >= 0 && !to.log_failed && close_file(to.log_file) < 0)
        report_log_failure(to);
    if (!to.output_failed && close_file(STANDARD_OUTPUT) < 0)
        report_output_failure(to);
    return !to.log_failed && !to.output_failed && !to.silenced_failed;
}
