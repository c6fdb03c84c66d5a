// diagfilter: copies a compiler's diagnostics from standard input, or from
// the command it runs, to standard output and to a log file, leaves out
// the warnings named on the command line, and tells through its exit
// status whether the compile failed or an error passed.
#include "command.h"
#include "command_line.h"
#include "copies.h"
#include "counts.h"
#include "messages.h"
#include "pattern_files.h"
#include "platform.h"
#include "pump.h"
#include "status.h"
#include "suppress.h"

namespace {

// What one run reads and where its kept bytes go.
struct run {
    int input;  // standard input, or the command's output
    copies to;
    unsigned long long read_so_far;
    bool counting;  // -c
};

// Past this much input the stream is no compile's worth of diagnostics,
// which seldom reach a few hundred KiB: its pipes are grown. Under make -j
// hundreds of runs are alive at once, and every grown pipe counts against
// the user's budget of pipe pages, past which the kernel gives that user's
// new pipes two pages only.
constexpr unsigned long long LARGE_STREAM = 1024ULL * 1024;

long read_input(void *context, char *buffer, std::size_t size)
{
    run &the = *static_cast<run *>(context);
    // With every copy failed there is nothing left to write: the input
    // ends here, as cat's does, instead of being read to an end that may
    // never come.
    if (!copies_left(the.to))
        return 0;
    if (the.to.silenced_file >= 0)
        flush_silenced(the.to);
    const long got = read_stream(the.input, buffer, size);
    if (got > 0 && the.read_so_far < LARGE_STREAM) {
        the.read_so_far += static_cast<unsigned long long>(got);
        if (the.read_so_far >= LARGE_STREAM) {
            grow_pipe(the.input);
            grow_pipe(STANDARD_OUTPUT);
        }
    }
    return got;
}

void write_kept(void *context, const char *data, std::size_t size)
{
    write_copies(static_cast<run *>(context)->to, data, size);
}

void write_dropped(void *context, const char *chunk, std::size_t size)
{
    run &the = *static_cast<run *>(context);
    if (the.counting)
        count_silenced({chunk, size});
    write_silenced(the.to, chunk, size);
}

int refuse(const command_line &line, std::string_view program)
{
    switch (line.asked) {
    case request::usage:
        report_usage(program);
        break;
    case request::unknown_option:
        report({"Unknown option <", line.option, ">: a log of that name is given as ./", line.option,
                ", and --help tells the options\n"});
        break;
    case request::late_option:
        report({"Option <", line.option, "> after the log's name: options come before the log's name\n"});
        break;
    case request::too_many:
        report_too_many();
        break;
    default:
        report({"No command after \"--\": name the command to run after it\n"});
    }
    return STATUS_USAGE;
}

}  // namespace

namespace {

int run_filter(int argc, char **argv)
{
    const std::string_view program = program_name(argc > 0 && argv[0] != nullptr ? argv[0] : "diagfilter");
    const command_line line = read_command_line(argc, argv);
    if (line.asked == request::help)
        return print_help(program);
    if (line.asked == request::version)
        return print_version();
    if (line.asked != request::filter)
        return refuse(line, program);

    static pattern_texts patterns;
    if (const int refused = read_patterns(line, patterns); refused != STATUS_CLEAN)
        return refused;
    run the{STANDARD_INPUT, {}, 0, line.count};
    if (const int refused = open_copies(the.to, line.log_name, line.silenced_name, line.append); refused != STATUS_CLEAN)
        return refused;
    for (std::size_t i = 0; i < patterns.count; ++i)
        add_suppress_argument(patterns.texts[i]);
    if (line.count)
        start_counts();
    command_process command{};
    if (line.command != nullptr) {
        if (const int not_run = launch_command(line.command, command); not_run != STATUS_CLEAN)
            return not_run;
        the.input = command.output;
    }

    // A log that others add to at the same time gets whole chunks only, so
    // that their lines never mix inside one.
    const writes handed = line.append ? writes::whole_chunks : writes::as_read;
    // Without -s and -c the pump hands on no dropped chunk, and costs nothing more.
    const bool dropped_wanted = line.count || the.to.silenced_file >= 0;
    const pump_result pumped
        = pump(read_input, write_kept, &the, look_for::cheaper, handed, dropped_wanted ? write_dropped : nullptr);
    if (pumped.read_failed) {
        if (line.command != nullptr)
            report({"Can't read the output of <", line.command[0], ">: ", reason(), "\n"});
        else
            report({"Can't read standard input: ", reason(), "\n"});
    }
    run_outcome outcome{!close_copies(the.to) || pumped.read_failed, pumped.error_seen, false, {}};
    if (line.count)
        report_counts();
    if (line.command != nullptr) {
        // What the command still writes finds no reader, and is not waited on.
        close_file(command.output);
        outcome.command_ran = true;
        outcome.end = wait_for_command(command);
        end_as_the_command_did(outcome.end);
    }
    return final_status(outcome);
}

}  // namespace

#ifdef _WIN32
// Windows gives the arguments in UTF-16, or in a code page that may not
// hold their characters.
int wmain(int argc, wchar_t **argv)
{
    prepare_streams();
    char **const arguments = utf8_arguments(argc, argv);
    if (arguments == nullptr) {
        report({"Can't read the command line: it is longer than Windows makes one\n"});
        return STATUS_USAGE;
    }
    return run_filter(argc, arguments);
}
#else
int main(int argc, char **argv)
{
    prepare_streams();
    return run_filter(argc, argv);
}
#endif
