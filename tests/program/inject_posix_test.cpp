// System-call faults injected into the real program by strace: interrupted,
// would-block, short and failing reads, writes, closes and opens, each at
// a chosen call of the program's own. What each case must leave in the log
// and on standard output is worked out from the reference filter and from
// what the same run wrote without the fault.
//
// strace's `inject` does not run the call it injects into: an injected
// error leaves the stream untouched, and an injected short count
// (`retval=N`) says that N bytes were written when none were. So after a
// short count the stream lacks exactly those N bytes, and has every other
// byte once: what a program that goes on from where the write stopped
// leaves, where one that started the write again would double bytes, and
// one that gave up would lose the rest.
#include "reference.h"
#include "run_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Several blocks of input, so that there are first, middle and late reads
// and writes; with warnings to drop and an error, so that -4 must win.
const std::string INPUT = compiler_like_input(600 * 1024);
const std::string FILTERED = reference_filter(INPUT, {"SOM"}).output;


// One system call as strace showed it.
struct traced_call {
    std::string name;
    std::size_t ordinal = 0;  // among the calls of this name, from 1, as inject's `when` counts
    std::string arguments;    // as printed, between the parentheses
    long long result = 0;
};

std::string first_argument(const traced_call &call)
{
    return call.arguments.substr(0, call.arguments.find(','));
}

bool opens_the_log(const traced_call &call)
{
    return call.name == "openat" && call.arguments.find("/build.log\"") != std::string::npos;
}

// One run of the program under strace, in a scratch directory: input from
// a file, the log and standard output into files.
struct traced_run {
    std::string directory = scratch_directory();
    int status = 0;
    long long input_read = 0;
    std::string log() const { return read_file(directory + "/build.log"); }
    std::string output() const { return read_file(directory + "/stdout"); }
    std::string errors() const { return read_file(directory + "/stderr"); }
    std::string log_path() const { return directory + "/build.log"; }

    // The calls that the run made, in order.
    std::vector<traced_call> calls() const
    {
        std::vector<traced_call> calls;
        std::vector<std::pair<std::string, std::size_t>> counts;
        std::ifstream trace(directory + "/trace");
        for (std::string line; std::getline(trace, line);) {
            // NAME(ARGUMENTS)   = RESULT, with padding before the "=".
            const std::size_t open = line.find('(');
            const std::size_t equals = line.rfind(" = ");
            const std::size_t close = equals == std::string::npos ? equals : line.rfind(')', equals);
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;
            traced_call call;
            call.name = line.substr(0, open);
            call.arguments = line.substr(open + 1, close - open - 1);
            call.result = std::strtoll(line.c_str() + equals + 3, nullptr, 10);
            std::size_t counted = 0;
            for (auto &[name, count] : counts) {
                if (name == call.name)
                    counted = ++count;
            }
            if (counted == 0)
                counts.emplace_back(call.name, counted = 1);
            call.ordinal = counted;
            calls.push_back(call);
        }
        return calls;
    }
};

const char *const TRACED = "trace=openat,read,write,close,ftruncate,poll";

// With `command`, the run form: diagfilter runs it and reads its pipe
// (made by pipe2, which is traced too).
traced_run run_traced(const std::vector<std::string> &injections, const std::vector<std::string> &command = {},
                      const char *log_held = nullptr)
{
    traced_run run;
    write_file(run.directory + "/stdin", INPUT);
    if (log_held != nullptr)
        write_file(run.log_path(), log_held);
    const int in = open((run.directory + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((run.directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((run.directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    launch_options options;
    // The run form's strings are shown, for the pipe's numbers.
    options.wrapper = {"/usr/bin/strace", "-qq", "-s", command.empty() ? "0" : "8", "-e", "signal=none", "-o",
                       run.directory + "/trace",
                       "-e", command.empty() ? TRACED : "trace=read,pipe2,kill"};
    for (const std::string &inject : injections)
        options.wrapper.insert(options.wrapper.end(), {"-e", "inject=" + inject});
    // LeakSanitizer, in a sanitizer build, cannot work under a tracer.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const std::vector<std::string> arguments = {run.log_path(), "SOM"};
    run.status = wait_filter(
        start_filter(command.empty() ? arguments : running(arguments, command), in, out, err, options));
    run.input_read = lseek(in, 0, SEEK_CUR);
    close(in);
    close(out);
    close(err);
    return run;
}

// The calls of `syscall` that the program made on `stream` ("stdin",
// "stdout", "log"), from the open of the log on: before it, the loader's
// own calls may use the same numbers.
std::vector<traced_call> stream_calls(const std::vector<traced_call> &calls, const std::string &syscall,
                                      const std::string &stream)
{
    std::vector<traced_call> own;
    std::string descriptor = stream == "stdin" ? "0" : stream == "stdout" ? "1" : "";
    bool opened = false;
    for (const traced_call &call : calls) {
        if (opens_the_log(call)) {
            opened = true;
            if (stream == "log")
                descriptor = std::to_string(call.result);
            if (syscall == "openat")
                own.push_back(call);
        } else if (opened && call.name == syscall && first_argument(call) == descriptor) {
            own.push_back(call);
        }
    }
    return own;
}

// Which of a stream's calls a fault hits.
enum class which { first, middle, late, last, every_other, every_later };

// How a case ends.
enum class effect {
    none,         // retried or waited on: everything as without the fault
    short_count,  // the stream lacks the N bytes the fault claims were written
    stream_fails, // the stream is reported and holds what came before
    both_fail,    // every write of both streams fails
    read_fails,   // what was read before is filtered and written
    close_fails,  // reported when the stream is closed; all was written
    open_fails,   // the log cannot be opened; nothing is read
};

struct inject_case {
    std::string name;
    std::string syscall;  // read, write, close or openat
    std::string stream;   // "stdin", "log" or "stdout": whose calls are counted
    which at;
    std::string fault;    // error=ERRNO, retval=N, or retval=half or retval=all_but_one of the call it hits
    effect then;
    std::string reason;   // strerror() of the fault, for the message
    // A second fault, of another call: of the stream's first such call in
    // the run without faults, or of the first of the process where the
    // stream makes none (a wait).
    std::string also_syscall = "";
    std::string also_fault = "";
};

std::string message_for(const std::string &stream, const std::string &log, const std::string &reason)
{
    if (stream == "stdin")
        return "Can't read standard input: " + reason + "\n";
    if (stream == "stdout")
        return "Can't write standard output: " + reason + "\n";
    return "Can't write <" + log + ">: " + reason + "\n";
}

// The count a short result claims, for a call that would have moved
// `size` bytes.
long long claimed_by(const std::string &fault, long long size)
{
    const std::string count = fault.substr(fault.find('=') + 1);
    if (count == "half")
        return size / 2;
    if (count == "all_but_one")
        return size - 1;
    return std::atoll(count.c_str());
}

class InjectedFault : public testing::TestWithParam<inject_case> {};

std::string case_name(const testing::TestParamInfo<inject_case> &info)
{
    return info.param.name;
}

TEST_P(InjectedFault, NothingIsLostAndNoFailureReadsAsSuccess)
{
    NEED_STRACE();
    const inject_case &c = GetParam();
    const std::string syscall = c.syscall;

    // The run without the fault tells which calls are the stream's.
    const traced_run clean = run_traced({});
    ASSERT_EQ(clean.status, seen_status(ERROR_SEEN)) << clean.errors();
    const std::vector<traced_call> own = stream_calls(clean.calls(), syscall, c.stream);
    ASSERT_FALSE(own.empty()) << "the stream made no " << syscall << " call";
    // A read stream's last call is the one that finds the end.
    const std::size_t data_calls = syscall == "read" ? own.size() - 1 : own.size();
    ASSERT_GE(data_calls, c.at == which::first || c.at == which::last ? 1U : 3U) << "too few calls to choose from";
    std::size_t k = 0;  // which of the stream's calls, from 0
    if (c.at == which::middle || c.at == which::every_later)
        k = data_calls / 2;
    else if (c.at == which::late)
        k = data_calls - 2;
    else if (c.at == which::last)
        k = data_calls - 1;
    const bool short_result = c.fault.rfind("retval=", 0) == 0;
    const long long claimed = short_result ? claimed_by(c.fault, own[k].result) : 0;
    ASSERT_TRUE(!short_result || claimed < own[k].result) << "a short result must be short of the call's " << own[k].result;
    const std::string fault = short_result ? "retval=" + std::to_string(claimed) : c.fault;
    std::string injection = syscall + ":" + fault + ":when=" + std::to_string(own[k].ordinal);
    if (c.at == which::every_other)
        injection += "+2";
    else if (c.at == which::every_later)
        injection += "+";
    else if (c.then == effect::both_fail)
        // The log's write, the message, standard output's write, its
        // message: every other write from the first is every write of the
        // two streams, and the messages still get out.
        injection += "+2";

    // What came through the stream before the fault.
    long long before = 0;
    for (std::size_t j = 0; j < k; ++j)
        before += own[j].result;

    std::vector<std::string> injections = {injection};
    if (!c.also_syscall.empty()) {
        const std::vector<traced_call> also = stream_calls(clean.calls(), c.also_syscall, c.stream);
        injections.push_back(c.also_syscall + ":" + c.also_fault + ":when="
                             + std::to_string(also.empty() ? 1 : also.front().ordinal));
    }
    const traced_run run = run_traced(injections);
    std::string log = FILTERED;
    std::string output = FILTERED;
    std::string errors;
    int status = ERROR_SEEN;
    long long input_read = static_cast<long long>(INPUT.size());
    std::string &stream = c.stream == "stdout" ? output : log;
    switch (c.then) {
    case effect::none:
        break;
    case effect::short_count:
        stream.erase(static_cast<std::size_t>(before), static_cast<std::size_t>(claimed));
        break;
    case effect::stream_fails:
        stream.resize(static_cast<std::size_t>(before));
        errors = message_for(c.stream, run.log_path(), c.reason);
        status = IO_FAILED;
        break;
    case effect::both_fail:
        // Nothing is left to write: the input ends there, after its first read.
        log.clear();
        output.clear();
        errors = message_for("log", run.log_path(), c.reason) + message_for("stdout", "", c.reason);
        status = IO_FAILED;
        input_read = stream_calls(clean.calls(), "read", "stdin").front().result;
        break;
    case effect::read_fails:
        log = output = reference_filter(INPUT.substr(0, static_cast<std::size_t>(before)), {"SOM"}).output;
        errors = message_for("stdin", "", c.reason);
        status = IO_FAILED;
        input_read = before;
        break;
    case effect::close_fails:
        errors = message_for(c.stream, run.log_path(), c.reason);
        status = IO_FAILED;
        break;
    case effect::open_fails:
        log = output = "";
        errors = "Can't open <" + run.log_path() + ">: " + c.reason + "\n";
        status = LOG_NOT_OPENED;
        input_read = 0;
        break;
    }
    EXPECT_EQ(run.status, seen_status(status)) << "with inject=" << injection;
    EXPECT_EQ(run.errors(), errors);
    EXPECT_EQ(first_difference(run.output(), output), "") << "standard output";
    if (c.then == effect::open_fails)
        EXPECT_FALSE(file_exists(run.log_path())) << "a log that could not be used was left behind";
    else
        EXPECT_EQ(first_difference(run.log(), log), "") << "the log";
    EXPECT_EQ(run.input_read, input_read);
}

INSTANTIATE_TEST_SUITE_P(
    Read, InjectedFault,
    testing::Values(
        inject_case{"eintr_at_the_first", "read", "stdin", which::first, "error=EINTR", effect::none, ""},
        inject_case{"eintr_at_a_middle", "read", "stdin", which::middle, "error=EINTR", effect::none, ""},
        inject_case{"eintr_at_every_other", "read", "stdin", which::every_other, "error=EINTR", effect::none, ""},
        inject_case{"eagain_at_a_middle", "read", "stdin", which::middle, "error=EAGAIN", effect::none, ""},
        inject_case{"eio_at_the_first", "read", "stdin", which::first, "error=EIO", effect::read_fails, "Input/output error"},
        inject_case{"eio_at_a_middle", "read", "stdin", which::middle, "error=EIO", effect::read_fails, "Input/output error"},
        inject_case{"eio_at_every_later", "read", "stdin", which::every_later, "error=EIO", effect::read_fails,
                    "Input/output error"}),
    case_name);

// Every result a write can give, at the first, a middle, a late and the
// last write of each stream: interrupted and would-block (retried, waited
// on), short after the first byte of the block, after half of it and
// before its last byte (gone on with from where it stopped), nothing
// written, and each error that ends the stream.
std::vector<inject_case> write_cases()
{
    struct result {
        const char *name;
        const char *fault;
        effect then;
        const char *reason;
    };
    const result results[] = {
        {"eintr", "error=EINTR", effect::none, ""},
        {"eagain", "error=EAGAIN", effect::none, ""},
        {"short_after_the_first_byte", "retval=1", effect::short_count, ""},
        {"short_after_half", "retval=half", effect::short_count, ""},
        {"short_before_the_last_byte", "retval=all_but_one", effect::short_count, ""},
        {"nothing_written", "retval=0", effect::stream_fails, "Input/output error"},
        {"enospc", "error=ENOSPC", effect::stream_fails, "No space left on device"},
        {"epipe", "error=EPIPE", effect::stream_fails, "Broken pipe"},
        {"eio", "error=EIO", effect::stream_fails, "Input/output error"},
        {"efbig", "error=EFBIG", effect::stream_fails, "File too large"},
    };
    const std::pair<which, const char *> positions[] = {
        {which::first, "the_first"}, {which::middle, "a_middle"}, {which::late, "a_late"}, {which::last, "the_last"}};
    std::vector<inject_case> cases;
    for (const std::string stream : {"log", "stdout"}) {
        for (const result &r : results) {
            for (const auto &[at, position] : positions)
                cases.push_back({stream + "_" + r.name + "_at_" + position, "write", stream, at, r.fault, r.then, r.reason});
        }
        cases.push_back({stream + "_eintr_at_every_other", "write", stream, which::every_other, "error=EINTR", effect::none, ""});
        cases.push_back({stream + "_eagain_at_every_other", "write", stream, which::every_other, "error=EAGAIN", effect::none, ""});
    }
    cases.push_back({"enospc_at_every_write_of_both", "write", "log", which::first, "error=ENOSPC", effect::both_fail,
                     "No space left on device"});
    cases.push_back({"epipe_at_every_write_of_both", "write", "log", which::first, "error=EPIPE", effect::both_fail,
                     "Broken pipe"});
    // A write that would block is waited on: a wait interrupted is waited
    // on again; a wait that fails fails the stream, with its own reason.
    for (const std::string stream : {"log", "stdout"}) {
        cases.push_back({stream + "_wait_interrupted", "write", stream, which::middle, "error=EAGAIN", effect::none, "",
                         "poll", "error=EINTR"});
        cases.push_back({stream + "_wait_fails", "write", stream, which::middle, "error=EAGAIN", effect::stream_fails,
                         "Cannot allocate memory", "poll", "error=ENOMEM"});
    }

    return cases;
}

INSTANTIATE_TEST_SUITE_P(Write, InjectedFault, testing::ValuesIn(write_cases()), case_name);

INSTANTIATE_TEST_SUITE_P(
    Close, InjectedFault,
    testing::Values(
        inject_case{"log_eio", "close", "log", which::first, "error=EIO", effect::close_fails, "Input/output error"},
        inject_case{"log_enospc", "close", "log", which::first, "error=ENOSPC", effect::close_fails, "No space left on device"},
        inject_case{"stdout_eio", "close", "stdout", which::first, "error=EIO", effect::close_fails, "Input/output error"},
        inject_case{"stdout_enospc", "close", "stdout", which::first, "error=ENOSPC", effect::close_fails,
                    "No space left on device"},
        // After EINTR the descriptor is gone, and the data with it reached
        // the file: no failure.
        inject_case{"log_eintr", "close", "log", which::first, "error=EINTR", effect::none, ""},
        inject_case{"stdout_eintr", "close", "stdout", which::first, "error=EINTR", effect::none, ""}),
    case_name);

// The log is missing, so that its last open is the one that makes it: an
// open that fails leaves no file behind.
INSTANTIATE_TEST_SUITE_P(
    Open, InjectedFault,
    testing::Values(
        inject_case{"eacces", "openat", "log", which::last, "error=EACCES", effect::open_fails, "Permission denied"},
        inject_case{"enoent", "openat", "log", which::last, "error=ENOENT", effect::open_fails, "No such file or directory"},
        inject_case{"emfile", "openat", "log", which::last, "error=EMFILE", effect::open_fails, "Too many open files"},
        inject_case{"eacces_of_the_first_look", "openat", "log", which::first, "error=EACCES", effect::open_fails,
                    "Permission denied"},
        inject_case{"eintr_once_is_retried", "openat", "log", which::first, "error=EINTR", effect::none, ""},
        inject_case{"eintr_of_the_making_is_retried", "openat", "log", which::last, "error=EINTR", effect::none, ""},
        // The log is truncated only once it is known to be its own: a
        // truncation that fails is an open that fails, with its reason,
        // whatever closing the log again does.
        inject_case{"truncation_eio", "ftruncate", "log", which::first, "error=EIO", effect::open_fails, "Input/output error"},
        inject_case{"truncation_eperm", "ftruncate", "log", which::first, "error=EPERM", effect::open_fails,
                    "Operation not permitted"},
        inject_case{"truncation_and_its_close_fail", "ftruncate", "log", which::first, "error=EIO", effect::open_fails,
                    "Input/output error", "close", "error=ENOSPC"}),
    case_name);

// A stream that failed is reported once, and not touched again: no more
// writes, and no close that could fail and report it a second time.
TEST(InjectedFault, AFailedStreamIsNotWrittenOrClosedAgain)
{
    NEED_STRACE();
    const std::vector<traced_call> clean = run_traced({}).calls();
    for (const std::string stream : {"log", "stdout"}) {
        const std::vector<traced_call> writes = stream_calls(clean, "write", stream);
        ASSERT_GE(writes.size(), 3U);
        const traced_call &failing = writes[writes.size() / 2];
        const traced_run run = run_traced({"write:error=ENOSPC:when=" + std::to_string(failing.ordinal)});
        const std::vector<traced_call> calls = run.calls();
        const std::string descriptor = first_argument(failing);
        bool failed = false;
        for (const traced_call &call : calls) {
            if (call.name == "write" && call.ordinal == failing.ordinal) {
                failed = true;
                continue;
            }
            if (failed && (call.name == "write" || call.name == "close") && first_argument(call) == descriptor)
                ADD_FAILURE() << stream << ": " << call.name << " after its write failed";
        }
        EXPECT_TRUE(failed) << stream << ": the write was not made";
        EXPECT_EQ(run.status, seen_status(IO_FAILED)) << stream;
        EXPECT_EQ(run.errors(), message_for(stream, run.log_path(), "No space left on device")) << stream;
    }
}

// Each block goes to the log and then to standard output, the same bytes
// to both: in the trace, every write to standard output follows one of the
// same size to the log.
TEST(InjectedFault, EachBlockGoesToTheLogFirst)
{
    NEED_STRACE();
    const traced_run run = run_traced({});
    const std::vector<traced_call> calls = run.calls();
    const std::vector<traced_call> log = stream_calls(calls, "write", "log");
    std::vector<traced_call> writes;
    for (const traced_call &call : calls) {
        if (call.name == "write")
            writes.push_back(call);
    }
    ASSERT_GE(log.size(), 3U);
    ASSERT_EQ(writes.size(), 2 * log.size()) << "only the two streams are written";
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        EXPECT_EQ(first_argument(writes[i]), first_argument(log.front())) << "write " << i << " is not to the log";
        EXPECT_EQ(first_argument(writes[i + 1]), "1") << "write " << i + 1 << " is not to standard output";
        EXPECT_EQ(writes[i].result, writes[i + 1].result) << "write " << i;
    }
    EXPECT_EQ(first_difference(run.log(), FILTERED), "");
}

// A log made by another between diagfilter's open, which found none, and
// its own making of it (which then finds it there): opened as it stands,
// truncated, and written whole.
TEST(InjectedFault, ALogMadeByAnotherInBetweenIsOpened)
{
    NEED_STRACE();
    const std::vector<traced_call> clean = run_traced({}).calls();
    const std::vector<traced_call> opens = stream_calls(clean, "openat", "log");
    ASSERT_EQ(opens.size(), 2U) << "a missing log is looked for, then made";
    // The log is there, but the first open is told it is not.
    const traced_run run = run_traced({"openat:error=ENOENT:when=" + std::to_string(opens.front().ordinal)}, {},
                                      "made by another\n");
    EXPECT_EQ(run.status, seen_status(ERROR_SEEN)) << run.errors();
    EXPECT_EQ(run.errors(), "");
    EXPECT_EQ(first_difference(run.log(), FILTERED), "");
    EXPECT_EQ(first_difference(run.output(), FILTERED), "");
}

// A read of the command's pipe that fails: what came before it is kept in
// both copies, the failure is named with the command, and the status is
// -4 (the command itself succeeded). At the pipe's first read, of a
// command that writes nothing, and at the read after the last line, once
// the command has written everything it will, and of one that closed its
// output and runs on. A signal that lands as the read fails, and whose
// passing on to a command that runs on fails, leaves the read's reason.
TEST(InjectedFault, AFailedReadOfTheCommandsOutputIsReported)
{
    NEED_STRACE();
    const struct {
        std::vector<std::string> command;
        std::string copied;
        bool runs_on;  // still running at the pipe's end, so that a signal is passed on
    } cases[] = {{{"/bin/true"}, "", false},
                 {{"/bin/echo", "a.c : warning EDC0999: kept"}, "a.c : warning EDC0999: kept\n", false},
                 {{"/bin/sh", "-c", "echo kept; exec >&- 2>&-; sleep 0.3"}, "kept\n", true}};
    for (const auto &c : cases) {
        const std::vector<traced_call> clean = run_traced({}, c.command).calls();
        std::string pipe_end;
        const traced_call *last_read = nullptr;
        for (const traced_call &call : clean) {
            if (call.name == "pipe2" && pipe_end.empty())
                pipe_end = call.arguments.substr(1, call.arguments.find(',') - 1);
            else if (!pipe_end.empty() && call.name == "read" && first_argument(call) == pipe_end)
                last_read = &call;
        }
        ASSERT_NE(last_read, nullptr) << c.command[0] << ": no read of the command's pipe";
        ASSERT_EQ(last_read->result, 0) << c.command[0] << ": the last read finds the end";
        const std::string failed_read = "read:error=EIO:when=" + std::to_string(last_read->ordinal);
        // And with a signal as the read fails, whose passing on fails too:
        // the reason is still the read's.
        std::vector<std::vector<std::string>> faults = {{failed_read}};
        if (c.runs_on)
            faults.push_back({failed_read + ":signal=SIGTERM", "kill:error=ESRCH"});
        for (const std::vector<std::string> &injected : faults) {
            const traced_run run = run_traced(injected, c.command);
            const std::string what = c.command[0] + " with " + injected.back();
            EXPECT_EQ(run.status, seen_status(IO_FAILED)) << what;
            EXPECT_EQ(run.errors(), "Can't read the output of <" + c.command[0] + ">: Input/output error\n") << what;
            EXPECT_EQ(run.output(), c.copied) << what;
            EXPECT_EQ(run.log(), c.copied) << what;
        }
    }
}

// The wait for the command's start, on the pipe that tells whether it ran,
// interrupted before it got its answer: diagfilter waits again, and the
// run ends as it would have, whether the command ran or could not.
TEST(InjectedFault, AnInterruptedWaitForTheCommandsStartIsTakenUpAgain)
{
    NEED_STRACE();
    const struct {
        std::vector<std::string> command;
        int status;
        std::string copied, said;
    } cases[] = {{{"/bin/echo", "ran"}, 0, "ran\n", ""},
                 {{"/no/such/cc"}, 127, "", "Can't run </no/such/cc>: No such file or directory\n"}};
    for (const auto &c : cases) {
        const std::vector<traced_call> clean = run_traced({}, c.command).calls();
        int pipes = 0;
        std::string report_end;
        const traced_call *wait = nullptr;
        for (const traced_call &call : clean) {
            if (call.name == "pipe2" && ++pipes == 2)
                report_end = call.arguments.substr(1, call.arguments.find(',') - 1);
            else if (wait == nullptr && !report_end.empty() && call.name == "read" && first_argument(call) == report_end)
                wait = &call;
        }
        ASSERT_NE(wait, nullptr) << c.command[0] << ": no wait for the start";
        const traced_run run = run_traced({"read:error=EINTR:when=" + std::to_string(wait->ordinal)}, c.command);
        const std::vector<traced_call> calls = run.calls();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const traced_call &call) {
            return call.name == "read" && call.ordinal == wait->ordinal && call.result < 0;
        })) << c.command[0] << ": the wait was not interrupted";
        EXPECT_EQ(run.status, c.status) << c.command[0];
        EXPECT_EQ(run.errors(), c.said) << c.command[0];
        EXPECT_EQ(run.output(), c.copied) << c.command[0];
        EXPECT_EQ(run.log(), c.copied) << c.command[0];
    }
}

}  // namespace
