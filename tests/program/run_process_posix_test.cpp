// The run form where POSIX processes show it: every way a command can end,
// every signal that reaches diagfilter and when it comes, a terminal's
// Ctrl-C, commands whose children hold the pipe, readers that go away,
// streams that are one file, what the command inherits, and one log that
// many runs add to at once.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> sh(const std::string &script)
{
    return {"/bin/sh", "-c", script};
}

// The signals whose default action ends a process.
const std::vector<int> ENDING_SIGNALS = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                                         SIGKILL, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU,
                                         SIGXFSZ, SIGSYS,  SIGVTALRM, SIGPROF, SIGIO};

// A command that says its last words and is ended by `signal`: the run's
// status, with what it copied and said.
struct ended_run {
    int status = 0;
    run_usage usage;
    std::string output, log, errors;
};

ended_run run_command_ended_by(int signal, const std::vector<std::string> &wrapper = {})
{
    scratch_streams s("");
    launch_options options;
    options.wrapper = wrapper;
    options.allow_core = true;
    options.directory = s.directory;
    const std::string script = "echo last words; ulimit -c 0; kill -" + std::to_string(signal) + " $$; echo survived";
    ended_run run;
    run.status = wait_filter(
        start_filter(running({s.log_path(), "SOM"}, sh(script)), s.input, s.output, s.errors, options), &run.usage);
    run.output = s.output_text();
    run.log = s.log_text();
    run.errors = s.error_text();
    return run;
}

// A command ended by a signal: diagfilter copies its last words, then ends
// by the same signal, with no core file of its own, so that make and the
// shell see an interrupted or crashed compile.
TEST(CommandEnds, BySignalEndsDiagfilterByTheSameSignalWithoutACore)
{
    for (const int signal : ENDING_SIGNALS) {
        const ended_run run = run_command_ended_by(signal);
        EXPECT_EQ(run.status, -signal) << strsignal(signal);
        EXPECT_FALSE(run.usage.core_dumped) << strsignal(signal) << ": diagfilter dumped core";
        EXPECT_EQ(run.output, "last words\n") << strsignal(signal);
        EXPECT_EQ(run.log, "last words\n") << strsignal(signal);
        EXPECT_EQ(run.errors, "") << strsignal(signal);
    }
}

// Where no signal can end diagfilter, as the first process of a container
// (a PID namespace's first process ignores the signals it sends itself),
// it ends with 128 and the signal's number, as a shell tells a command
// ended by that signal: never with a status that passes.
TEST(CommandEnds, BySignalWhereDiagfilterCannotBeEndedSoEndsWith128AndTheSignal)
{
    if (under_emulator())
        GTEST_SKIP() << "the first process would be the emulator, which does not end when the signal it raises is ignored";
    const std::vector<std::string> wrapper = {"/usr/bin/unshare", "--pid", "--fork"};
    const char *const missing = why_as_root_cannot_run(wrapper, "no PID namespace can be made here (unshare, of util-linux)",
                                                       "a PID namespace of its own needs root");
    if (missing != nullptr && missing_tool_fails())
        FAIL() << missing;
    if (missing != nullptr)
        GTEST_SKIP() << missing;
    for (const int signal : ENDING_SIGNALS) {
        const ended_run run = run_command_ended_by(signal, wrapper);
        EXPECT_EQ(run.status, 128 + signal) << strsignal(signal);
        EXPECT_EQ(run.output, "last words\n") << strsignal(signal);
        EXPECT_EQ(run.log, "last words\n") << strsignal(signal);
        EXPECT_EQ(run.errors, "") << strsignal(signal);
    }
}

// The command's status comes first, then a copy that failed, then an
// error seen: never 0 when anything failed.
struct precedence_case {
    std::string name;
    std::string script;
    bool output_full;  // standard output is /dev/full
    int status;
};

class CommandEnds : public testing::TestWithParam<precedence_case> {};

TEST_P(CommandEnds, TheFirstFailureThatAppliesIsTheStatus)
{
    const precedence_case &c = GetParam();
    scratch_streams s("");
    const int output = c.output_full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : s.output;
    ASSERT_GE(output, 0);
    const int status = run_with_streams(running({s.log_path(), "SOM"}, sh(c.script)), s.input, output, s.errors);
    if (c.output_full)
        close(output);
    EXPECT_EQ(status, c.status);
}

// Every way the command ends, crossed with every status of diagfilter's
// own: a clean copy, an error seen, a copy that failed, both.
std::vector<precedence_case> precedence_cases()
{
    const struct {
        const char *name;
        std::string script;
        int status;  // 0: diagfilter's own; negative: ended by that signal
    } ends[] = {{"succeeds", "", 0},
                {"fails", "; exit 1", 1},
                {"fails_with_3", "; exit 3", 3},
                {"fails_with_255", "; exit 255", 255},
                {"is_terminated", "; kill -TERM $$", -SIGTERM},
                {"crashes", "; kill -SEGV $$", -SIGSEGV},
                {"is_killed", "; kill -KILL $$", -SIGKILL}};
    const struct {
        const char *name;
        const char *says;
        bool output_full;
        int status;
    } owns[] = {{"clean", "echo ok", false, 0},
                {"error_seen", "echo error EDC0100", false, 255},
                {"copy_failed", "echo ok", true, 252},
                {"copy_failed_and_error_seen", "echo error EDC0100", true, 252}};
    std::vector<precedence_case> cases;
    for (const auto &end : ends) {
        for (const auto &own : owns) {
            cases.push_back({std::string(end.name) + "_" + own.name, std::string("ulimit -c 0; ") + own.says + end.script,
                             own.output_full, end.status != 0 ? end.status : own.status});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandEnds, testing::ValuesIn(precedence_cases()),
                         [](const testing::TestParamInfo<precedence_case> &info) { return info.param.name; });

// The copy ends when every writer of the pipe is gone, not when the
// command ends: what a child that outlives it writes later is copied, and
// a command that closes its output early is still waited for.
struct writers_case {
    const char *name;
    std::string script;
    int status;
    std::string kept;
};

class PipeWriters : public testing::TestWithParam<writers_case> {};

TEST_P(PipeWriters, AreAllCopiedToTheEnd)
{
    const writers_case &c = GetParam();
    scratch_streams s("");
    const int status = run_with_streams(running({s.log_path(), "SOM"}, sh(c.script)), s.input, s.output, s.errors);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(s.output_text(), c.kept);
    EXPECT_EQ(s.log_text(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeWriters,
    testing::Values(
        writers_case{"a_child_that_outlives_the_command", "(sleep 0.3; echo later) & echo first", 0, "first\nlater\n"},
        writers_case{"a_grandchild_that_holds_the_pipe", "sh -c '(sleep 0.3; echo grandchild) &'; echo child; exit 6",
                     6, "child\ngrandchild\n"},
        writers_case{"a_child_writing_after_the_command_failed", "(sleep 0.3; echo error EDC0100) & exit 2", 2,
                     "error EDC0100\n"},
        writers_case{"a_command_that_closes_its_output_and_goes_on", "echo out; exec >&- 2>&-; sleep 0.3; exit 5", 5,
                     "out\n"},
        writers_case{"a_command_that_closes_its_output_and_is_killed", "echo out; exec >&- 2>&-; kill -TERM $$",
                     -SIGTERM, "out\n"}),
    [](const testing::TestParamInfo<writers_case> &info) { return std::string(info.param.name); });

// Every way a signal reaches diagfilter from another process.
enum class sent {
    typed,     // on the terminal (or its hang-up), by the kernel
    by_kill,   // kill() of diagfilter alone
    by_queue,  // sigqueue() of diagfilter alone
    to_group,  // kill() of diagfilter's whole process group, the command in it
};

const char *sent_name(sent how)
{
    switch (how) {
    case sent::by_kill:
        return "kill";
    case sent::by_queue:
        return "sigqueue";
    case sent::to_group:
        return "group";
    default:
        return "typed";
    }
}

// Sends `signal` to `process` as `how` says; `process` leads its group.
int send_as(sent how, pid_t process, int signal)
{
    switch (how) {
    case sent::by_queue:
        return sigqueue(process, signal, sigval{7});
    case sent::to_group:
        return kill(-process, signal);
    default:
        return kill(process, signal);
    }
}

struct terminal_case {
    const char *name;
    std::string script;
    int status;  // negative: ended by that signal
    std::string kept;
    sent how = sent::typed;
    char typed = '\x03';        // the terminal's interrupt character, another, or HANG_UP
    std::vector<int> on_terminal = {0, 1, 2};  // the standard streams that are the terminal; the others a file
};

// A signal that reaches diagfilter goes on to the command, and ends
// diagfilter only as it ends the command: a command that catches it has
// its last words copied and its own status kept. Whichever way it is sent:
// to diagfilter alone, queued with a value, or to its whole process group,
// where the command has it directly as well.
struct forwarded_case {
    int signal;
    bool caught;  // the command catches it and says so, else dies of it
    sent how;
};

std::string signal_case_name(const testing::TestParamInfo<forwarded_case> &info)
{
    return std::string(sigabbrev_np(info.param.signal)) + (info.param.caught ? "_caught_" : "_default_")
           + sent_name(info.param.how);
}

std::vector<forwarded_case> forwarded_cases()
{
    std::vector<forwarded_case> cases;
    for (const sent how : {sent::by_kill, sent::by_queue, sent::to_group}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            for (const bool caught : {false, true})
                cases.push_back({signal, caught, how});
        }
    }
    return cases;
}

class SignalToDiagfilter : public testing::TestWithParam<forwarded_case> {};

// The command says "ready" and works on; the signal comes once diagfilter
// has copied that.
TEST_P(SignalToDiagfilter, MidStreamIsPassedOnAndDiagfilterEndsAsTheCommandDoes)
{
    const forwarded_case &c = GetParam();
    const std::string name = sigabbrev_np(c.signal);
    const std::string script = c.caught ? "trap 'echo stopping on " + name + "; exit 7' " + name
                                              + "; echo ready; while :; do sleep 0.05; done"
                                        : "echo ready; exec sleep 60";
    scratch_streams s("");
    pipe_ends output;
    launch_options options;
    options.own_group = true;
    options.time_limit = 30;  // a signal lost ends the run by SIGALRM, not the test by its timeout
    const int filter = start_filter(running({s.log_path(), "SOM"}, sh(script)), s.input, output.write_end, s.errors, options);
    output.close_write_end();
    const std::string first = read_for(output.read_end, 10, "ready\n");
    ASSERT_EQ(first, "ready\n");
    ASSERT_EQ(send_as(c.how, filter, c.signal), 0);
    const std::string rest = read_for(output.read_end, 10);
    const int status = wait_filter(filter);
    if (c.caught) {
        EXPECT_EQ(status, 7);
        // Sent to the group, it reaches the command twice, and every other
        // process there: the shell may tell of the sleep it ended.
        const std::string stopping = "stopping on " + name + "\n";
        if (c.how == sent::to_group)
            EXPECT_NE(rest.find(stopping), std::string::npos) << rest;
        else
            EXPECT_EQ(rest, stopping);
        EXPECT_EQ(s.log_text(), "ready\n" + rest);
    } else {
        EXPECT_EQ(status, -c.signal);
        EXPECT_EQ(rest, "");
        EXPECT_EQ(s.log_text(), "ready\n");
    }
    EXPECT_EQ(s.error_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalToDiagfilter, testing::ValuesIn(forwarded_cases()), signal_case_name);

// Whether the process `id` has ended and waits to be reaped, within ten
// seconds.
bool becomes_a_zombie(pid_t id)
{
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string stat = read_file("/proc/" + std::to_string(id) + "/stat");
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && stat.compare(end, 3, ") Z") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// diagfilter started on `script`, which first tells its own id, and
// maybe a child's: what it said up to `until`, and those ids.
struct telling_run {
    int filter;
    std::string said;
    pid_t command;
    pid_t child;  // 0 where the script tells none
};

telling_run start_telling(const std::vector<std::string> &arguments, const std::string &script,
                          const scratch_streams &s, pipe_ends &output, const launch_options &options,
                          const std::string &until)
{
    telling_run run{start_filter(running(arguments, sh(script)), s.input, output.write_end, s.errors, options), "", 0,
                    0};
    output.close_write_end();
    run.said = read_for(output.read_end, 10, until);
    std::istringstream(run.said) >> run.command >> run.child;
    return run;
}

// Once the command has ended, while a child of its keeps the pipe open (a
// daemon, a "sleep &"), there is no command to pass a signal on to: each
// of the four ends diagfilter as it ends the pipe form, at once, with what
// the command wrote in both copies, however it is sent.
TEST(SignalToDiagfilter, AfterTheCommandEndedEndsDiagfilterAsThePipeForm)
{
    if (under_emulator())
        GTEST_SKIP() << "the command's id, read from /proc, is the emulator's";
    for (const sent how : {sent::by_kill, sent::by_queue, sent::to_group}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            const std::string what = std::string(sigabbrev_np(signal)) + " by " + sent_name(how);
            scratch_streams s("");
            pipe_ends output;
            launch_options options;
            options.own_group = true;
            options.time_limit = 20;
            // The child holds the pipe as a daemon does, with the four
            // signals ignored, so that a signal to the whole group leaves it
            // too. One that ended every holder would end the pipe, and with
            // it the run, at once with the command's status.
            const std::string flag = s.directory + "/ignoring";
            const std::string script = "(trap '' INT TERM HUP QUIT; : > " + flag + "; exec sleep 30) & while [ ! -e " + flag
                                       + " ]; do sleep 0.01; done; echo \"$$ $!\"; echo 'a.c : warning EDC0811: x'; "
                                         "echo last; exit 3";
            const auto [filter, said, command, child] = start_telling({s.log_path(), "SOM"}, script, s, output, options,
                                                                      "last\n");
            ASSERT_GT(command, 0) << what << ": " << said;
            ASSERT_GT(child, 0) << what << ": " << said;
            EXPECT_TRUE(becomes_a_zombie(command)) << what;
            const auto sent_at = std::chrono::steady_clock::now();
            EXPECT_EQ(send_as(how, filter, signal), 0) << what;
            const int status = wait_filter(filter);
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent_at).count();
            kill(child, SIGKILL);
            EXPECT_EQ(status, -signal) << what;
            EXPECT_LT(waited, 10) << what;
            const std::string kept = std::to_string(command) + " " + std::to_string(child) + "\nlast\n";
            EXPECT_EQ(said + read_for(output.read_end, 1), kept) << what;
            EXPECT_EQ(s.log_text(), kept) << what;
            EXPECT_EQ(s.error_text(), "") << what;
        }
    }
}

// A command that closed its output streams runs on, and diagfilter waits
// for its end: a signal in that wait is passed on as one mid-stream is.
TEST(SignalToDiagfilter, AfterTheCommandClosedItsOutputIsPassedOn)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        scratch_streams s("");
        pipe_ends output;
        const int filter = start_filter(running({s.log_path()}, sh("echo ready; exec >/dev/null 2>&1; exec sleep 10")),
                                        s.input, output.write_end, s.errors);
        output.close_write_end();
        ASSERT_EQ(read_for(output.read_end, 10, "ready\n"), "ready\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the end of its output seen
        kill(filter, signal);
        EXPECT_EQ(wait_filter(filter), -signal) << sigabbrev_np(signal);
        EXPECT_EQ(s.log_text(), "ready\n") << sigabbrev_np(signal);
        EXPECT_EQ(s.error_text(), "") << sigabbrev_np(signal);
    }
}

// Where the command could not be started there is none to pass a signal
// on to: one that comes as diagfilter says so acts as it did before the
// run, and ends diagfilter.
TEST(SignalToDiagfilter, AfterACommandThatCouldNotStartActsAsBefore)
{
    NEED_STRACE();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        scratch_streams s("");
        launch_options options;
        options.wrapper = {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                           "inject=write:signal=" + std::string(sigabbrev_np(signal)) + ":when=1"};
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
        const int status = wait_filter(
            start_filter(running({s.log_path()}, {"/no/such/cc"}), s.input, s.output, s.errors, options));
        EXPECT_EQ(status, -signal) << sigabbrev_np(signal);
        EXPECT_EQ(s.log_text(), "") << sigabbrev_np(signal);
    }
}

// The signal, sent by strace to diagfilter at one of its own calls: as the
// command is being started, while diagfilter waits for it to end, and once
// it has ended.
struct timed_case {
    const char *name;
    const char *call;  // inject=CALL:signal=...
    std::string script;
    int status;  // for SIGNAL, its negative: diagfilter ended by it
    std::string kept;
};

class SignalTimedByStrace : public testing::TestWithParam<timed_case> {};

TEST_P(SignalTimedByStrace, EndsDiagfilterOnlyAsItEndsTheCommand)
{
    NEED_STRACE();
    const timed_case &c = GetParam();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        scratch_streams s("");
        launch_options options;
        options.wrapper = {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=" + std::string(c.call), "-e",
                           "inject=" + std::string(c.call) + ":signal=" + sigabbrev_np(signal) + ":when=1"};
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
        const int status
            = wait_filter(start_filter(running({s.log_path(), "SOM"}, sh(c.script)), s.input, s.output, s.errors, options));
        EXPECT_EQ(status, c.status < 0 ? -signal : c.status) << sigabbrev_np(signal);
        EXPECT_EQ(s.output_text(), c.kept) << sigabbrev_np(signal);
        EXPECT_EQ(s.log_text(), c.kept) << sigabbrev_np(signal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalTimedByStrace,
    testing::Values(
        // Held back while the command starts, then passed on to it.
        timed_case{"as_the_command_starts", "clone", "exec sleep 10", -1, ""},
        // The command is ending: the signal is passed on to what is left of
        // it, and its own end decides.
        timed_case{"while_the_command_exits", "waitid", "echo done; exit 4", 4, "done\n"},
        // Once it has ended, nothing is passed on and nothing ends early.
        timed_case{"after_the_command_ended", "wait4", "echo done", 0, "done\n"}),
    [](const testing::TestParamInfo<timed_case> &info) { return std::string(info.param.name); });

// A signal that reaches the command and diagfilter together (a group's,
// a terminal's) may be taken by diagfilter only once the command has
// ended of it: what the command wrote as it stopped still waits in the
// pipe, and is copied, and the command's end decides. diagfilter is held
// stopped while the command ends, so that it takes the signal last.
TEST(SignalToDiagfilter, OneThatCameAsTheCommandEndedLeavesItsLastWordsAndItsStatus)
{
    if (under_emulator())
        GTEST_SKIP() << "the command's id, read from /proc, is the emulator's";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const std::string name = sigabbrev_np(signal);
        scratch_streams s("");
        pipe_ends output;
        launch_options options;
        options.own_group = true;
        options.time_limit = 20;
        const std::string script = "trap 'echo stopping on " + name + "; exit 7' " + name + "; echo \"$$\"; while :; do sleep 0.05; done";
        const auto [filter, said, command, child] = start_telling({s.log_path()}, script, s, output, options, "\n");
        ASSERT_GT(command, 0) << said;
        ASSERT_EQ(kill(filter, SIGSTOP), 0);
        ASSERT_EQ(kill(-filter, signal), 0);
        EXPECT_TRUE(becomes_a_zombie(command)) << name;
        ASSERT_EQ(kill(filter, SIGCONT), 0);
        EXPECT_EQ(wait_filter(filter), 7) << name;
        // The shell may tell of the sleep that the signal ended first.
        const std::string log = s.log_text();
        const std::string last = "stopping on " + name + "\n";
        EXPECT_EQ(log.rfind(said, 0), 0U) << name << ": " << log;
        EXPECT_TRUE(log.size() >= last.size() && log.compare(log.size() - last.size(), last.size(), last) == 0)
            << name << ": " << log;
    }
}

// A signal that the caller had ignored stays ignored once the command has
// ended too: diagfilter goes on copying what the command's child writes,
// and ends with the command's status when the pipe ends.
TEST(SignalToDiagfilter, AnIgnoredSignalAfterTheCommandEndedStaysIgnored)
{
    if (under_emulator())
        GTEST_SKIP() << "an emulator catches every signal itself";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        scratch_streams s("");
        pipe_ends output;
        launch_options options;
        options.ignored = {signal};
        options.time_limit = 20;
        const std::string script = "(sleep 0.5; echo late) & echo \"$$\"; exit 3";
        const auto [filter, said, command, child] = start_telling({s.log_path()}, script, s, output, options, "\n");
        ASSERT_GT(command, 0) << said;
        EXPECT_TRUE(becomes_a_zombie(command));
        EXPECT_EQ(kill(filter, signal), 0);
        EXPECT_EQ(wait_filter(filter), 3) << sigabbrev_np(signal);
        EXPECT_EQ(s.log_text(), said + "late\n") << sigabbrev_np(signal);
    }
}

// A signal that diagfilter's parent had it ignore, as nohup or a shell's
// background job does, stays ignored, for diagfilter and the command.
TEST(SignalToDiagfilter, AnIgnoredSignalStaysIgnored)
{
    if (under_emulator())
        GTEST_SKIP() << "an emulator catches every signal itself, so the command it starts has none ignored";
    scratch_streams s("");
    pipe_ends output;
    launch_options options;
    options.ignored = {SIGHUP, SIGINT};
    const int filter = start_filter(running({s.log_path()}, sh("echo ready; sleep 0.3; kill -HUP $$; echo done")),
                                    s.input, output.write_end, s.errors, options);
    output.close_write_end();
    ASSERT_EQ(read_for(output.read_end, 10, "ready\n"), "ready\n");
    kill(filter, SIGHUP);
    kill(filter, SIGINT);
    EXPECT_EQ(read_for(output.read_end, 10), "done\n");
    EXPECT_EQ(wait_filter(filter), 0);
}

// Ctrl-C in a terminal reaches diagfilter and the command at once: the
// result is that of the command's end, as if diagfilter were not there,
// and a command that catches it has it once. An interrupt that another
// process sends diagfilter alone, on the same terminal, is passed on, and
// so is the hang-up of a terminal whose session diagfilter leads.
constexpr char HANG_UP = '\0';  // not typed: the terminal is closed, and hangs up

// How a run in a terminal of its own ended: its wait status and its log.
struct terminal_run {
    int status = 0;
    std::string log;
};

// Runs the case in a new terminal whose foreground group it is, through
// `wrapper` where given, and interrupts it once the command is ready.
terminal_run run_in_terminal(const terminal_case &c, const std::vector<std::string> &wrapper = {})
{
    terminal_run run;
    const std::string directory = scratch_directory();
    const std::string log = directory + "/build.log";
    std::vector<std::string> words = wrapper;
    for (const std::string &word : filter_words(running({log}, sh(c.script))))
        words.push_back(word);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return run;
    }
    const auto on_terminal = [&c](int stream) {
        return std::find(c.on_terminal.begin(), c.on_terminal.end(), stream) != c.on_terminal.end();
    };
    const std::string elsewhere = directory + "/elsewhere";
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // no leak check under a tracer
        const int file = open(elsewhere.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int stream = 0; stream <= 2; ++stream) {
            if (!on_terminal(stream))
                dup2(file, stream);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Ready once the command says so: on the terminal, or else in the log.
    // "ready PID" names the process to send the signal to; else it is the
    // terminal's first, diagfilter where no wrapper stands before it.
    std::string seen;
    if (on_terminal(1)) {
        seen = read_for(terminal, 10, "\n");
    } else {
        for (int tries = 0; seen.find('\n') == std::string::npos && tries < 200; ++tries) {
            seen = read_file(log);
            if (seen.find('\n') == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const std::size_t ready = seen.find("ready");
    EXPECT_NE(ready, std::string::npos) << seen;
    const pid_t target = ready != std::string::npos && seen[ready + 5] == ' ' ? std::atoi(seen.c_str() + ready + 6) : child;
    if (c.how != sent::typed) {
        EXPECT_EQ(send_as(c.how, target, SIGINT), 0);
    } else if (c.typed == HANG_UP) {
        close(terminal);
        terminal = -1;
    } else {
        EXPECT_EQ(write(terminal, &c.typed, 1), 1);
    }
    if (terminal >= 0)
        read_for(terminal, 10);
    while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    if (terminal >= 0)
        close(terminal);
    run.log = read_file(log);
    return run;
}

void expect_ended_as(int status, int expected)
{
    if (expected < 0) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), -expected);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), expected);
    }
}

class CtrlC : public testing::TestWithParam<terminal_case> {};

TEST_P(CtrlC, InATerminalEndsTheRunAsItEndsTheCommand)
{
    const terminal_case &c = GetParam();
    const terminal_run run = run_in_terminal(c);
    expect_ended_as(run.status, c.status);
    EXPECT_EQ(run.log, c.kept);
}

// Whether a typed Ctrl-C reached the command is told by the command's
// process group, as /proc shows it: a command in a session of its own,
// whose id is any number (here 10000 and on, in a PID namespace whose
// next id is set), has it passed on. Where /proc cannot be read, the
// command is taken to be where it started, in diagfilter's group, which
// the terminal signalled: nothing is passed on, and the command, in a
// session of its own, runs to its end.
TEST(CtrlC, TheCommandsGroupIsReadFromProc)
{
    if (under_emulator())
        GTEST_SKIP() << "the emulator's /proc is its own";
    const terminal_case in_a_session{"a_command_in_a_session_of_its_own",
                                     "exec setsid /bin/sh -c \"trap 'echo interrupted; exit 130' INT; echo ready; n=0; "
                                     "while [ \\$n -lt 60 ]; do sleep 0.05; n=\\$((n + 1)); done; exit 3\"",
                                     130, "ready\ninterrupted\n"};
    const std::vector<std::string> pid_namespace = {
        "/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c",
        "echo 9999 > /proc/sys/kernel/ns_last_pid && exec \"$@\"", "sh"};
    const std::vector<std::string> no_proc = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                              "mount -t tmpfs none /proc && exec \"$@\"", "sh"};
    for (const auto &wrapper : {pid_namespace, no_proc}) {
        const char *const missing = why_mounts_cannot_run(wrapper, "no namespace can be made here (unshare, of util-linux)");
        if (missing != nullptr && missing_tool_fails())
            FAIL() << missing;
        if (missing != nullptr)
            GTEST_SKIP() << missing;
    }
    const terminal_run passed = run_in_terminal(in_a_session, pid_namespace);
    expect_ended_as(passed.status, 130);
    EXPECT_EQ(passed.log, "ready\ninterrupted\n");
    if (ADDRESS_SANITIZER)
        return;  // AddressSanitizer reads /proc as the program starts, and cannot start it without
    const terminal_run unread = run_in_terminal(in_a_session, no_proc);
    expect_ended_as(unread.status, 3);
    EXPECT_EQ(unread.log, "ready\n");
}

// Whether a command has a typed Ctrl-C twice is a race between the two
// deliveries, which the kernel merges when the second comes first; the
// trace shows what diagfilter did: it passes no typed interrupt or quit
// on, whichever of its standard streams is the terminal.
TEST(CtrlC, TypedIsNotPassedOnAgain)
{
    NEED_STRACE();
    const struct {
        char typed;
        const char *signal;
    } characters[] = {{'\x03', "SIGINT"}, {'\x1c', "SIGQUIT"}};
    const std::vector<std::vector<int>> stream_sets = {{0, 1, 2}, {0}, {1}, {2}};
    for (const auto &character : characters) {
        for (const std::vector<int> &streams : stream_sets) {
            const std::string trace = scratch_directory() + "/trace";
            terminal_case c{"caught",
                            "trap 'echo interrupted' INT QUIT; echo ready; n=0; while [ $n -lt 20 ]; do sleep 0.05; "
                            "n=$((n + 1)); done; exit 3",
                            3, "ready\ninterrupted\n"};
            c.typed = character.typed;
            c.on_terminal = streams;
            std::string what = std::string(character.signal) + " with the terminal on";
            for (const int stream : streams)
                what += " " + std::to_string(stream);
            const terminal_run run =
                run_in_terminal(c, {"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=kill", "-e", "signal=none"});
            expect_ended_as(run.status, c.status);
            // A quit that ends the script's sleep has the shell say so too.
            EXPECT_EQ(run.log.rfind("ready\n", 0), 0U) << what << ": " << run.log;
            EXPECT_NE(run.log.find("interrupted\n"), std::string::npos) << what << ": " << run.log;
            const std::string calls = read_file(trace);
            EXPECT_EQ(calls.find(character.signal), std::string::npos) << what << ": " << calls;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CtrlC,
    testing::Values(terminal_case{"a_command_that_dies_of_it", "echo ready; exec sleep 60", -SIGINT, "ready\n"},
                    terminal_case{"a_command_that_catches_it",
                                  "trap 'echo interrupted; exit 130' INT; echo ready; while :; do sleep 0.05; done", 130,
                                  "ready\ninterrupted\n"},
                    terminal_case{"a_command_that_catches_it_and_goes_on",
                                  "trap 'echo interrupted' INT; echo ready; n=0; while [ $n -lt 40 ]; do sleep 0.05; "
                                  "n=$((n + 1)); done; exit 3",
                                  3, "ready\ninterrupted\n"},
                    terminal_case{"a_command_in_a_session_of_its_own",
                                  "exec setsid /bin/sh -c \"trap 'echo interrupted; exit 130' INT; echo ready; n=0; "
                                  "while [ \\$n -lt 100 ]; do sleep 0.05; n=\\$((n + 1)); done; exit 3\"",
                                  130, "ready\ninterrupted\n"},
                    // The kernel's SIGHUP goes to diagfilter alone, the session's leader.
                    terminal_case{"the_terminal_hangs_up",
                                  "trap 'echo hung up; exit 9' HUP; echo ready; n=0; while [ $n -lt 100 ]; "
                                  "do sleep 0.05; n=$((n + 1)); done; exit 3",
                                  9, "ready\nhung up\n", sent::typed, HANG_UP},
                    terminal_case{"sent_to_diagfilter_alone", "echo ready; exec sleep 60", -SIGINT, "ready\n",
                                  sent::by_kill},
                    terminal_case{"sent_to_diagfilter_alone_and_caught",
                                  "trap 'echo interrupted; exit 130' INT; echo ready; n=0; while [ $n -lt 100 ]; "
                                  "do sleep 0.05; n=$((n + 1)); done; exit 3",
                                  130, "ready\ninterrupted\n", sent::by_kill},
                    terminal_case{"queued_to_diagfilter_alone_and_caught",
                                  "trap 'echo interrupted; exit 130' INT; echo ready; n=0; while [ $n -lt 100 ]; "
                                  "do sleep 0.05; n=$((n + 1)); done; exit 3",
                                  130, "ready\ninterrupted\n", sent::by_queue},
                    terminal_case{"sent_to_the_group", "echo ready; exec sleep 60", -SIGINT, "ready\n", sent::to_group},
                    // Once the command has ended, with a child of its that keeps
                    // the pipe (and, in the background, ignores the interrupt),
                    // the terminal's interrupt and hang-up end diagfilter.
                    terminal_case{"typed_once_the_command_ended",
                                  "(sleep 0.3; echo ready; exec sleep 30) & exit 5", -SIGINT, "ready\n"},
                    terminal_case{"the_terminal_hangs_up_once_the_command_ended",
                                  "(sleep 0.3; echo ready; exec sleep 30) & exit 5", -SIGHUP, "ready\n", sent::typed,
                                  HANG_UP}),
    [](const testing::TestParamInfo<terminal_case> &info) { return std::string(info.param.name); });

// A reader that goes away: with SIGPIPE's default action diagfilter ends
// by it, as any filter, and the command with it; with SIGPIPE ignored
// and nothing left to write, the copy stops, and the command is never
// left blocked on a full pipe.
TEST(ReaderGone, EndsDiagfilterBySigpipeByDefault)
{
    scratch_streams s("");
    pipe_ends output;
    output.close_read_end();
    const int status = run_with_streams(running({"-"}, {"yes"}), s.input, output.write_end, s.errors);
    EXPECT_EQ(status, -SIGPIPE);
}

TEST(ReaderGone, WithSigpipeIgnoredAndNothingLeftTheCopyStops)
{
    scratch_streams s("");
    pipe_ends output;
    output.close_read_end();
    launch_options options;
    options.ignore_sigpipe = true;
    options.time_limit = 60;
    // yes writes for ever, unless its writes fail.
    const int status = wait_filter(start_filter(running({"-"}, {"yes"}), s.input, output.write_end, s.errors, options));
    // An emulator catches every signal itself, so the command it starts
    // has SIGPIPE's default action, and ends by it, which diagfilter
    // passes on as its own end.
    EXPECT_EQ(status, under_emulator() ? -SIGPIPE : 1) << "yes ends with 1 once its pipe is closed";
    EXPECT_EQ(s.error_text().rfind("Can't write standard output: Broken pipe\n", 0), 0U) << s.error_text();
}

TEST(ReaderGone, WithALogLeftTheCopyGoesOnToTheEnd)
{
    scratch_streams s("");
    pipe_ends output;
    output.close_read_end();
    launch_options options;
    options.ignore_sigpipe = true;
    const std::string script = "i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i + 1)); done";
    const int status
        = wait_filter(start_filter(running({s.log_path()}, sh(script)), s.input, output.write_end, s.errors, options));
    EXPECT_EQ(status, seen_status(IO_FAILED));
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(first_difference(s.log_text(), expected), "");
    EXPECT_EQ(s.error_text(), "Can't write standard output: Broken pipe\n");
}

// The log full, standard output closed: the other copy is whole, as in the
// pipe form.
TEST(RunFaults, AFullLogLeavesStandardOutputWhole)
{
    scratch_streams s("");
    const std::string script = "i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i + 1)); done";
    const int status = run_with_streams(running({"/dev/full"}, sh(script)), s.input, s.output, s.errors);
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(s.error_text(), "Can't write </dev/full>: No space left on device\n");
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(first_difference(s.output_text(), expected), "");
}

TEST(RunFaults, AClosedStandardOutputLeavesTheLogWhole)
{
    scratch_streams s("");
    launch_options options;
    options.closed = {1};
    const int status = wait_filter(
        start_filter(running({s.log_path(), "SOM"}, sh("echo one; echo two >&2")), s.input, s.output, s.errors, options));
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(s.error_text(), "Can't write standard output: Bad file descriptor\n");
    EXPECT_EQ(s.log_text(), "one\ntwo\n");
}

// Streams that are one file, in the run form: the command's standard input
// is diagfilter's, so a log on that file is refused as in the pipe form,
// and the command is not run; a log that is standard output's file gets
// each kept chunk once.
TEST(RunSameFile, ALogOnTheCommandsInputIsRefusedAndTheCommandNotRun)
{
    scratch_streams s("the command's input\n");
    const int input = open(s.log_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(input, "the command's input\n", 20), 20);
    ASSERT_EQ(lseek(input, 0, SEEK_SET), 0);
    const int status = run_with_streams(running({s.log_path()}, sh("cat; echo ran")), input, s.output, s.errors);
    close(input);
    EXPECT_EQ(status, seen_status(LOG_NOT_OPENED));
    EXPECT_EQ(s.error_text(), "Can't open <" + s.log_path() + ">: it is the standard input\n");
    EXPECT_EQ(s.log_text(), "the command's input\n");
    EXPECT_EQ(s.output_text(), "");
}

TEST(RunSameFile, ALogOnStandardOutputsFileGetsEachChunkOnce)
{
    scratch_streams s("");
    write_file(s.log_path(), "before\n");
    const int output = open(s.log_path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(output, 0);
    const int status = run_with_streams(running({s.log_path(), "SOM"}, sh("echo one; echo x warning EDC0811 >&2; echo two >&2")),
                                        s.input, output, s.errors);
    close(output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.log_text(), "before\none\ntwo\n");
}

TEST(RunSameFile, StandardOutputOnTheCommandsInputIsRefused)
{
    scratch_streams s("");
    const std::string path = s.directory + "/shared";
    write_file(path, "input left to read\n");
    const int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int status = run_with_streams(running({"-"}, sh("cat; echo ran")), input, output, s.errors);
    close(input);
    close(output);
    EXPECT_EQ(status, seen_status(IO_FAILED));
    EXPECT_EQ(s.error_text(), "Can't write standard output: it is the standard input\n");
    EXPECT_EQ(read_file(path), "input left to read\n");
}

// What the command inherits is what it would without diagfilter: the same
// descriptors (neither the log nor the pipe's read end), the same signal
// mask and ignored signals (SIGXFSZ, which diagfilter catches, back to its
// default, and still ignored where the caller ignored it), and the
// command's lines reach the screen as they come.
TEST(CommandInherits, WhatItWouldWithoutDiagfilter)
{
    if (under_emulator())
        GTEST_SKIP() << "the emulator's own descriptors and signals are the command's too";
    // The descriptors, as the shell has them; the mask and the ignored
    // signals as grep has them, started directly: a shell clears its mask
    // as it starts, and its own, read from another process, may be caught
    // while it blocks every signal around starting that process.
    const std::vector<std::vector<std::string>> lookers = {
        sh("ls /proc/$$/fd"), {"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}};
    for (const std::vector<int> &ignored : {std::vector<int>{}, std::vector<int>{SIGXFSZ}, std::vector<int>{SIGHUP}}) {
        launch_options options;
        options.ignored = ignored;
        const std::string what = ignored.empty() ? "nothing ignored" : std::string(sigabbrev_np(ignored[0])) + " ignored";
        for (const std::vector<std::string> &looks : lookers) {
            scratch_streams direct("");
            ASSERT_EQ(wait_filter(start_words(looks, direct.input, direct.output, direct.errors, options)), 0)
                << direct.error_text();
            ASSERT_FALSE(direct.output_text().empty());
            scratch_streams s("");
            const int status = wait_filter(
                start_filter(running({s.log_path(), "SOM"}, looks), s.input, s.output, s.errors, options));
            EXPECT_EQ(status, 0) << s.error_text();
            EXPECT_EQ(s.output_text(), direct.output_text()) << looks.back() << ", " << what;
        }
    }
}

// Every signal the caller ignores or blocks, one at a time: the command
// has the actions and the mask it would have without diagfilter, as env
// gives them, and its end is still seen, whatever SIGCHLD's action was:
// with SIGCHLD ignored, no wait would find the command.
TEST(CommandInherits, EverySignalsActionAndMaskAsWithoutDiagfilter)
{
    if (under_emulator())
        GTEST_SKIP() << "an emulator catches every signal itself, so the command it starts has none ignored";
    std::vector<int> signals;
    for (int signal = 1; signal < 32; ++signal) {
        // AddressSanitizer catches SIGSEGV, SIGBUS and SIGFPE in diagfilter
        // itself, which an exec puts back to their defaults.
        const bool caught_by_the_sanitizer = ADDRESS_SANITIZER && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE);
        if (signal != SIGKILL && signal != SIGSTOP && !caught_by_the_sanitizer)
            signals.push_back(signal);
    }
    signals.push_back(SIGRTMIN);
    signals.push_back(SIGRTMAX);
    const std::vector<std::string> looks = {"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};
    for (const int signal : signals) {
        for (const bool ignored : {true, false}) {
            const std::string what = std::to_string(signal) + (ignored ? " ignored" : " blocked");
            launch_options options;
            (ignored ? options.ignored : options.blocked) = {signal};
            scratch_streams direct("");
            ASSERT_EQ(wait_filter(start_words(looks, direct.input, direct.output, direct.errors, options)), 0) << what;
            scratch_streams s("");
            EXPECT_EQ(wait_filter(start_filter(running({s.log_path()}, looks), s.input, s.output, s.errors, options)), 0)
                << what << ": " << s.error_text();
            EXPECT_EQ(s.output_text(), direct.output_text()) << what;
            scratch_streams ends("");
            EXPECT_EQ(wait_filter(start_filter(running({ends.log_path()}, sh("echo ran; exit 3")), ends.input,
                                               ends.output, ends.errors, options)),
                      3)
                << what;
            EXPECT_EQ(ends.log_text(), "ran\n") << what;
        }
    }
}

// With SIGCHLD ignored by the caller, as some build agents and runtimes
// start their children, every way a command ends is told as it is.
TEST(CommandEnds, WithSigchldIgnoredEveryEndIsSeen)
{
    const std::string directory = scratch_directory();
    const struct {
        const char *name;
        std::vector<std::string> command;
        int status;
    } cases[] = {
        {"succeeds", sh("echo ok"), 0},
        {"fails", sh("exit 3"), 3},
        {"fails_with_255", sh("exit 255"), 255},
        {"prints_an_error", sh("echo error EDC0100"), 255},
        {"ended_by_a_signal", sh("kill -TERM $$"), -SIGTERM},
        {"not_found", {directory + "/missing"}, 127},
        {"cannot_run", {directory}, 126},
        {"its_child_outlives_it", sh("(sleep 0.2; echo late) & exit 4"), 4},
    };
    for (const auto &c : cases) {
        scratch_streams s("");
        launch_options options;
        options.ignored = {SIGCHLD};
        options.time_limit = 20;
        EXPECT_EQ(wait_filter(start_filter(running({s.log_path()}, c.command), s.input, s.output, s.errors, options)),
                  c.status)
            << c.name << ": " << s.error_text();
    }
}

// Every kind of stream as diagfilter's standard input is the command's
// own, the same open file: a file at the offset the caller left it, a
// pipe, a socket, a terminal, the null device.
TEST(CommandInherits, EveryKindOfStandardInputAsItIs)
{
    if (under_emulator())
        GTEST_SKIP() << "the emulator's /proc/self is the command's only once it runs it";
    const std::string directory = scratch_directory();
    write_file(directory + "/input", "skip|rest\n");
    const int file = open((directory + "/input").c_str(), O_RDONLY | O_CLOEXEC);
    char skipped[5];
    ASSERT_EQ(read(file, skipped, sizeof skipped), 5);
    pipe_ends piped;
    ASSERT_EQ(write(piped.write_end, "rest\n", 5), 5);
    piped.close_write_end();
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    ASSERT_EQ(write(sockets[1], "rest\n", 5), 5);
    shutdown(sockets[1], SHUT_WR);
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const int null_device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const struct {
        const char *name;
        int input;
        bool reads_rest;  // holds "rest\n" from where the caller left it
    } cases[] = {{"a file", file, true}, {"a pipe", piped.read_end, true}, {"a socket", sockets[0], true},
                 {"a terminal", terminal, false}, {"the null device", null_device, false}};
    for (const auto &c : cases) {
        struct stat given {};
        ASSERT_EQ(fstat(c.input, &given), 0) << c.name;
        const std::string identity = std::to_string(given.st_dev) + ":" + std::to_string(given.st_ino) + "\n";
        scratch_streams s("");
        const std::string script
            = std::string("/usr/bin/stat -L -c %d:%i /proc/self/fd/0") + (c.reads_rest ? "; head -c 5" : "");
        const int status = wait_filter(start_filter(running({s.log_path()}, sh(script)), c.input, s.output, s.errors));
        EXPECT_EQ(status, 0) << c.name << ": " << s.error_text();
        EXPECT_EQ(s.log_text(), identity + (c.reads_rest ? "rest\n" : "")) << c.name;
    }
    for (const int descriptor : {file, sockets[0], sockets[1], controller, terminal, null_device})
        close(descriptor);
}

TEST(CommandInherits, ItsLinesComeThroughLive)
{
    scratch_streams s("");
    pipe_ends input, output;
    const int filter = start_filter(running({s.log_path(), "SOM"}, standin({"out=first", "copy", "out=last"})),
                                    input.read_end, output.write_end, s.errors);
    input.close_read_end();
    output.close_write_end();
    EXPECT_EQ(read_for(output.read_end, 10, "first\n"), "first\n") << "held back while the command worked";
    EXPECT_EQ(read_file(s.log_path()), "first\n");
    ASSERT_EQ(write(input.write_end, "typed\n", 6), 6);
    EXPECT_EQ(read_for(output.read_end, 10, "typed\n"), "typed\n");
    input.close_write_end();
    EXPECT_EQ(read_for(output.read_end, 10), "last\n");
    EXPECT_EQ(wait_filter(filter), 0);
}

// A program for no processor this one has: a header with NUL bytes, as
// every binary has, that the kernel cannot run.
const std::string FOREIGN_PROGRAM = std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\xff\xff", 18) + "garbage";

// Every kind of name that does not run, named by its path, with the status
// a shell and env give it: 127 where nothing is there to run (the file is
// missing, or a directory on the way), 126 where something is there that
// cannot run (no run bit, a directory, a binary for another processor, a
// name that goes through a file as if it were a directory, as env and
// bash have it). A script with no "#!" line is run by /bin/sh, as execvp()
// and every shell run it.
TEST(CommandNotRunByPath, ByItsPathEndsAsAShellSays)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/not-executable", "#!/bin/sh\necho ran\n");
    write_file(directory + "/no-interpreter", "#!/no/such/shell\necho ran\n");
    write_file(directory + "/not-a-program", FOREIGN_PROGRAM);
    write_file(directory + "/file", "");
    chmod((directory + "/no-interpreter").c_str(), 0755);
    chmod((directory + "/not-a-program").c_str(), 0755);
    chmod((directory + "/file").c_str(), 0755);
    std::filesystem::create_directory(directory + "/path");
    std::filesystem::create_directory(directory + "/path/cc");
    const struct {
        std::string command;
        std::vector<std::string> environment;
        int status;
        const char *reason;
    } cases[] = {
        {directory + "/not-executable", {}, 126, "Permission denied"},
        {directory + "/no-interpreter", {}, 127, "No such file or directory"},
        {directory + "/not-a-program", {}, 126, "Exec format error"},
        {directory, {}, 126, "Permission denied"},
        {directory + "/file/cc", {}, 126, "Not a directory"},
        {directory + "/missing/cc", {}, 127, "No such file or directory"},
        {directory + "/missing", {}, 127, "No such file or directory"},
        {"cc", {"PATH=" + directory + "/path"}, 126, "Permission denied"},
        {"cc", {"PATH=" + directory + "/nowhere"}, 127, "No such file or directory"},
    };
    for (const auto &c : cases) {
        scratch_streams s("");
        launch_options options;
        options.environment = c.environment;
        const int status = wait_filter(start_filter(running({s.log_path()}, {c.command}), s.input, s.output, s.errors, options));
        EXPECT_EQ(status, c.status) << c.command;
        EXPECT_EQ(s.error_text(), "Can't run <" + c.command + ">: " + c.reason + "\n");
        EXPECT_EQ(s.output_text(), "");
    }
}

// A script with no "#!" line that its user may run but not read cannot
// run, as the kernel tells (the shell could not read it either). As a
// user without privileges, since root reads any file.
TEST(CommandScript, ThatMayNotBeReadIsAProgramThatCannotRun)
{
    const std::string directory = scratch_directory();
    const std::string script = directory + "/unreadable";
    write_file(script, "echo ran\n");
    ASSERT_EQ(chmod(script.c_str(), 0111), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    scratch_streams s("");
    ASSERT_EQ(chmod(s.directory.c_str(), 0777), 0);
    const int status = run_unprivileged(directory, running({"-"}, {script}), s.input, s.output, s.errors);
    if (status == 1000 && missing_tool_fails())
        FAIL() << "setpriv is missing (Debian: util-linux)";
    if (status == 1000)
        GTEST_SKIP() << "setpriv is missing (Debian: util-linux)";
    EXPECT_EQ(status, 126) << s.error_text();
    EXPECT_EQ(s.error_text(), "Can't run <" + script + ">: Permission denied\n");
    EXPECT_EQ(s.output_text(), "");
}

// A program with no "#!" line runs as /bin/sh runs it, with its path as
// $0 and its arguments as they stand, by its path or found through PATH;
// an empty one runs and succeeds, as in a shell.
TEST(CommandScript, WithoutAnInterpreterLineRunsWithTheShell)
{
    const std::string directory = scratch_directory();
    std::filesystem::create_directory(directory + "/bin");
    const std::string script = directory + "/bin/plain";
    write_file(script, "echo \"$0\"; for a in \"$@\"; do echo \"[$a]\"; done; exit 3\n");
    chmod(script.c_str(), 0755);
    write_file(directory + "/bin/empty", "");
    chmod((directory + "/bin/empty").c_str(), 0755);
    const std::vector<std::string> arguments = {"two words", "", "$HOME", "*", "-x", "--"};
    std::string said = script + "\n";
    for (const std::string &argument : arguments)
        said += "[" + argument + "]\n";
    const struct {
        const char *name;
        std::string command;
        std::vector<std::string> environment;
        int status;
        std::string kept;
    } cases[] = {
        {"by_its_path", script, {}, 3, said},
        {"found_on_path", "plain", {"PATH=" + directory + "/nowhere:" + directory + "/bin"}, 3, said},
        {"empty", directory + "/bin/empty", {}, 0, ""},
    };
    for (const auto &c : cases) {
        scratch_streams s("");
        launch_options options;
        options.environment = c.environment;
        std::vector<std::string> command = {c.command};
        if (c.status != 0)
            command.insert(command.end(), arguments.begin(), arguments.end());
        const int status = wait_filter(start_filter(running({s.log_path()}, command), s.input, s.output, s.errors, options));
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(s.log_text(), c.kept) << c.name;
        EXPECT_EQ(s.output_text(), c.kept) << c.name;
        EXPECT_EQ(s.error_text(), "") << c.name;
    }
}

// The command found as a shell finds it, through every kind of PATH entry:
// one that cannot hold it (no directory, a file, a loop, a name too long,
// a program that may not run) is passed over, and the search goes on; a
// program found that cannot run ends it; the empty entry and a relative
// one are the working directory's; the longest path that fits is tried;
// with no PATH, the C library's own.
TEST(CommandSearch, FindsTheCommandAsAShellWould)
{
    const std::string top = scratch_directory();
    const auto program = [](const std::string &path, const std::string &says) {
        write_file(path, "#!/bin/sh\necho " + says + "\n");
        chmod(path.c_str(), 0755);
    };
    std::filesystem::create_directories(top + "/bin");
    std::filesystem::create_directories(top + "/d");
    std::filesystem::create_directories(top + "/no-run");
    std::filesystem::create_directories(top + "/garbage");
    std::filesystem::create_directories(top + "/empty");
    program(top + "/bin/cc", "bin");
    program(top + "/d/cc", "relative");
    program(top + "/cc", "working-directory");
    write_file(top + "/no-run/cc", "#!/bin/sh\necho no-run\n");
    write_file(top + "/garbage/cc", FOREIGN_PROGRAM);
    chmod((top + "/garbage/cc").c_str(), 0755);
    write_file(top + "/file", "");
    symlink("loop", (top + "/loop").c_str());
    // Directories whose "/cc" makes a path of PATH_MAX - 1 bytes, the
    // longest there is, and one byte more.
    const auto deep = [&](std::size_t size) {
        std::string path = top;
        while (path.size() < size)
            path += "/" + std::string(std::min<std::size_t>(200, size - path.size() - 1), 'x');
        std::filesystem::create_directories(path);
        return path;
    };
    const std::string longest = deep(PATH_MAX - 1 - 3);
    program(longest + "/cc", "longest");
    const std::string too_long = deep(PATH_MAX - 3);  // too long to hold a program
    const std::string bin = top + "/bin";
    const struct {
        const char *name;
        std::string path;  // "unset": no PATH
        int status;
        std::string says;  // the program that ran, or why none did
        std::string directory = "";  // where it runs; empty: the top
    } cases[] = {
        {"a_missing_directory_then_one_with_it", top + "/nowhere:" + bin, 0, "bin"},
        {"a_file_then_one_with_it", top + "/file:" + bin, 0, "bin"},
        {"a_loop_then_one_with_it", top + "/loop:" + bin, 0, "bin"},
        {"a_name_too_long_then_one_with_it", top + "/" + std::string(300, 'n') + ":" + bin, 0, "bin"},
        {"one_that_may_not_run_then_one_with_it", top + "/no-run:" + bin, 0, "bin"},
        {"one_that_may_not_run_and_none_after", top + "/no-run:" + top + "/nowhere", 126, "Permission denied"},
        {"one_that_is_no_program_ends_the_search", top + "/garbage:" + bin, 126, "Exec format error"},
        {"the_empty_entry_first", ":" + bin, 0, "working-directory"},
        {"the_empty_entry_last", top + "/nowhere:", 0, "working-directory"},
        {"a_relative_entry", "d:" + bin, 0, "relative"},
        {"the_longest_path_there_is", longest, 0, "longest"},
        {"a_path_one_byte_longer_is_passed_over", too_long + ":" + bin, 0, "bin"},
        {"every_entry_without_it", top + "/file:" + top + "/nowhere", 127, "No such file or directory"},
        {"every_entry_without_it_a_file_last", top + "/nowhere:" + top + "/file", 127, "No such file or directory"},
        {"every_entry_without_it_a_loop_last", top + "/nowhere:" + top + "/loop", 127, "No such file or directory"},
        {"every_entry_without_it_a_name_too_long_last", top + "/nowhere:" + top + "/" + std::string(300, 'n'), 127,
         "No such file or directory"},
        {"one_that_may_not_run_among_those_without_it", top + "/file:" + top + "/no-run:" + top + "/loop", 126,
         "Permission denied"},
        {"empty_the_working_directory", "", 0, "working-directory"},
        {"only_empty_entries", "::", 0, "working-directory"},
        {"an_empty_entry_between", top + "/nowhere::" + bin, 0, "working-directory"},
        {"empty_with_none_in_the_working_directory", "", 127, "No such file or directory", top + "/empty"},
    };
    for (const auto &c : cases) {
        scratch_streams s("");
        launch_options options;
        options.directory = c.directory.empty() ? top : c.directory;
        options.environment = {"PATH=" + c.path};
        const int status = wait_filter(start_filter(running({s.log_path()}, {"cc"}), s.input, s.output, s.errors, options));
        EXPECT_EQ(status, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(s.log_text(), c.says + "\n") << c.name;
            EXPECT_EQ(s.error_text(), "") << c.name;
        } else {
            EXPECT_EQ(s.log_text(), "") << c.name;
            EXPECT_EQ(s.error_text(), "Can't run <cc>: " + c.says + "\n") << c.name;
        }
    }
}

// With no PATH at all, the command is looked for where the C library looks.
TEST(CommandSearch, WithNoPathLooksInTheSystemsDirectories)
{
    scratch_streams s("");
    launch_options options;
    options.wrapper = {"/usr/bin/env", "-u", "PATH"};
    const int status = wait_filter(start_filter(running({s.log_path()}, {"sh", "-c", "echo found; exit 3"}), s.input,
                                                s.output, s.errors, options));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(s.log_text(), "found\n");
    EXPECT_EQ(s.error_text(), "");
}

// Runs of a parallel build that add to one log at once: every write holds
// whole chunks, so no line is cut by another run's, whatever the form, with
// patterns or without, however long the lines.
TEST(SharedLog, ManyRunsAtOnceNeverMixInsideALine)
{
    const std::string directory = scratch_directory();
    const std::string log = directory + "/build.log";
    constexpr int RUNS = 8;
    std::multiset<std::string> expected;
    std::vector<int> filters;
    std::vector<std::unique_ptr<scratch_streams>> streams;
    for (int run = 0; run < RUNS; ++run) {
        // Lines of every length up to a whole chunk, each naming its run,
        // between warnings that are left out.
        std::string input;
        for (int line = 0; line < 3000; ++line) {
            const std::string head = "run " + std::to_string(run) + " line " + std::to_string(line) + " ";
            input += head + std::string(static_cast<std::size_t>(line * 37 % (CHUNK_SIZE - head.size())), 'a' + run) + "\n";
            input += "x.c : warning EDC0811: left out of run " + std::to_string(run) + "\n";
        }
        const bool with_patterns = run % 2 == 0;
        const std::string kept = with_patterns ? reference_filter(input, {"SOM"}).output : input;
        for (const std::string_view chunk : reference_chunks(kept))
            expected.insert(std::string(chunk));
        streams.push_back(std::make_unique<scratch_streams>(input));
        std::vector<std::string> arguments{"-a", log};
        if (with_patterns)
            arguments.push_back("SOM");
        if (run % 4 < 2)  // the run form, its command copying the input
            arguments = running(arguments, {"/bin/cat"});
        filters.push_back(start_filter(arguments, streams.back()->input, streams.back()->output, streams.back()->errors));
    }
    // Commands that write each line in two halves, a while apart, as a
    // compiler may: only whole chunks keep another run's line out of the
    // gap.
    for (int run = RUNS; run < 2 * RUNS; ++run) {
        std::string script = "i=0; while [ $i -lt 30 ]; do printf 'run " + std::to_string(run)
                             + " line %d, the first half, ' $i; sleep 0.004; printf 'the second half\\n'; i=$((i + 1)); done";
        for (int line = 0; line < 30; ++line)
            expected.insert("run " + std::to_string(run) + " line " + std::to_string(line)
                            + ", the first half, the second half\n");
        streams.push_back(std::make_unique<scratch_streams>(""));
        std::vector<std::string> arguments{"-a", log};
        if (run % 2 == 0)
            arguments.push_back("SOM");
        filters.push_back(start_filter(running(arguments, sh(script)), streams.back()->input, streams.back()->output,
                                       streams.back()->errors));
    }
    for (const int filter : filters)
        EXPECT_EQ(wait_filter(filter), 0);
    std::multiset<std::string> logged;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);)
        logged.insert(line + "\n");
    EXPECT_EQ(logged.size(), expected.size());
    std::vector<std::string> strays;
    std::set_difference(logged.begin(), logged.end(), expected.begin(), expected.end(), std::back_inserter(strays));
    EXPECT_TRUE(strays.empty()) << strays.size() << " lines of the log are none that a run wrote, such as "
                                << (strays.empty() ? "" : strays.front().substr(0, 200));
}

}  // namespace
