// The POSIX command start, in-process: a command found and run with both
// its output streams on one pipe and its status kept; why one could not
// start, with nothing of it left open; a signal to this process passed on
// while the command runs; and the caller's signal actions and mask back
// once it has ended, whatever they were.
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct started {
    int error;           // spawn_command()'s
    std::string output;  // what the command wrote on both streams
    command_end end;     // how it ended, where it started
    sigset_t mask;       // this process's, once the command ended or did not start
};

// Reads the command's pipe up to `until` (to its end where empty).
std::string read_until(int output, const std::string &until = "")
{
    std::string text;
    char buffer[4096];
    while (until.empty() || text.find(until) == std::string::npos) {
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The words as spawn_command() takes them, with the slot before the
// command that a script without "#!" needs.
struct command_words {
    std::vector<std::string> words;
    std::vector<char *> pointers;
    explicit command_words(std::vector<std::string> given) : words(std::move(given))
    {
        pointers.push_back(nullptr);  // the "--" before the command
        for (std::string &word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    char **arguments() { return pointers.data() + 1; }
};

// The signals that wait_for_command() holds back once the command ended,
// as the process ends then.
sigset_t held_back()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, signal);
    return set;
}

// Starts `words`, reads its output and waits for it; this process's mask
// is then set back as it was, where the program would end.
started run(std::vector<std::string> words, void (*while_it_runs)(command_process &) = nullptr,
            std::string *before_end = nullptr)
{
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    const struct mask_back {
        const sigset_t &mask;
        ~mask_back() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
    } back{mask};
    command_words command_line(std::move(words));
    command_process command{-1, -1, 0};
    started result{spawn_command(command_line.arguments(), command), "", {false, -1, false}, {}};
    if (result.error != 0) {
        sigprocmask(SIG_SETMASK, nullptr, &result.mask);
        return result;
    }
    if (while_it_runs != nullptr) {
        *before_end = read_until(command.output, "ready\n");
        while_it_runs(command);
    }
    result.output = read_until(command.output);
    close(command.output);
    result.end = wait_for_command(command);
    sigprocmask(SIG_SETMASK, nullptr, &result.mask);
    return result;
}

// The descriptors this process holds.
int open_descriptors()
{
    int count = 0;
    DIR *const directory = opendir("/proc/self/fd");
    if (directory == nullptr)
        return -1;
    while (readdir(directory) != nullptr)
        ++count;
    closedir(directory);
    return count;
}

TEST(CommandStart, RunsTheCommandWithBothStreamsOnOnePipeAndKeepsItsStatus)
{
    const started result = run({"sh", "-c", "echo out; echo err >&2; echo again; exit 3"});
    ASSERT_EQ(result.error, 0);
    EXPECT_EQ(result.output, "out\nerr\nagain\n");
    EXPECT_FALSE(result.end.by_signal);
    EXPECT_FALSE(result.end.unknown);
    EXPECT_EQ(result.end.code, 3);
    const started by_signal = run({"sh", "-c", "kill -TERM $$"});
    ASSERT_EQ(by_signal.error, 0);
    EXPECT_TRUE(by_signal.end.by_signal);
    EXPECT_EQ(by_signal.end.code, SIGTERM);
}

// Why a command could not start, as an errno value, with no descriptor
// of it left open in this process.
TEST(CommandStart, ThatFailsSaysWhyAndLeavesNothingOpen)
{
    const int before = open_descriptors();
    ASSERT_GT(before, 0) << "no /proc";
    const struct {
        std::vector<std::string> words;
        int error;
    } cases[] = {
        {{"diagfilter-no-such-command"}, ENOENT},
        {{""}, ENOENT},
        {{"/nonexistent/directory/program"}, ENOENT},
        {{"/"}, EACCES},
        {{"/etc/passwd/x"}, ENOTDIR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.words).error, c.error) << c.words[0];
        EXPECT_EQ(open_descriptors(), before) << c.words[0];
    }
    EXPECT_EQ(run({"true"}).error, 0);
    EXPECT_EQ(open_descriptors(), before) << "a command that ran left a descriptor";
}

struct signal_state {
    struct sigaction actions[5];
    sigset_t mask;
};

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};

signal_state signals_now()
{
    signal_state state{};
    for (std::size_t i = 0; i < 5; ++i)
        sigaction(WATCHED[i], nullptr, &state.actions[i]);
    sigprocmask(SIG_SETMASK, nullptr, &state.mask);
    return state;
}

// The actions of `a` and `b` alike, and each signal in the mask of `a`
// where it is in `mask`, or in `held` too.
bool same_signals(const signal_state &a, const signal_state &b, const sigset_t &mask, const sigset_t *held)
{
    for (std::size_t i = 0; i < 5; ++i) {
        if (a.actions[i].sa_handler != b.actions[i].sa_handler || a.actions[i].sa_flags != b.actions[i].sa_flags)
            return false;
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        const bool expected = sigismember(&b.mask, signal) == 1 || (held != nullptr && sigismember(held, signal) == 1);
        if ((sigismember(&mask, signal) == 1) != expected)
            return false;
    }
    return true;
}

void caught(int) {}

// Once the command has ended, the signals it was passed are held back,
// so that none ends a run whose end is decided: one that comes then waits.
TEST(CommandStart, HoldsThePassedOnSignalsBackOnceTheCommandEnded)
{
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    command_words command_line({"true"});
    command_process command{-1, -1, 0};
    ASSERT_EQ(spawn_command(command_line.arguments(), command), 0);
    read_until(command.output);
    close(command.output);
    EXPECT_EQ(wait_for_command(command).code, 0);
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    const sigset_t held = held_back();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        EXPECT_EQ(sigismember(&now, signal), 1) << signal;
    raise(SIGTERM);  // would end this test program
    const timespec none{0, 0};
    EXPECT_EQ(sigtimedwait(&held, nullptr, &none), SIGTERM) << "SIGTERM was not held back";
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// Whatever the caller's actions were, default, ignored or caught, and
// whatever its mask, they are back once the command ended (the signals
// held back aside), and after a start that failed; SIGCHLD ignored still
// lets the command's end be seen.
TEST(CommandStart, GivesTheCallersSignalsBackAsTheyWere)
{
    const signal_state original = signals_now();
    for (const auto handler : {SIG_DFL, SIG_IGN, &caught}) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (const int signal : WATCHED)
            sigaction(signal, &action, nullptr);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        const signal_state before = signals_now();
        const sigset_t held = held_back();
        const started result = run({"sh", "-c", "exit 4"});
        EXPECT_EQ(result.end.code, 4) << "the command's end was not seen";
        EXPECT_FALSE(result.end.unknown);
        EXPECT_TRUE(same_signals(signals_now(), before, result.mask, &held)) << "after a command";
        const started failed = run({"diagfilter-no-such-command"});
        EXPECT_EQ(failed.error, ENOENT);
        EXPECT_TRUE(same_signals(signals_now(), before, failed.mask, nullptr)) << "after a start that failed";
        for (int i = 0; i < 5; ++i)
            sigaction(WATCHED[i], &original.actions[i], nullptr);
        sigprocmask(SIG_SETMASK, &original.mask, nullptr);
    }
}

void interrupt_this_process(command_process &)
{
    raise(SIGINT);
}

// A signal to this process while the command runs reaches the command,
// and ends this process no more than the command lets it.
TEST(CommandStart, PassesASignalOnWhileTheCommandRuns)
{
    std::string before_end;
    // Ten seconds at most, so that a signal not passed on fails the test
    // instead of holding it.
    const started result = run({"sh", "-c",
                                "trap 'echo got it; exit 5' INT; echo ready; i=0; while [ $i -lt 200 ]; do sleep 0.05; "
                                "i=$((i + 1)); done; echo not passed on; exit 9"},
                               interrupt_this_process, &before_end);
    ASSERT_EQ(result.error, 0);
    EXPECT_EQ(before_end, "ready\n");
    EXPECT_EQ(result.output, "got it\n");
    EXPECT_EQ(result.end.code, 5);
}

// A script with no "#!" line runs with the shell, its path in the
// command's place.
TEST(CommandStart, RunsAScriptWithoutAnInterpreterLineWithTheShell)
{
    char path[] = "/tmp/diagfilter-process-test-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const std::string script = "echo \"$0\" \"$1\"; exit 6\n";
    ASSERT_EQ(write(file, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(file);
    chmod(path, 0700);
    const started result = run({path, "an argument"});
    unlink(path);
    ASSERT_EQ(result.error, 0);
    EXPECT_EQ(result.output, std::string(path) + " an argument\n");
    EXPECT_EQ(result.end.code, 6);
}

}  // namespace
