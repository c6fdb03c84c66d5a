// Runs the built program as a user would: a command line, standard streams,
// an exit status.
#ifndef DIAGFILTER_TESTS_RUN_FILTER_H
#define DIAGFILTER_TESTS_RUN_FILTER_H

#include "support.h"

#include <string>
#include <vector>

// The status that a caller sees for a status the program returns: a POSIX
// shell sees the low eight bits.
int seen_status(int program_status);

// The argument that stands for the pattern `bytes`: on Windows, where
// arguments are characters and a pattern is their bytes in the ANSI code
// page, the characters that the code page gives those bytes, in UTF-8 as
// the tests write arguments; elsewhere the bytes themselves.
std::string as_argument(const std::string &bytes);

// What `text` looks like once the program has written it to a stream: on a
// platform whose streams have a text mode, each LF becomes CRLF.
std::string as_written(const std::string &text);

struct filter_result {
    int status = 0;             // as the caller sees it; -N when killed by signal N
    std::string output;         // standard output
    std::string errors;         // standard error
    long long input_read = 0;   // bytes of standard input the program consumed
    long peak_memory_kib = 0;   // the program's largest resident set; 0 where unknown (Windows)
};

// The words that run the tests' stand-in command (command_standin.cpp)
// with `steps`: under the emulator, on a cross build, since the program
// starts its command through the host's kernel.
std::vector<std::string> standin(const std::vector<std::string> &steps);

// `arguments`, then "--" and `command`: the run form's command line.
std::vector<std::string> running(std::vector<std::string> arguments, const std::vector<std::string> &command);

// Runs the program with `arguments` after its name and `input` on standard
// input, in `directory` (this process's own when empty).
filter_result run_filter(const std::vector<std::string> &arguments, const std::string &input,
                         const std::string &directory = "");

// Runs the program with the given descriptors as its standard streams, in
// `directory` (this process's own when empty), and returns its status as
// the caller sees it (-N when killed by signal N). A stream given as -1
// is closed, as by a parent that closed it.
int run_with_streams(const std::vector<std::string> &arguments, int input, int output, int errors,
                     const std::string &directory = "");

#ifdef _WIN32
// As run_filter(), with the program given `invoked_as` as its own name, as
// a launcher or cmd.exe gives it.
filter_result run_filter_as(const std::string &invoked_as, const std::vector<std::string> &arguments,
                            const std::string &input);
#else
// How the program is started, beyond its streams.
struct launch_options {
    // Start with SIGPIPE ignored, as under a parent that ignores it; else
    // with the default action.
    bool ignore_sigpipe = false;
    // Standard descriptors (0, 1, 2) that the program starts without, as
    // under a parent that closed them; the stream given for them is unused.
    std::vector<int> closed;
    // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it; negative: none.
    long long file_size_limit = -1;
    // RLIMIT_NOFILE, as `ulimit -n` sets it; negative: this process's own.
    long long open_files_limit = -1;
    // Words that run the program's command (and the emulator's, on a cross
    // build): a tracer, a new mount namespace.
    std::vector<std::string> wrapper;
    // NAME=VALUE settings added to the environment.
    std::vector<std::string> environment;
    // Seconds after which SIGALRM ends the program, for a run that might
    // never end; 0: none.
    unsigned time_limit = 0;
    // The program's working directory; empty: this process's own.
    std::string directory;
    // Let the program dump core where a signal's default action does, so
    // that a core it should not make shows in its status.
    bool allow_core = false;
    // Signals that the program starts with ignored, as under a shell's
    // background job or nohup.
    std::vector<int> ignored;
    // Signals that the program starts with blocked, as a parent's mask
    // leaves them.
    std::vector<int> blocked;
    // Start the program as the leader of a process group of its own, which
    // a test can signal as a whole.
    bool own_group = false;
};

// What a run cost, as the system counted it.
struct run_usage {
    double cpu_seconds = 0;   // user and system time
    long peak_memory_kib = 0; // largest resident set
    long waits = 0;           // times the program gave up the processor to wait
    bool core_dumped = false; // it ended by a signal and made a core file
};

// The words that start the program with `arguments`: its path, after the
// emulator's words on a cross build.
std::vector<std::string> filter_words(const std::vector<std::string> &arguments);

// Starts `words` (a program's path and its arguments) with the given
// standard streams and returns at once with its process id.
int start_words(const std::vector<std::string> &words, int input, int output, int errors,
                const launch_options &options = {});

// Starts the program with the given standard streams and returns at once
// with its process id.
int start_filter(const std::vector<std::string> &arguments, int input, int output, int errors,
                 const launch_options &options = {});

// Runs a copy of the program, in `directory`, as a user without privileges:
// through setpriv as the user and group nobody (65534) when this process
// runs as root, else as this user. Returns its status as run_with_streams()
// does, or 1000 when setpriv is missing.
int run_unprivileged(const std::string &directory, const std::vector<std::string> &arguments, int input, int output,
                     int errors);

// Waits for a started program; returns its status as run_with_streams()
// does, and what the run cost.
int wait_filter(int process, run_usage *usage = nullptr);

// One run's scratch directory and standard streams: standard input a file
// that holds `contents`, standard output and standard error files. A test
// hands the program other descriptors where it needs them. All are closed
// at the end.
struct scratch_streams {
    std::string directory;
    int input = -1;
    int output = -1;
    int errors = -1;

    explicit scratch_streams(const std::string &contents);
    ~scratch_streams();
    scratch_streams(const scratch_streams &) = delete;
    scratch_streams &operator=(const scratch_streams &) = delete;

    std::string log_path() const { return directory + "/build.log"; }
    long long input_read() const;  // how far the program read its input
    std::string output_text() const;
    std::string error_text() const;
    std::string log_text() const;
};

// Whether the tests start the program under an emulator (a cross build).
bool under_emulator();

// What `descriptor` brings within `seconds`, up to `until` where given.
std::string read_for(int descriptor, double seconds, const std::string &until = "");

// Whether strace can trace the program here: on the host alone, since
// under an emulator it would trace the emulator's calls.
bool strace_runs();

// Skips a test that needs strace where it cannot run; where every test
// must run, a missing strace fails it instead.
#define NEED_STRACE()                                                                                                  \
    do {                                                                                                               \
        if (under_emulator())                                                                                          \
            GTEST_SKIP() << "strace would trace the emulator, not the program";                                        \
        if (!strace_runs()) {                                                                                          \
            if (missing_tool_fails())                                                                                  \
                FAIL() << "strace is missing or may not trace here (Debian: apt-get install strace)";                  \
            GTEST_SKIP() << "strace is missing or may not trace here (Debian: apt-get install strace)";                \
        }                                                                                                              \
    } while (false)

#endif

// A file opened as run_filter() opens the program's streams: in binary
// mode, and inherited by no program but one it is handed to as a stream;
// to write, made or emptied. -1 where it cannot be opened.
int open_to_read(const std::string &path);
int open_to_write(const std::string &path);

// A new empty directory for one test.
std::string scratch_directory();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
bool file_exists(const std::string &path);

#endif
