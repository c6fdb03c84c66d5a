// Windows commands: CreateProcessW with a command line that the child's C
// runtime splits back into exactly the arguments given, both output
// streams on one pipe, read through the runtime in text mode. A batch
// file runs through cmd.exe, whose own reading of its line the arguments
// are quoted for, or refused where no quoting can hold them.
#include "process.h"

#include "descriptors.h"
#include "utf16.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The longest command line that Windows takes, with its closing null:
// CreateProcess refuses a longer one, with a reason that does not tell it.
constexpr std::size_t COMMAND_LINE_MAX = 32767;
// cmd.exe takes no longer line than this.
constexpr std::size_t CMD_LINE_MAX = 8191 + 1;
// The longest extension of PATHEXT that is tried.
constexpr std::size_t EXTENSION_MAX = 32;
// What PATHEXT is taken to be where it is not set.
constexpr const wchar_t *DEFAULT_EXTENSIONS = L".COM;.EXE;.BAT;.CMD";

wchar_t command_line[COMMAND_LINE_MAX];
wchar_t path_list[COMMAND_LINE_MAX];
wchar_t extensions[COMMAND_LINE_MAX];
wchar_t argument[COMMAND_LINE_MAX];  // the one being added, in UTF-16
// A directory of PATH, the name and an extension.
wchar_t program_path[2 * COMMAND_LINE_MAX + EXTENSION_MAX];
wchar_t cmd_path[MAX_PATH + 16];

// The command line being made, in `command_line`, up to `room` units with
// its null.
struct line_being_made {
    std::size_t length;
    std::size_t room;
};

bool append(line_being_made &line, const wchar_t *units, std::size_t count)
{
    if (count >= line.room - line.length)
        return false;
    std::wmemcpy(command_line + line.length, units, count);
    line.length += count;
    command_line[line.length] = L'\0';
    return true;
}

bool append_repeated(line_being_made &line, wchar_t unit, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!append(line, &unit, 1))
            return false;
    }
    return true;
}

// `text`, UTF-8, in UTF-16 in `argument`; false where it does not fit on
// any command line.
bool in_utf16(const char *text, std::size_t &count)
{
    count = utf16_from_utf8(text, std::strlen(text), argument, COMMAND_LINE_MAX);
    return count != NOT_CONVERTED;
}

// An argument as the runtime splits a command line: spaces and tabs
// separate, quotes group, and backslashes are themselves but before a
// quote, where 2n of them and a quote are n and a quote that groups, 2n+1
// of them and a quote are n and a quote.
bool append_quoted(line_being_made &line, const wchar_t *units, std::size_t count)
{
    if (count > 0 && std::wcspbrk(units, L" \t\n\v\"") == nullptr)
        return append(line, units, count);
    if (!append(line, L"\"", 1))
        return false;
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (units[i] == L'\\') {
            ++backslashes;
            continue;
        }
        if (!append_repeated(line, L'\\', units[i] == L'"' ? 2 * backslashes + 1 : backslashes)
            || !append(line, units + i, 1))
            return false;
        backslashes = 0;
    }
    return append_repeated(line, L'\\', 2 * backslashes) && append(line, L"\"", 1);
}

// The program's own name is split apart from the rest, up to a space
// outside quotes, with no backslash taken apart: quoted whole where it
// holds a space. A name cannot hold a quote.
bool append_program_name(line_being_made &line, const wchar_t *units, std::size_t count)
{
    if (count > 0 && std::wcspbrk(units, L" \t") == nullptr)
        return append(line, units, count);
    return append(line, L"\"", 1) && append(line, units, count) && append(line, L"\"", 1);
}

// What cmd.exe reads as its own inside quotes too: a quote ends them, a
// percent sign names a variable, a line end ends the command.
bool cmd_would_read(const wchar_t *units)
{
    return std::wcspbrk(units, L"\"%\r\n") != nullptr;
}

// Characters that cmd.exe and a batch file's parameters take as they are,
// unquoted: anything else is quoted (spaces, tabs, the separators , ; =,
// the operators & | < > ( ) ^, every other character).
bool plain_for_cmd(wchar_t unit)
{
    return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z') || (unit >= L'0' && unit <= L'9')
           || (unit != L'\0' && std::wcschr(L"#$*+-./:?@\\_", unit) != nullptr);
}

// An argument of a batch file, which cmd.exe reads first, and which the
// batch file then hands on, as a rule with %*, to a program whose runtime
// splits it: quoted where it holds anything cmd.exe would read as its
// own, with the backslashes before the closing quote doubled for that
// runtime. It holds no quote.
bool append_for_cmd(line_being_made &line, const wchar_t *units, std::size_t count)
{
    bool plain = count > 0;
    for (std::size_t i = 0; i < count && plain; ++i)
        plain = plain_for_cmd(units[i]);
    if (plain)
        return append(line, units, count);
    std::size_t backslashes = 0;
    while (backslashes < count && units[count - 1 - backslashes] == L'\\')
        ++backslashes;
    return append(line, L"\"", 1) && append(line, units, count) && append_repeated(line, L'\\', backslashes)
           && append(line, L"\"", 1);
}

bool holds_directory(const wchar_t *name)
{
    return std::wcspbrk(name, L"/\\:") != nullptr;
}

const wchar_t *last_part(const wchar_t *name)
{
    const wchar_t *last = name;
    for (const wchar_t *c = name; *c != L'\0'; ++c) {
        if (*c == L'/' || *c == L'\\' || *c == L':')
            last = c + 1;
    }
    return last;
}

bool is_file(const wchar_t *path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether `path` names a batch file, which cmd.exe runs.
bool is_batch_file(const wchar_t *path)
{
    const wchar_t *const extension = std::wcsrchr(last_part(path), L'.');
    return extension != nullptr && (_wcsicmp(extension, L".bat") == 0 || _wcsicmp(extension, L".cmd") == 0);
}

// The extensions of PATHEXT, in `extensions`, each ending at a ';' or the
// null; the default where it is not set, or sets none.
void read_extensions()
{
    const DWORD size = GetEnvironmentVariableW(L"PATHEXT", extensions, COMMAND_LINE_MAX);
    if (size == 0 || size >= COMMAND_LINE_MAX || std::wcschr(extensions, L'.') == nullptr)
        std::wcscpy(extensions, DEFAULT_EXTENSIONS);
}

// Puts `head`, `name` and then `extension` in program_path; true where
// that names a file.
bool try_path(const wchar_t *head, std::size_t head_size, const wchar_t *name, const wchar_t *extension,
              std::size_t extension_size)
{
    const std::size_t name_size = std::wcslen(name);
    const bool separated = head_size == 0 || head[head_size - 1] == L'\\' || head[head_size - 1] == L'/';
    const std::size_t size = head_size + (separated ? 0 : 1) + name_size + extension_size;
    if (size >= sizeof program_path / sizeof program_path[0])
        return false;
    wchar_t *at = program_path;
    at = std::wmemcpy(at, head, head_size) + head_size;
    if (!separated)
        *at++ = L'\\';
    at = std::wmemcpy(at, name, name_size) + name_size;
    at = std::wmemcpy(at, extension, extension_size) + extension_size;
    *at = L'\0';
    return is_file(program_path);
}

// Tries `head` and `name` with each extension of PATHEXT in turn.
bool try_extensions(const wchar_t *head, std::size_t head_size, const wchar_t *name)
{
    for (const wchar_t *extension = extensions; *extension != L'\0';) {
        const wchar_t *end = std::wcschr(extension, L';');
        const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - extension) : std::wcslen(extension);
        if (size > 1 && size <= EXTENSION_MAX && extension[0] == L'.'
            && try_path(head, head_size, name, extension, size))
            return true;
        extension += size + (end != nullptr ? 1 : 0);
    }
    return false;
}

// Where `name` is, in program_path: as named where it holds a directory,
// else in a directory of PATH; where its last part has no extension, with
// each extension of PATHEXT in turn, in each directory in turn, as cmd.exe
// looks. The current directory is not looked in unless PATH names it: a
// build's own directory is where a planted program would wait.
bool find_program(const wchar_t *name)
{
    if (name[0] == L'\0')
        return false;
    const bool has_extension = std::wcschr(last_part(name), L'.') != nullptr;
    read_extensions();
    if (holds_directory(name)) {
        // Named with its extension, it is taken as named, found or not.
        if (try_path(L"", 0, name, L"", 0) || has_extension)
            return true;
        return try_extensions(L"", 0, name);
    }
    const DWORD path_size = GetEnvironmentVariableW(L"PATH", path_list, COMMAND_LINE_MAX);
    if (path_size == 0 || path_size >= COMMAND_LINE_MAX)
        return false;
    for (const wchar_t *entry = path_list; *entry != L'\0';) {
        const wchar_t *end = std::wcschr(entry, L';');
        std::size_t size = end != nullptr ? static_cast<std::size_t>(end - entry) : std::wcslen(entry);
        const wchar_t *next = entry + size + (end != nullptr ? 1 : 0);
        // An entry may be quoted, as one holding a ';' must be.
        if (size >= 2 && entry[0] == L'"' && entry[size - 1] == L'"') {
            ++entry;
            size -= 2;
        }
        if (size > 0
            && (has_extension ? try_path(entry, size, name, L"", 0) : try_extensions(entry, size, name)))
            return true;
        entry = next;
    }
    return false;
}

// The command line for the program found, after its name as given:
// each argument as its runtime splits them.
int make_program_line(char *arguments[], line_being_made &line)
{
    std::size_t count = 0;
    if (!in_utf16(arguments[0], count) || !append_program_name(line, argument, count))
        return E2BIG;
    for (char *const *next = arguments + 1; *next != nullptr; ++next) {
        if (!in_utf16(*next, count) || !append(line, L" ", 1) || !append_quoted(line, argument, count))
            return E2BIG;
    }
    return 0;
}

// cmd.exe's line for the batch file found: /d runs no AutoRun command, /v:off
// expands no !name!, and /s /c takes away the first quote and the last, so
// that what is between is read as it is: the batch file's path quoted,
// then its arguments.
int make_batch_line(char *arguments[], command_process &command, line_being_made &line)
{
    line = {0, CMD_LINE_MAX};
    if (cmd_would_read(program_path)) {
        command.refused = 0;
        return ARGUMENT_FOR_CMD;
    }
    std::size_t count = 0;
    for (int place = 1; arguments[place] != nullptr; ++place) {
        if (!in_utf16(arguments[place], count))
            return E2BIG;
        if (cmd_would_read(argument)) {
            command.refused = place;
            return ARGUMENT_FOR_CMD;
        }
    }
    const wchar_t *const head = L"cmd.exe /d /v:off /s /c \"\"";
    if (!append(line, head, std::wcslen(head)) || !append(line, program_path, std::wcslen(program_path))
        || !append(line, L"\"", 1))
        return E2BIG;
    for (char *const *next = arguments + 1; *next != nullptr; ++next) {
        if (!in_utf16(*next, count) || !append(line, L" ", 1) || !append_for_cmd(line, argument, count))
            return E2BIG;
    }
    return append(line, L"\"", 1) ? 0 : E2BIG;
}

// cmd.exe in the system's directory, never one that the environment or
// the current directory names.
const wchar_t *system_cmd()
{
    const UINT size = GetSystemDirectoryW(cmd_path, MAX_PATH);
    if (size == 0 || size >= MAX_PATH)
        return nullptr;
    std::wcscpy(cmd_path + size, L"\\cmd.exe");
    return cmd_path;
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
// among them: while it runs, this one lives on, reads what the command
// still writes, and ends as the command does.
BOOL WINAPI outlive_ctrl_c(DWORD)
{
    return TRUE;
}

// Starts `application` with `command_line`, its output streams on a new
// pipe and its input this process's.
int start(const wchar_t *application, command_process &command)
{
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

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION started{};
    SetConsoleCtrlHandler(outlive_ctrl_c, TRUE);
    const BOOL made
        = CreateProcessW(application, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    const DWORD error = GetLastError();
    CloseHandle(write_end);
    if (input != nullptr)
        CloseHandle(input);
    if (made == 0) {
        SetConsoleCtrlHandler(outlive_ctrl_c, FALSE);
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
        SetConsoleCtrlHandler(outlive_ctrl_c, FALSE);
        return EMFILE;
    }
    command.process = reinterpret_cast<std::intptr_t>(started.hProcess);
    command.output = output;
    return 0;
}

}  // namespace

int spawn_command(char *arguments[], command_process &command)
{
    line_being_made line{0, COMMAND_LINE_MAX};
    if (const int error = make_program_line(arguments, line); error != 0)
        return error;
    std::size_t count = 0;
    in_utf16(arguments[0], count);  // it fitted on the line
    if (!find_program(argument))
        return ENOENT;
    if (!is_batch_file(program_path))
        return start(program_path, command);
    // cmd.exe would run, and say it found nothing, with a status of its own.
    const DWORD attributes = GetFileAttributesW(program_path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ENOENT;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EACCES;
    if (const int error = make_batch_line(arguments, command, line); error != 0)
        return error;
    const wchar_t *const cmd = system_cmd();
    return cmd != nullptr ? start(cmd, command) : ENOENT;
}

command_end wait_for_command(const command_process &command)
{
    const auto process = reinterpret_cast<HANDLE>(command.process);  // NOLINT(performance-no-int-to-ptr)
    WaitForSingleObject(process, INFINITE);
    // Once the command has ended, a Ctrl-C ends this process as it would
    // without a command.
    SetConsoleCtrlHandler(outlive_ctrl_c, FALSE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return {false, static_cast<int>(code), false};
}

void end_by_signal(int)
{
}
