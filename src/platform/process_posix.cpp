// POSIX commands: fork and exec with both output streams on one pipe, the
// command found as a shell finds it, and the signals that would end this
// process passed on to it.
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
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

volatile sig_atomic_t command_id = 0;

// Whether the command has had `signal` already: a terminal's interrupt
// and quit characters signal its whole foreground process group, which
// holds the command where it is in this process's group. Passed on as
// well, a Ctrl-C would reach a command that catches it twice. The kernel
// sends such a signal, from the terminal of a standard stream whose
// foreground group is this one; any other is passed on.
bool sent_to_the_group(int signal, const siginfo_t *info, pid_t command)
{
#ifdef SI_KERNEL
    if ((signal != SIGINT && signal != SIGQUIT) || info == nullptr || info->si_code != SI_KERNEL)
        return false;
    const pid_t group = getpgrp();
    if (getpgid(command) != group)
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

void pass_on(int signal, siginfo_t *info, void *)
{
    const int saved_errno = errno;
    const auto command = static_cast<pid_t>(command_id);
    if (command > 0 && !sent_to_the_group(signal, info, command))
        kill(command, signal);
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

// A pipe end above the standard streams' numbers, which a closed stream
// would otherwise lend it.
int above_standard_streams(int descriptor)
{
    if (descriptor < 0 || descriptor > 2)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    const int saved_errno = errno;
    close(descriptor);
    errno = saved_errno;
    return moved;
}

// Where PATH is not set, as the C library's execvp() takes it.
constexpr const char *DEFAULT_PATH = "/bin:/usr/bin";

char candidate[PATH_MAX];

// Runs `arguments[0]` as execvp() would, without its retry of a file that
// is no program as a shell script: as named where the name holds a slash,
// else from each directory of `search` in turn, the empty one being the
// current directory. Returns only when none ran, with why: EACCES where
// one was found that may not run, else the last reason.
int run_program(char *const arguments[], const char *search)
{
    const char *name = arguments[0];
    if (name[0] == '\0')
        return ENOENT;
    if (std::strchr(name, '/') != nullptr) {
        execve(name, arguments, environ);
        return errno;
    }
    const std::size_t name_size = std::strlen(name);
    int why = ENOENT;
    bool denied = false;
    for (const char *directory = search;; ++directory) {
        const char *end = std::strchr(directory, ':');
        const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - directory) : std::strlen(directory);
        if (size + 1 + name_size < sizeof candidate) {
            std::size_t at = 0;
            if (size > 0) {
                std::copy_n(directory, size, candidate);  // a prefix: the name and its end follow
                at = size;
                candidate[at++] = '/';
            }
            std::memcpy(candidate + at, name, name_size + 1);
            execve(candidate, arguments, environ);
            why = errno;
            denied = denied || why == EACCES;
            if (why != ENOENT && why != ENOTDIR && why != EACCES && why != ENAMETOOLONG && why != ELOOP)
                return why;  // found, and it cannot run
        }
        if (end == nullptr)
            break;
        directory = end;
    }
    return denied ? EACCES : why;
}

}  // namespace

int spawn_command(char *const arguments[], command_process &command)
{
    int ends[2];
    int report[2];  // the child's reason, where it could not run the command
    if (pipe2(ends, O_CLOEXEC) < 0)
        return errno;
    const int read_end = above_standard_streams(ends[0]);
    const int write_end = above_standard_streams(ends[1]);
    if (read_end < 0 || write_end < 0 || pipe2(report, O_CLOEXEC) < 0) {
        const int error = errno;
        close(read_end);
        close(write_end);
        return error;
    }
    const char *search = std::getenv("PATH");
    if (search == nullptr)
        search = DEFAULT_PATH;

    // Held back until the command's id is known, so that none is lost in
    // between; the command gets this process's own mask and actions. A
    // signal that this process ignores stays ignored for the command too.
    const sigset_t passed_on = passed_on_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &passed_on, &before);
    struct sigaction action {};
    action.sa_sigaction = pass_on;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigfillset(&action.sa_mask);
    struct sigaction previous[sizeof PASSED_ON / sizeof PASSED_ON[0]] = {};
    bool caught[sizeof PASSED_ON / sizeof PASSED_ON[0]] = {};
    for (std::size_t i = 0; i < sizeof PASSED_ON / sizeof PASSED_ON[0]; ++i) {
        caught[i] = sigaction(PASSED_ON[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN;
        if (caught[i])
            sigaction(PASSED_ON[i], &action, nullptr);
    }

    const pid_t id = fork();
    if (id == 0) {
        // The command's side: only calls that are safe after fork().
        dup2(write_end, 1);
        dup2(write_end, 2);
        for (std::size_t i = 0; i < sizeof PASSED_ON / sizeof PASSED_ON[0]; ++i) {
            if (caught[i])
                std::signal(PASSED_ON[i], SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        const int why = run_program(arguments, search);
        [[maybe_unused]] const ssize_t told = write(report[1], &why, sizeof why);
        _exit(127);
    }
    int error = id < 0 ? errno : 0;
    close(write_end);
    close(report[1]);
    if (id > 0) {
        // Nothing comes before the command runs, whose exec closes the pipe.
        int why = 0;
        ssize_t got;
        while ((got = read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof why)) {
            error = why;
            while (waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close(report[0]);
    if (error != 0) {
        close(read_end);
        // No command to pass them on to: they act as they did before.
        for (std::size_t i = 0; i < sizeof PASSED_ON / sizeof PASSED_ON[0]; ++i) {
            if (caught[i])
                sigaction(PASSED_ON[i], &previous[i], nullptr);
        }
    } else {
        command_id = id;
        command = {id, read_end};
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return error;
}

command_end wait_for_command(const command_process &command)
{
    const auto id = static_cast<pid_t>(command.process);
    // Ended, but not yet reaped, so that its id cannot be another's while
    // a signal may still be passed on to it; from here on none is.
    siginfo_t ended {};
    while (waitid(P_PID, static_cast<id_t>(id), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    const sigset_t passed_on = passed_on_set();
    sigprocmask(SIG_BLOCK, &passed_on, nullptr);
    command_id = 0;
    int status = 0;
    while (waitpid(id, &status, 0) < 0) {
        if (errno != EINTR)
            return {false, 127};  // not ours to wait for: cannot happen
    }
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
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
