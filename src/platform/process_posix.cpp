// POSIX commands: fork and exec with both output streams on one pipe, the
// command found as a shell finds it, and the signals that would end this
// process passed on to it.
#include "process.h"

#include "descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <paths.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char **environ;

namespace {

// What a terminal, a shell or a build tool sends to stop a compile: the
// command gets it, and this process ends once the command has.
constexpr int PASSED_ON[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t PASSED_ON_COUNT = sizeof PASSED_ON / sizeof PASSED_ON[0];

// How the command's side ends where its program could not be run, as a
// shell's child does; what it writes on its exec error pipe, not this
// status, tells why.
constexpr int EXEC_FAILED = 127;

// The handler below calls only functions that POSIX names safe in a
// signal handler (kill, raise, sigaction, waitpid, getpgrp, tcgetpgrp,
// open, read, close, poll), and shares these flags alone with the rest of
// the run. Every other handler and flag is set while they are held back.
volatile sig_atomic_t command_id = 0;     // the command, until it is reaped
volatile sig_atomic_t command_output = -1;  // this process's end of its pipe
volatile sig_atomic_t command_reaped = 0;  // reaped by the handler, with this status:
volatile sig_atomic_t reaped_status = 0;
volatile sig_atomic_t copy_done = 0;  // everything the command's pipe brought is copied

// What the run changed, to put back once the command is gone.
struct sigaction passed_on_before[PASSED_ON_COUNT];
bool passed_on_caught[PASSED_ON_COUNT];
struct sigaction child_ended_before;

#ifdef SI_KERNEL
// Appends the decimal digits of `number` at `at`; returns the end.
char *put_decimal(char *at, long number)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

// The process group of `process`, read from /proc with open() and read():
// getpgid() is no call a handler may make. -1 where it cannot be read.
long group_of(pid_t process)
{
    char path[48] = "/proc/";
    std::memcpy(put_decimal(path + 6, process), "/stat", 6);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    // "pid (name) state parent group ...": the name, at most 16 bytes, may
    // hold any byte, ")" and spaces too.
    char stat[256] = {};  // what the read leaves ends at a NUL
    const ssize_t size = read(file, stat, sizeof stat - 1);
    close(file);
    if (size <= 0)
        return -1;
    const char *at = std::strrchr(stat, ')');
    int spaces = 0;
    for (; at != nullptr && *at != '\0' && spaces < 3; ++at)
        spaces += *at == ' ' ? 1 : 0;
    long group = -1;
    for (; at != nullptr && *at >= '0' && *at <= '9'; ++at)
        group = (group < 0 ? 0 : group * 10) + (*at - '0');
    return spaces == 3 ? group : -1;
}
#endif

// Whether the command has had `signal` already: a terminal's interrupt
// and quit characters signal its whole foreground process group, which
// holds the command where it is still in this process's group. Passed on
// as well, a Ctrl-C would reach a command that catches it twice. The
// kernel sends such a signal, from the terminal of a standard stream whose
// foreground group is this one; any other is passed on. Where its group
// cannot be read, the command is where it started, in this one.
bool sent_to_the_group(int signal, const siginfo_t *info, pid_t command)
{
#ifdef SI_KERNEL
    if ((signal != SIGINT && signal != SIGQUIT) || info == nullptr || info->si_code != SI_KERNEL)
        return false;
    const pid_t group = getpgrp();
    const long command_group = group_of(command);
    if (command_group >= 0 && command_group != group)
        return false;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (tcgetpgrp(stream) == group)
            return true;
    }
    return false;
#else
    static_cast<void>(signal);
    static_cast<void>(info);
    static_cast<void>(command);
    return false;
#endif
}

// Reaps the command where it has ended, so that its id, free again, is
// never signalled; from a handler, or with the signals held back.
bool reap_if_ended(pid_t command)
{
    int status = 0;
    if (waitpid(command, &status, WNOHANG) != command)
        return false;
    reaped_status = status;
    command_reaped = 1;
    command_id = 0;
    return true;
}

// Whether the pipe holds nothing to read and is not at its end.
bool nothing_waits(int output)
{
    pollfd pipe{output, POLLIN, 0};
    return poll(&pipe, 1, 0) == 0;
}

void pass_on(int signal, siginfo_t *info, void *)
{
    const int saved_errno = errno;
    const auto command = static_cast<pid_t>(command_id);
    if (command > 0 && !reap_if_ended(command)) {
        if (!sent_to_the_group(signal, info, command))
            kill(command, signal);
    } else if (command_reaped != 0 && copy_done == 0 && nothing_waits(command_output)) {
        // The command is gone and what it started holds the pipe open, with
        // nothing in it: the signal ends this process as it ends the pipe
        // form, with what was read in both copies, as the handler returns.
        // Where the command's last words still wait, or the pipe's end, the
        // signal came as the command ended, by the same signal most often
        // (a group's, a terminal's): the copy goes on to its end.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigaction(signal, &default_action, nullptr);
        raise(signal);
    }
    errno = saved_errno;
}

sigset_t passed_on_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : PASSED_ON)
        sigaddset(&set, signal);
    return set;
}

// Catches the signals to pass on, but those the caller had ignored, and
// puts SIGCHLD to its default action where the caller had it ignored,
// which would leave no command to wait for. Call with them held back.
void install_handlers()
{
    struct sigaction action {};
    action.sa_sigaction = pass_on;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigfillset(&action.sa_mask);
    for (std::size_t i = 0; i < PASSED_ON_COUNT; ++i) {
        passed_on_caught[i] = sigaction(PASSED_ON[i], nullptr, &passed_on_before[i]) == 0
                              && passed_on_before[i].sa_handler != SIG_IGN;
        if (passed_on_caught[i])
            sigaction(PASSED_ON[i], &action, nullptr);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &default_action, &child_ended_before);
}

// The actions the caller had: in the command before it runs, or in this
// process once no command is left to pass signals on to.
void restore_handlers()
{
    for (std::size_t i = 0; i < PASSED_ON_COUNT; ++i) {
        if (passed_on_caught[i])
            sigaction(PASSED_ON[i], &passed_on_before[i], nullptr);
    }
    sigaction(SIGCHLD, &child_ended_before, nullptr);
}

// Where PATH is not set, as the C library's execvp() takes it.
constexpr const char *DEFAULT_PATH = "/bin:/usr/bin";

// The path tried for the command in each directory of PATH.
char path_tried[PATH_MAX];

// Whether `path`, which execve() took for no program, is a script with no
// "#!" line: a text, which holds no NUL byte where a program's header is.
bool is_a_script(const char *path)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char start[256];
    ssize_t size;
    while ((size = read(file, start, sizeof start)) < 0 && errno == EINTR) {
    }
    close(file);
    return size >= 0 && std::memchr(start, '\0', static_cast<std::size_t>(size)) == nullptr;
}

// Runs the program at `path` with `arguments`; a script with no "#!" line
// is run by the shell, as execvp() and every shell run it: the shell's
// name goes in the element before `arguments`, and `path` in place of the
// command's. Returns only where it could not run, with why.
int run_at(const char *path, char **arguments)
{
    execve(path, arguments, environ);
    if (errno != ENOEXEC || !is_a_script(path))
        return errno;
    arguments[-1] = const_cast<char *>(_PATH_BSHELL);
    arguments[0] = const_cast<char *>(path);
    execve(_PATH_BSHELL, arguments - 1, environ);
    return ENOEXEC;  // no shell to run it: it cannot run
}

// Runs `arguments[0]` as execvp() would: as named where the name holds a
// slash, else from each directory of `path_list` in turn, the empty one
// being the current directory. An entry that cannot hold it (missing, no
// directory, a loop, a name too long) or holds one that may not run is
// passed over. Returns only when none ran, with why: EACCES where one
// was found that may not run, ENOENT where none was found, else why the
// one found cannot run.
int run_program(char **arguments, const char *path_list)
{
    const char *name = arguments[0];
    if (name[0] == '\0')
        return ENOENT;
    if (std::strchr(name, '/') != nullptr)
        return run_at(name, arguments);
    const std::size_t name_size = std::strlen(name);
    bool denied = false;
    for (const char *directory = path_list;; ++directory) {
        const char *end = std::strchr(directory, ':');
        const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - directory) : std::strlen(directory);
        if (size + 1 + name_size < sizeof path_tried) {
            std::size_t at = 0;
            if (size > 0) {
                std::copy_n(directory, size, path_tried);  // a prefix: the name and its end follow
                at = size;
                path_tried[at++] = '/';
            }
            std::memcpy(path_tried + at, name, name_size + 1);
            const int why = run_at(path_tried, arguments);
            denied = denied || why == EACCES;
            if (why != ENOENT && why != ENOTDIR && why != EACCES && why != ENAMETOOLONG && why != ELOOP)
                return why;  // found, and it cannot run
        }
        if (end == nullptr)
            break;
        directory = end;
    }
    return denied ? EACCES : ENOENT;
}

// The command's side of fork(): its output on the pipe, the signal
// actions and mask the caller gave this process, then the command. Only
// calls that are safe after fork().
[[noreturn]] void start_in_child(char **arguments, const char *path_list, int output, int exec_error,
                                 const sigset_t &mask)
{
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    restore_handlers();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    const int why = run_program(arguments, path_list);
    [[maybe_unused]] const ssize_t told = write(exec_error, &why, sizeof why);
    _exit(EXEC_FAILED);
}

// What the child writes on `exec_error` before it runs the command: 0
// where the command runs, whose exec closes the pipe, else why not, the
// child reaped.
int read_exec_error(int exec_error, pid_t child)
{
    int why = 0;
    ssize_t got;
    while ((got = read(exec_error, &why, sizeof why)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof why))
        return 0;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return why;
}

// A pipe whose two ends are above the standard streams' numbers.
int make_pipe(int (&ends)[2])
{
    if (pipe2(ends, O_CLOEXEC) < 0)
        return errno;
    ends[0] = above_standard_streams(ends[0]);
    ends[1] = above_standard_streams(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return 0;
    const int error = errno;
    for (const int end : ends) {
        if (end >= 0)
            close(end);
    }
    return error;
}

}  // namespace

int spawn_command(char *arguments[], command_process &command)
{
    int output[2];
    int exec_error[2];  // the child's reason, where it could not run the command
    if (const int error = make_pipe(output); error != 0)
        return error;
    if (const int error = make_pipe(exec_error); error != 0) {
        close(output[0]);
        close(output[1]);
        return error;
    }
    const char *path_list = std::getenv("PATH");
    if (path_list == nullptr)
        path_list = DEFAULT_PATH;

    // Held back until the command's id is known, so that none is lost in
    // between; the command gets this process's own mask and actions. A
    // signal that this process ignores stays ignored for the command too.
    const sigset_t passed_on = passed_on_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &passed_on, &before);
    command_id = 0;
    command_reaped = 0;
    copy_done = 0;
    install_handlers();

    const pid_t id = fork();
    if (id == 0)
        start_in_child(arguments, path_list, output[1], exec_error[1], before);
    close(output[1]);
    close(exec_error[1]);
    const int error = id < 0 ? errno : read_exec_error(exec_error[0], id);
    close(exec_error[0]);
    if (error != 0) {
        close(output[0]);
        restore_handlers();  // no command to pass them on to
    } else {
        command_id = id;
        command_output = output[0];
        command = {id, output[0], 0};
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return error;
}

command_end wait_for_command(const command_process &command)
{
    const auto id = static_cast<pid_t>(command.process);
    // From here a signal goes to the command while it runs on; once it has
    // ended, none ends this process any more: the run's end is decided.
    copy_done = 1;
    // Ended, but not yet reaped, so that its id cannot be another's while
    // a signal may still be passed on to it. A handler may reap it first.
    siginfo_t ended {};
    while (command_reaped == 0 && waitid(P_PID, static_cast<id_t>(id), &ended, WEXITED | WNOWAIT) < 0
           && errno == EINTR) {
    }
    const sigset_t passed_on = passed_on_set();
    sigprocmask(SIG_BLOCK, &passed_on, nullptr);
    int status = reaped_status;
    if (command_reaped == 0) {
        while (waitpid(id, &status, 0) < 0) {
            if (errno != EINTR)
                return {false, 0, true};  // not ours to wait for: SIGCHLD's default action makes it so
        }
    }
    command_id = 0;
    restore_handlers();
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status), false};
    return {false, WEXITSTATUS(status), false};
}

void end_by_signal(int signal)
{
    // No core file: the command's own, if any, is what tells of the crash.
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0);
#endif
    rlimit no_core {};
    if (getrlimit(RLIMIT_CORE, &no_core) == 0) {
        no_core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &no_core);
    }
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}
