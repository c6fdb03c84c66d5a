// POSIX commands: posix_spawnp() with both output streams on one pipe, and
// the signals that would end this process passed on to the command.
#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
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

void pass_on(int signal)
{
    const int saved_errno = errno;
    if (command_id > 0)
        kill(static_cast<pid_t>(command_id), signal);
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

}  // namespace

int spawn_command(char *const arguments[], command_process &command)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0)
        return errno;
    const int read_end = above_standard_streams(ends[0]);
    const int write_end = above_standard_streams(ends[1]);
    if (read_end < 0 || write_end < 0) {
        const int error = errno;
        close(read_end);
        close(write_end);
        return error;
    }

    // Held back until the command's id is known, so that none is lost in
    // between; the command starts with this process's own mask. A signal
    // that this process ignores stays ignored for the command too.
    const sigset_t passed_on = passed_on_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &passed_on, &before);
    struct sigaction action {};
    action.sa_handler = pass_on;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (const int signal : PASSED_ON) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, write_end, 2);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t id = 0;
    const int error = posix_spawnp(&id, arguments[0], &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(write_end);
    if (error != 0) {
        close(read_end);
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
