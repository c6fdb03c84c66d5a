// A command for the tests of the run form, on every platform: it does
// what its arguments say, one step each, in order.
//
//   out=TEXT    TEXT and a newline to standard output
//   err=TEXT    TEXT and a newline to standard error
//   copy        standard input to standard output, to its end
//   args        each argument after it, as <ARGUMENT> and a newline, to
//               standard output; nothing after it is a step. On Windows
//               the arguments are read in UTF-16 and written in UTF-8.
//   self        the path of its own program file, and a newline, to
//               standard output (Windows)
//   units       each argument after it as its UTF-16 units, <d83d de00>
//               and a newline, to standard output; nothing after it is a
//               step (Windows)
//   input       what its standard input is, as input=KIND and a newline,
//               to standard output: none, file, pipe, character or other
//   processes   how many handles to a process it holds, each value tried
//               in turn, as processes=N and a newline, to standard output
//               (Windows)
//   close-out   closes standard output
//   close-err   closes standard error
//   lines=N     N lines of 79 letters to standard output, one write each
//   pipe-size   the size of the pipe on its standard output, as
//               pipe=BYTES and a newline, to it (Linux; else pipe=unknown)
//   sleep=MS    waits MS milliseconds
//   raise=N     raises signal N (POSIX)
//   exit=N      ends with status N
//   on-ctrl-c=N from then on, a Ctrl-C writes "interrupted" and a newline
//               to standard output and ends it with status N (Windows)
//
// It ends with 0 after its last step. Each write is made at once,
// unbuffered, as a compiler's standard error is.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define write _write
#define close _close
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void put(int descriptor, const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto written = write(descriptor, data, static_cast<unsigned>(left));
        if (written <= 0)
            return;  // a stream that fails is the test's to see
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

bool starts(const char *text, const char *prefix, const char *&rest)
{
    const std::size_t size = std::strlen(prefix);
    if (std::strncmp(text, prefix, size) != 0)
        return false;
    rest = text + size;
    return true;
}

// What standard input is, as the system has it: on Windows the handle
// the command was started with, not what its C runtime made of it.
const char *input_kind()
{
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return "none";
    switch (GetFileType(input)) {
    case FILE_TYPE_DISK:
        return "file";
    case FILE_TYPE_PIPE:
        return "pipe";
    case FILE_TYPE_CHAR:
        return "character";
    default:
        return "other";
    }
#else
    struct stat status {};
    if (fstat(0, &status) != 0)
        return "none";
    if (S_ISREG(status.st_mode))
        return "file";
    if (S_ISFIFO(status.st_mode))
        return "pipe";
    if (S_ISCHR(status.st_mode))
        return "character";
    return "other";
#endif
}

#ifdef _WIN32
int process_handles()
{
    int count = 0;
    for (std::uintptr_t value = 4; value < (std::uintptr_t{1} << 17); value += 4) {
        if (GetProcessId(reinterpret_cast<HANDLE>(value)) != 0)  // NOLINT(performance-no-int-to-ptr)
            ++count;
    }
    return count;
}

int ctrl_c_status = 0;

BOOL WINAPI on_ctrl_c(DWORD event)
{
    if (event != CTRL_C_EVENT)
        return FALSE;
    put(1, "interrupted\n");
    ExitProcess(static_cast<UINT>(ctrl_c_status));
}
#endif

#ifdef _WIN32
wchar_t **wide_arguments = nullptr;

std::string units_of(const wchar_t *argument)
{
    std::string text;
    char unit[8];
    for (const wchar_t *c = argument; *c != L'\0'; ++c) {
        std::snprintf(unit, sizeof unit, "%s%04x", text.empty() ? "" : " ", static_cast<unsigned>(*c));
        text += unit;
    }
    return text;
}
#endif

int run_steps(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *value = nullptr;
        if (starts(argv[i], "out=", value)) {
            put(1, std::string(value) + "\n");
        } else if (starts(argv[i], "err=", value)) {
            put(2, std::string(value) + "\n");
        } else if (std::strcmp(argv[i], "copy") == 0) {
            char buffer[65536];
            for (;;) {
#ifdef _WIN32
                const int got = _read(0, buffer, sizeof buffer);
#else
                const ssize_t got = read(0, buffer, sizeof buffer);
#endif
                if (got <= 0)
                    break;
                put(1, std::string(buffer, static_cast<std::size_t>(got)));
            }
        } else if (std::strcmp(argv[i], "args") == 0) {
            for (++i; i < argc; ++i)
                put(1, "<" + std::string(argv[i]) + ">\n");
#ifdef _WIN32
        } else if (std::strcmp(argv[i], "self") == 0) {
            wchar_t path[MAX_PATH];
            const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
            char text[4 * MAX_PATH];
            const int length = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(size), text, sizeof text,
                                                   nullptr, nullptr);
            put(1, std::string(text, static_cast<std::size_t>(length > 0 ? length : 0)) + "\n");
        } else if (std::strcmp(argv[i], "units") == 0) {
            for (++i; i < argc; ++i)
                put(1, "<" + units_of(wide_arguments[i]) + ">\n");
#endif
        } else if (starts(argv[i], "lines=", value)) {
            const std::string line = std::string(79, 'z') + "\n";
            for (long n = std::atol(value); n > 0; --n)
                put(1, line);
        } else if (std::strcmp(argv[i], "input") == 0) {
            put(1, std::string("input=") + input_kind() + "\n");
        } else if (std::strcmp(argv[i], "close-out") == 0) {
            close(1);
        } else if (std::strcmp(argv[i], "close-err") == 0) {
            close(2);
        } else if (std::strcmp(argv[i], "pipe-size") == 0) {
#ifdef F_GETPIPE_SZ
            put(1, "pipe=" + std::to_string(fcntl(1, F_GETPIPE_SZ)) + "\n");
#else
            put(1, "pipe=unknown\n");
#endif
        } else if (starts(argv[i], "sleep=", value)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value)));
        } else if (starts(argv[i], "raise=", value)) {
            std::raise(std::atoi(value));
#ifdef _WIN32
        } else if (std::strcmp(argv[i], "processes") == 0) {
            put(1, "processes=" + std::to_string(process_handles()) + "\n");
        } else if (starts(argv[i], "on-ctrl-c=", value)) {
            ctrl_c_status = std::atoi(value);
            SetConsoleCtrlHandler(on_ctrl_c, TRUE);
#endif
        } else if (starts(argv[i], "exit=", value)) {
            return std::atoi(value);
        } else {
            put(2, std::string("command_standin: no step ") + argv[i] + "\n");
            return 125;
        }
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
// The arguments in UTF-16, as Windows gives them, turned into UTF-8.
int wmain(int argc, wchar_t **argv)
{
    wide_arguments = argv;
    static std::vector<std::string> texts(static_cast<std::size_t>(argc));
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        texts[i].resize(static_cast<std::size_t>(length > 0 ? length : 1));
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, texts[i].data(), length, nullptr, nullptr);
        arguments.push_back(texts[i].data());
    }
    arguments.push_back(nullptr);
    return run_steps(argc, arguments.data());
}
#else
int main(int argc, char **argv)
{
    return run_steps(argc, argv);
}
#endif
