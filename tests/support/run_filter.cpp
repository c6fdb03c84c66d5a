#include "run_filter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <chrono>
#include <csignal>
#include <poll.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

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
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    }
} scratch;

#ifdef _WIN32
// The runtime joins the arguments with spaces: quote them so that the
// child's runtime splits them back as they were.
std::string quoted(const std::string &argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}
#endif

// What the program wrote on standard error: an emulator reports a signal
// that ends the program it runs on the same stream, and that line is the
// emulator's own.
std::string program_errors(const std::string &text)
{
#ifdef _WIN32
    return text;
#else
    if (!under_emulator())
        return text;
    const std::string emulator = "qemu: uncaught target signal ";
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, emulator.size(), emulator) != 0)
            kept.append(text, start, end - start);
        start = end;
    }
    return kept;
#endif
}

// Runs the program through `start`, with files in a scratch directory as
// its streams: `input` on standard input; what it wrote and how much of
// its input it read in the result.
template <typename Start>
filter_result through_files(const std::string &input, Start start)
{
    const std::string directory = scratch_directory();
    write_file(directory + "/stdin", input);
    const int in = open_to_read(directory + "/stdin");
    const int out = open_to_write(directory + "/stdout");
    const int err = open_to_write(directory + "/stderr");
    check(in >= 0 && out >= 0 && err >= 0, "cannot make the streams");
    filter_result result;
    result.status = start(in, out, err, result);
    result.input_read = lseek(in, 0, SEEK_CUR);  // the child shared this file offset
    close(in);
    close(out);
    close(err);
    result.output = read_file(directory + "/stdout");
    result.errors = program_errors(read_file(directory + "/stderr"));
    return result;
}

}  // namespace

#ifdef _WIN32

int seen_status(int program_status)
{
    return program_status;  // the caller gets all 32 bits
}

namespace {

// The tests write names and arguments in UTF-8; Windows takes them in
// UTF-16.
std::wstring in_utf16(const std::string &text)
{
    if (text.empty())
        return L"";
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    check(units > 0, "no UTF-8: " + text);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), units);
    return wide;
}

// Runs the program, given `invoked_as` as its name, with the streams.
int run_as(const std::string &invoked_as, const std::vector<std::string> &arguments, int input, int output,
           int errors, const std::string &directory)
{
    std::vector<std::wstring> words{in_utf16(quoted(invoked_as))};
    for (const std::string &argument : arguments)
        words.push_back(in_utf16(quoted(argument)));
    std::vector<const wchar_t *> argv;
    for (const std::wstring &word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    // The child inherits descriptors 0 to 2: lend it these for the call.
    std::fflush(stdout);
    std::fflush(stderr);
    // A stream given as -1 is closed for the call, as a parent that closed it.
    const int saved[3] = {_dup(0), _dup(1), _dup(2)};
    const int streams[3] = {input, output, errors};
    for (int i = 0; i < 3; ++i) {
        if (streams[i] >= 0)
            _dup2(streams[i], i);
        else
            _close(i);
    }
    // The child starts in this process's working directory.
    wchar_t *const saved_directory = directory.empty() ? nullptr : _wgetcwd(nullptr, 0);
    if (saved_directory != nullptr)
        check(_wchdir(in_utf16(directory).c_str()) == 0, "cannot enter " + directory);
    // Under Wine on a loaded machine, starting the program has failed now
    // and then (EINVAL): nothing ran, so it is tried again. A program that
    // ran and returned -1 leaves errno 0.
    const std::wstring program = in_utf16(DIAGFILTER_PROGRAM);
    intptr_t status = -1;
    int spawn_errno = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        errno = 0;
        status = _wspawnv(_P_WAIT, program.c_str(), argv.data());
        spawn_errno = errno;
        if (status != -1 || spawn_errno == 0)
            break;
    }
    if (saved_directory != nullptr) {
        check(_wchdir(saved_directory) == 0, "cannot go back to the tests' directory");
        std::free(saved_directory);
    }
    for (int i = 0; i < 3; ++i) {
        _dup2(saved[i], i);
        _close(saved[i]);
    }
    errno = spawn_errno;
    check(status != -1 || spawn_errno == 0, "cannot start " DIAGFILTER_PROGRAM);
    return static_cast<int>(status);
}

}  // namespace

int run_with_streams(const std::vector<std::string> &arguments, int input, int output, int errors,
                     const std::string &directory)
{
    return run_as(DIAGFILTER_PROGRAM, arguments, input, output, errors, directory);
}

filter_result run_filter_as(const std::string &invoked_as, const std::vector<std::string> &arguments,
                            const std::string &input)
{
    return through_files(input, [&](int in, int out, int err, filter_result &) {
        return run_as(invoked_as, arguments, in, out, err, "");
    });
}

std::string as_argument(const std::string &bytes)
{
    // What the ANSI code page makes of the bytes, which the program makes
    // into those bytes again.
    if (bytes.empty())
        return bytes;
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), units);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), length, nullptr, nullptr);
    return text;
}

#else

int seen_status(int program_status)
{
    return program_status & 0xff;  // what a POSIX shell sees
}

std::string as_argument(const std::string &bytes)
{
    return bytes;
}

// The words that start the program at `program`: its path, after those of
// the emulator that runs it on a cross build.
std::vector<std::string> program_command(const std::string &program = DIAGFILTER_PROGRAM)
{
    std::vector<std::string> words;
#ifdef DIAGFILTER_LAUNCHER
    std::string launcher = DIAGFILTER_LAUNCHER;
    for (std::size_t bar; (bar = launcher.find('|')) != std::string::npos; launcher.erase(0, bar + 1))
        words.push_back(launcher.substr(0, bar));
    words.push_back(launcher);
#endif
    words.push_back(program);
    return words;
}

// Starts `words` with the given streams: fork and exec, so that the child
// can be given what posix_spawn cannot set (a file-size limit).
int start_command(std::vector<std::string> words, int input, int output, int errors, const launch_options &options)
{
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The settings given replace those of the same name.
    std::vector<std::string> settings = options.environment;
    for (char **setting = environ; *setting != nullptr; ++setting) {
        const std::string name = std::string(*setting).substr(0, std::string(*setting).find('=') + 1);
        bool replaced = false;
        for (const std::string &given : options.environment)
            replaced = replaced || given.rfind(name, 0) == 0;
        if (!replaced)
            settings.emplace_back(*setting);
    }
    std::vector<char *> envp;
    for (std::string &setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    // The child reports a failed exec through this pipe, which exec closes.
    int report[2];
    check(pipe2(report, O_CLOEXEC) == 0, "pipe2");
    const pid_t child = fork();
    check(child >= 0, "fork");
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        const int streams[3] = {input, output, errors};
        int moved[3];
        for (int i = 0; i < 3; ++i)  // above 2 first, so that no dup2 below overwrites another's source
            moved[i] = fcntl(streams[i], F_DUPFD, 10);
        for (int i = 0; i < 3; ++i) {
            if (moved[i] >= 0)
                dup2(moved[i], i);
        }
        for (int i = 0; i < 3; ++i) {
            if (moved[i] >= 0)
                close(moved[i]);
        }
        for (const int closed : options.closed)
            close(closed);
        // Nothing else of this process's: a test runner's own descriptors
        // would count against a limit of descriptors, and show in the
        // program's /proc/self/fd.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.open_files_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.open_files_limit), static_cast<rlim_t>(options.open_files_limit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.allow_core) {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_CORE, &unlimited);
        }
        signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGALRM, SIG_DFL);
        for (const int ignored : options.ignored)  // last, so that any of them may be ignored
            signal(ignored, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : options.blocked)
            sigaddset(&blocked, signal);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        if (options.own_group)
            setpgid(0, 0);
        alarm(options.time_limit);  // kept across exec
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int exec_error = 0;
    ssize_t got;
    while ((got = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got > 0) {
        waitpid(child, nullptr, 0);
        errno = exec_error;
        check(false, "cannot start " + words[0]);
    }
    return child;
}

std::string read_for(int descriptor, double seconds, const std::string &until)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && (until.empty() || text.find(until) == std::string::npos)) {
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

bool strace_runs()
{
    return !under_emulator() && std::system("/usr/bin/strace -o /dev/null true > /dev/null 2>&1") == 0;
}

bool under_emulator()
{
#ifdef DIAGFILTER_LAUNCHER
    return true;
#else
    return false;
#endif
}

std::vector<std::string> filter_words(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words = program_command();
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

int start_words(const std::vector<std::string> &words, int input, int output, int errors, const launch_options &options)
{
    return start_command(words, input, output, errors, options);
}

int start_filter(const std::vector<std::string> &arguments, int input, int output, int errors,
                 const launch_options &options)
{
    std::vector<std::string> words = options.wrapper;
    for (const std::string &word : program_command())
        words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return start_command(words, input, output, errors, options);
}

int wait_filter(int process, run_usage *usage)
{
    int status = 0;
    rusage used{};
    while (wait4(process, &status, 0, &used) < 0)
        check(errno == EINTR, "wait4");
    if (usage != nullptr) {
        usage->cpu_seconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
                             + static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
        usage->peak_memory_kib = used.ru_maxrss;
        usage->waits = used.ru_nvcsw;
        usage->core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

int run_with_streams(const std::vector<std::string> &arguments, int input, int output, int errors,
                     const std::string &directory)
{
    launch_options options;
    options.directory = directory;
    const int streams[3] = {input, output, errors};
    for (int i = 0; i < 3; ++i) {
        if (streams[i] < 0)
            options.closed.push_back(i);
    }
    return wait_filter(start_filter(arguments, input, output, errors, options));
}

int run_unprivileged(const std::string &directory, const std::vector<std::string> &arguments, int input, int output,
                     int errors)
{
    // A copy that the other user may run wherever the build tree lies.
    const std::string program = directory + "/diagfilter";
    std::filesystem::copy_file(DIAGFILTER_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
    check(chmod(program.c_str(), 0755) == 0 && chmod(directory.c_str(), 0755) == 0, "chmod " + program);
    std::vector<std::string> words;
    if (geteuid() == 0) {
        const char *const setpriv[] = {"/usr/bin/setpriv", "/bin/setpriv"};
        for (const char *path : setpriv) {
            if (words.empty() && access(path, X_OK) == 0)
                words = {path, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        if (words.empty())
            return 1000;
    }
    for (const std::string &word : program_command(program))
        words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return wait_filter(start_command(words, input, output, errors, {}));
}

scratch_streams::scratch_streams(const std::string &contents) : directory(scratch_directory())
{
    write_file(directory + "/stdin", contents);
    input = open((directory + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
    output = open((directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    errors = open((directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(input >= 0 && output >= 0 && errors >= 0, "cannot make the streams in " + directory);
}

scratch_streams::~scratch_streams()
{
    close(input);
    close(output);
    close(errors);
}

long long scratch_streams::input_read() const
{
    return lseek(input, 0, SEEK_CUR);  // the program shared this file offset
}

std::string scratch_streams::output_text() const
{
    return read_file(directory + "/stdout");
}

std::string scratch_streams::error_text() const
{
    return program_errors(read_file(directory + "/stderr"));
}

std::string scratch_streams::log_text() const
{
    return read_file(log_path());
}

#endif

std::vector<std::string> standin(const std::vector<std::string> &steps)
{
#ifdef _WIN32
    std::vector<std::string> words{DIAGFILTER_STANDIN};
#else
    std::vector<std::string> words = program_command(DIAGFILTER_STANDIN);
#endif
    words.insert(words.end(), steps.begin(), steps.end());
    return words;
}

std::vector<std::string> running(std::vector<std::string> arguments, const std::vector<std::string> &command)
{
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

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

filter_result run_filter(const std::vector<std::string> &arguments, const std::string &input,
                         const std::string &working_directory)
{
    return through_files(input, [&](int in, int out, int err, filter_result &result) {
#ifdef _WIN32
        (void)result;
        return run_with_streams(arguments, in, out, err, working_directory);
#else
        launch_options options;
        options.directory = working_directory;
        run_usage usage;
        const int status = wait_filter(start_filter(arguments, in, out, err, options), &usage);
        result.peak_memory_kib = usage.peak_memory_kib;
        return status;
#endif
    });
}

int open_to_read(const std::string &path)
{
#ifdef _WIN32
    return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

int open_to_write(const std::string &path)
{
#ifdef _WIN32
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
}

std::string scratch_directory()
{
    static std::atomic<unsigned> made{0};
    static const unsigned run = std::random_device{}();
    for (;;) {
        const std::filesystem::path path = std::filesystem::temp_directory_path()
                                           / ("diagfilter-test-" + std::to_string(run) + "-" + std::to_string(made++));
        if (std::filesystem::create_directory(path)) {
            scratch.directories.push_back(path.string());
            return path.string();
        }
    }
}

// Names are UTF-8, as Windows' are held in the program too.
std::string read_file(const std::string &path)
{
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    file << contents;
    check(static_cast<bool>(file), "cannot write " + path);
}

bool file_exists(const std::string &path)
{
    return std::filesystem::exists(std::filesystem::u8path(path));
}
