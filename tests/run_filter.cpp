/*
 * Runs the filter program as a child process on given descriptors and hands its status and output
 * back to the tests. run_filter is the whole path: it writes the input to a fresh scratch
 * directory, opens three files there, lets run_with_streams start the child and wait for it, then
 * reads the files back. On Windows the parent lends its own descriptors 0 to 2 for the call;
 * elsewhere start_command spawns the child and wait_filter must later collect it. System failures
 * mostly surface as exceptions from check. Scratch directories stay until the test program's
 * static objects are destroyed.
 */
#include "run_filter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The message takes errno as it stands at the call, so a caller must have the failing call's error
// still in it, or put it back first.
void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Removes the scratch directories when the test program ends.
struct scratch_cleanup {
    std::vector<std::string> directories;
    ~scratch_cleanup()
    {
        for (const std::string &directory : directories) {
            // With an error code, a file that cannot be removed is passed over; an exception
            // leaving this destructor would end the program through std::terminate.
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    }
} scratch;

#ifdef _WIN32
constexpr int BINARY = _O_BINARY;
constexpr int NOT_INHERITED = _O_NOINHERIT;

int open_file(const std::string &path, int flags)
{
    return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

// The runtime joins the arguments with spaces: quote them so that the
// child's runtime splits them back as they were.
std::string quoted(const std::string &argument)
{
    // An empty argument must still be quoted, or it would vanish between two spaces. Backslashes
    // alone need no quoting: the runtime treats them specially only before a double quote.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote
        // each is doubled and one more escapes the quote, so one backslash and a quote become
        // three backslashes and a quote; before any other character they are copied as they were.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows these, so they are doubled: two at the end become four, and the
    // quote still closes the argument.
    text.append(2 * backslashes, '\\');
    return text + "\"";
}
#else
// POSIX files have no text mode, so there is no flag to add.
constexpr int BINARY = 0;
constexpr int NOT_INHERITED = O_CLOEXEC;

int open_file(const std::string &path, int flags)
{
    return open(path.c_str(), flags, 0644);
}
#endif

}  // namespace

#ifdef _WIN32

int seen_status(int program_status)
{
    return program_status;  // the caller gets all 32 bits
}

int run_with_streams(const std::vector<std::string> &arguments, int input, int output, int errors)
{
    std::vector<std::string> words{quoted(DIAGFILTER_PROGRAM)};
    for (const std::string &argument : arguments)
        words.push_back(quoted(argument));
    // These pointers borrow from `words`, which must not change until the child has been started.
    std::vector<const char *> argv;
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    // The child inherits descriptors 0 to 2: lend it these for the call.
    std::fflush(stdout);
    // Text left in either buffer could otherwise be flushed into the child's output files while
    // descriptors 1 and 2 are lent.
    std::fflush(stderr);
    const int saved[3] = {_dup(0), _dup(1), _dup(2)};
    _dup2(input, 0);
    _dup2(output, 1);
    _dup2(errors, 2);
    const intptr_t status = _spawnv(_P_WAIT, DIAGFILTER_PROGRAM, argv.data());
    // Putting the descriptors back may overwrite errno, so the spawn's own error is kept and
    // restored for check.
    const int spawn_errno = errno;
    for (int i = 0; i < 3; ++i) {
        _dup2(saved[i], i);
        _close(saved[i]);
    }
    errno = spawn_errno;
    check(status != -1 || spawn_errno == 0, "cannot start " DIAGFILTER_PROGRAM);
    return static_cast<int>(status);
}

#else

int seen_status(int program_status)
{
    // An exit status of 256 is seen as 0, and -1 as 255.
    return program_status & 0xff;  // what a POSIX shell sees
}

// The words that start the program at `program`: its path, after those of
// the emulator that runs it on a cross build.
std::vector<std::string> program_command(const std::string &program = DIAGFILTER_PROGRAM)
{
    std::vector<std::string> words;
#ifdef DIAGFILTER_LAUNCHER
    std::string launcher = DIAGFILTER_LAUNCHER;
    // Bars separate the launcher's words: "a|-b|c" gives "a", "-b" and "c", the last pushed after
    // the loop because no bar follows it.
    for (std::size_t bar; (bar = launcher.find('|')) != std::string::npos; launcher.erase(0, bar + 1))
        words.push_back(launcher.substr(0, bar));
    words.push_back(launcher);
#endif
    words.push_back(program);
    return words;
}

// Returns the child's process id without waiting; wait_filter takes it. `words` is a copy because
// posix_spawn wants pointers to writable characters. The caller keeps its three descriptors and
// closes them itself.
int start_command(std::vector<std::string> words, int input, int output, int errors, bool ignore_sigpipe)
{
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in order, so `output` must not be 0, nor `errors` 0 or 1: an
    // earlier step would already have replaced them. The duplicates lose the close-on-exec flag,
    // while descriptors opened with it do not reach the program.
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    // An ignored signal stays ignored across exec; a default one is set here.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // This gives the child the default SIGPIPE even where the test program itself ignores the
    // signal.
    if (!ignore_sigpipe)
        sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // The disposition belongs to the whole process, so it is changed just around the spawn and
    // then put back.
    if (ignore_sigpipe)
        sigaction(SIGPIPE, &ignore, &previous);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    if (ignore_sigpipe)
        sigaction(SIGPIPE, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of promising to set errno, which is where check
    // looks.
    errno = spawned;
    check(spawned == 0, "cannot start " + words[0]);
    return child;
}

int start_filter(const std::vector<std::string> &arguments, int input, int output, int errors, bool ignore_sigpipe)
{
    std::vector<std::string> words = program_command();
    words.insert(words.end(), arguments.begin(), arguments.end());
    return start_command(words, input, output, errors, ignore_sigpipe);
}

int wait_filter(int process, double *cpu_seconds)
{
    int status = 0;
    rusage usage{};
    // A signal caught while waiting interrupts wait4 with EINTR, and the wait is taken up again;
    // another error throws.
    while (wait4(process, &status, 0, &usage) < 0)
        check(errno == EINTR, "wait4");
    // User and system time together: 250000 and 150000 microseconds give 0.4 seconds.
    if (cpu_seconds != nullptr)
        *cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child killed by a signal gives the negated signal number, such as -9 for SIGKILL, which no
    // exit status from 0 to 255 can be mistaken for.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

int run_with_streams(const std::vector<std::string> &arguments, int input, int output, int errors)
{
    return wait_filter(start_filter(arguments, input, output, errors));
}

int run_unprivileged(const std::string &directory, const std::vector<std::string> &arguments, int input, int output,
                     int errors)
{
    // A copy that the other user may run wherever the build tree lies.
    const std::string program = directory + "/diagfilter";
    std::filesystem::copy_file(DIAGFILTER_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
    check(chmod(program.c_str(), 0755) == 0 && chmod(directory.c_str(), 0755) == 0, "chmod " + program);
    std::vector<std::string> words;
    // Root passes over file permissions, so the program must then run as another user; any other
    // user runs it directly.
    if (geteuid() == 0) {
        const char *const setpriv[] = {"/usr/bin/setpriv", "/bin/setpriv"};
        for (const char *path : setpriv) {
            if (words.empty() && access(path, X_OK) == 0)
                words = {path, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        // Without setpriv root cannot give up its rights here, and 1000 tells the caller that
        // nothing ran: wait_filter cannot return it.
        if (words.empty())
            return 1000;
    }
    // The launcher and program follow setpriv's "--", so none of their words is taken for an
    // option of setpriv.
    for (const std::string &word : program_command(program))
        words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return wait_filter(start_command(words, input, output, errors, false));
}

#endif

// What text written through a text-mode stream looks like in the file: on Windows "kept\n" becomes
// "kept\r\n".
std::string as_written(const std::string &text)
{
#ifdef _WIN32
    std::string written;
    for (const char c : text) {
        if (c == '\n')
            written += '\r';
        written += c;
    }
    return written;
#else
    return text;
#endif
}

filter_result run_filter(const std::vector<std::string> &arguments, const std::string &input)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/stdin", input);
    const int in = open_file(directory + "/stdin", O_RDONLY | BINARY | NOT_INHERITED);
    const int out = open_file(directory + "/stdout", O_WRONLY | O_CREAT | O_TRUNC | BINARY | NOT_INHERITED);
    const int err = open_file(directory + "/stderr", O_WRONLY | O_CREAT | O_TRUNC | BINARY | NOT_INHERITED);
    check(in >= 0 && out >= 0 && err >= 0, "cannot make the streams");
    filter_result result;
    result.status = run_with_streams(arguments, in, out, err);
    result.input_read = lseek(in, 0, SEEK_CUR);  // the child shared this file offset
    close(in);
    close(out);
    close(err);
    // The child has ended by now, so both files are complete.
    result.output = read_file(directory + "/stdout");
    result.errors = read_file(directory + "/stderr");
    return result;
}

std::string scratch_directory()
{
    static std::atomic<unsigned> made{0};
    // One random number for each run keeps test programs running side by side apart; the counter
    // keeps directories within a run apart.
    static const unsigned run = std::random_device{}();
    for (;;) {
        const std::filesystem::path path = std::filesystem::temp_directory_path()
                                           / ("diagfilter-test-" + std::to_string(run) + "-" + std::to_string(made++));
        // False means that the name is already taken, and the loop tries the next number. A
        // directory is listed for removal only once this call has created it, so another's is
        // never deleted.
        if (std::filesystem::create_directory(path)) {
            scratch.directories.push_back(path.string());
            return path.string();
        }
    }
}

// A file that is missing or cannot be opened reads as "", just like an empty one. Binary mode
// keeps "\r\n" visible to comparisons with as_written.
std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    // A file that could not be opened leaves the stream failed, so this throws for it too.
    check(static_cast<bool>(file), "cannot write " + path);
}

bool file_exists(const std::string &path)
{
    return std::filesystem::exists(path);
}
