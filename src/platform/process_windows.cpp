// Windows commands: CreateProcess with a command line that the child's C
// runtime splits back into exactly the arguments given, both output
// streams on one pipe, read through the runtime in text mode.
#include "process.h"

#include "descriptors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The longest command line and the longest PATH that Windows takes, each
// with its closing null: CreateProcess refuses a longer line, with a
// reason that does not tell it.
constexpr std::size_t COMMAND_LINE_MAX = 32767;
char command_line[COMMAND_LINE_MAX];
char search_path[COMMAND_LINE_MAX];
// The program's name fits in the command line, so this holds it with
// ".exe" added.
char program_path[COMMAND_LINE_MAX + 4];

// Appends `text` at `length`; false when it does not fit.
bool append(std::size_t &length, const char *text, std::size_t size)
{
    if (size >= COMMAND_LINE_MAX - length)
        return false;
    std::memcpy(command_line + length, text, size);
    length += size;
    command_line[length] = '\0';
    return true;
}

bool append_repeated(std::size_t &length, char c, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!append(length, &c, 1))
            return false;
    }
    return true;
}

// An argument as the runtime splits a command line: spaces and tabs
// separate, quotes group, and backslashes are themselves but before a
// quote, where 2n of them and a quote are n and a quote that groups, 2n+1
// of them and a quote are n and a quote.
bool append_quoted(std::size_t &length, const char *argument)
{
    if (argument[0] != '\0' && std::strpbrk(argument, " \t\n\v\"") == nullptr)
        return append(length, argument, std::strlen(argument));
    if (!append(length, "\"", 1))
        return false;
    std::size_t backslashes = 0;
    for (const char *c = argument; *c != '\0'; ++c) {
        if (*c == '\\') {
            ++backslashes;
            continue;
        }
        if (!append_repeated(length, '\\', *c == '"' ? 2 * backslashes + 1 : backslashes) || !append(length, c, 1))
            return false;
        backslashes = 0;
    }
    return append_repeated(length, '\\', 2 * backslashes) && append(length, "\"", 1);
}

// The program's own name is split apart from the rest, up to a space
// outside quotes, with no backslash taken apart: quoted whole where it
// holds a space. A name cannot hold a quote.
bool append_program_name(std::size_t &length, const char *name)
{
    if (name[0] != '\0' && std::strpbrk(name, " \t") == nullptr)
        return append(length, name, std::strlen(name));
    return append(length, "\"", 1) && append(length, name, std::strlen(name)) && append(length, "\"", 1);
}

bool holds_directory(const char *name)
{
    return std::strpbrk(name, "/\\:") != nullptr;
}

bool is_file(const char *path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where `name` is: as named where it holds a directory, else in a
// directory of PATH; with ".exe" added where its last part has no
// extension. The current directory is not searched unless PATH names it.
// `name` is one that fits in the command line.
bool find_program(const char *name)
{
    const char *last = name;
    for (const char *c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':')
            last = c + 1;
    }
    const bool has_extension = std::strchr(last, '.') != nullptr;
    if (name[0] == '\0')
        return false;
    if (holds_directory(name)) {
        std::strcpy(program_path, name);
        if (is_file(program_path) || has_extension)
            return true;
        std::strcat(program_path, ".exe");
        return is_file(program_path);
    }
    const DWORD path_size = GetEnvironmentVariableA("PATH", search_path, sizeof search_path);
    if (path_size == 0 || path_size >= sizeof search_path)
        return false;
    const DWORD found = SearchPathA(search_path, name, has_extension ? nullptr : ".exe", sizeof program_path,
                                    program_path, nullptr);
    return found > 0 && found < sizeof program_path;
}

int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        return ENOEXEC;
    case ERROR_FILENAME_EXCED_RANGE:
        return E2BIG;
    default:
        return EACCES;
    }
}

// Ctrl-C and Ctrl-Break reach every process of the console, the command
// among them: this one waits for the command and ends as it does.
BOOL WINAPI wait_for_the_command(DWORD)
{
    return TRUE;
}

}  // namespace

int spawn_command(char *arguments[], command_process &command)
{
    std::size_t length = 0;
    if (!append_program_name(length, arguments[0]))
        return E2BIG;
    for (char *const *argument = arguments + 1; *argument != nullptr; ++argument) {
        if (!append(length, " ", 1) || !append_quoted(length, *argument))
            return E2BIG;
    }
    if (!find_program(arguments[0]))
        return ENOENT;

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inherited, 0) == 0)
        return errno_of(GetLastError());
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = nullptr;
    const HANDLE own_input = GetStdHandle(STD_INPUT_HANDLE);
    if (own_input != nullptr && own_input != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), own_input, GetCurrentProcess(), &input, 0, TRUE, DUPLICATE_SAME_ACCESS);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION started{};
    SetConsoleCtrlHandler(wait_for_the_command, TRUE);
    const BOOL made = CreateProcessA(program_path, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                     &started);
    const DWORD error = GetLastError();
    CloseHandle(write_end);
    if (input != nullptr)
        CloseHandle(input);
    if (made == 0) {
        CloseHandle(read_end);
        return errno_of(error);
    }
    CloseHandle(started.hThread);
    // Once a descriptor holds the read end, closing it closes the handle.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_TEXT);
    if (descriptor < 0)
        CloseHandle(read_end);
    const int output = above_standard_streams(descriptor);
    if (output < 0) {
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hProcess);
        return EMFILE;
    }
    command = {reinterpret_cast<std::intptr_t>(started.hProcess), output};
    return 0;
}

command_end wait_for_command(const command_process &command)
{
    const auto process = reinterpret_cast<HANDLE>(command.process);  // NOLINT(performance-no-int-to-ptr)
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return {false, static_cast<int>(code)};
}

void end_by_signal(int)
{
}
