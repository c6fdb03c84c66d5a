// Windows streams, through the C runtime's descriptors in text mode: CRLF
// is read as LF and LF written as CRLF, on all four streams. Reads block
// until input comes, so there is nothing to wait on separately. Names
// are held in UTF-8 and opened by their UTF-16, so that a name in any
// language is the file it names.
#include "platform.h"
#include "descriptors.h"
#include "files.h"
#include "utf16.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

constexpr std::size_t CALL_SIZE_MAX = INT_MAX;  // the runtime counts in int

// The command line holds at most 32767 units with its closing null, and
// every name and argument comes from it.
constexpr std::size_t COMMAND_LINE_UNITS = 32767;

// The UTF-16 of the one name being opened.
wchar_t wide_name[COMMAND_LINE_UNITS + 1];

// `name` in UTF-16, in wide_name; nullptr with errno set where it is no
// UTF-8 or too long, which no name from the command line is.
const wchar_t *wide(const char *name)
{
    if (utf16_from_utf8(name, std::strlen(name), wide_name, COMMAND_LINE_UNITS + 1) != NOT_CONVERTED)
        return wide_name;
    errno = ENAMETOOLONG;
    return nullptr;
}

int open_wide(const char *name, int flags, int mode = 0)
{
    const wchar_t *const name_in_utf16 = wide(name);
    return name_in_utf16 != nullptr ? _wopen(name_in_utf16, flags, mode) : -1;
}

// Which file on which volume a descriptor's handle is, for files on disk:
// the only ones that the runtime can tell apart.
struct disk_file {
    bool known;
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
};

disk_file disk_file_of(int descriptor)
{
    // The runtime gives the handle as an integer.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));  // NOLINT(performance-no-int-to-ptr)
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK
        || GetFileInformationByHandle(handle, &information) == 0)
        return {false, 0, 0, 0};
    return {true, information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

bool same_file(const disk_file &a, const disk_file &b)
{
    return a.known && b.known && a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

}  // namespace

void prepare_streams()
{
    // Inherited descriptors may come in binary mode; the filter's are text.
    _setmode(0, _O_TEXT);
    _setmode(1, _O_TEXT);
    _setmode(2, _O_TEXT);
}

bool stream_is_open(int descriptor)
{
    // -2: the runtime keeps the number for a standard stream that has no handle.
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && handle != -2;
}

bool output_feeds_input()
{
    if (!same_file(disk_file_of(STANDARD_INPUT), disk_file_of(STANDARD_OUTPUT)))
        return false;
    // What is written would be read again, unless the input has nothing
    // left to read.
    const __int64 at = _lseeki64(STANDARD_INPUT, 0, SEEK_CUR);
    return at >= 0 && at < _filelengthi64(STANDARD_INPUT);
}

int open_to_write(const char *name, bool append, bool make)
{
    const int flags = _O_WRONLY | _O_TEXT | _O_NOINHERIT | (append ? _O_APPEND : 0) | (make ? _O_CREAT | _O_EXCL : 0);
    return open_wide(name, flags, _S_IREAD | _S_IWRITE);
}

const char *link_target(const char *, char (&)[LINK_TARGET_SIZE])
{
    // The runtime's opens follow what links there are themselves.
    errno = ENOENT;
    return nullptr;
}

int classify_log(int descriptor, log_relation &relation, bool &sized)
{
    const disk_file log = disk_file_of(descriptor);
    if (same_file(log, disk_file_of(STANDARD_INPUT)))
        relation = log_relation::standard_input;
    else if (same_file(log, disk_file_of(STANDARD_OUTPUT)))
        relation = log_relation::standard_output;
    else if (same_file(log, disk_file_of(STANDARD_ERROR)))
        relation = log_relation::standard_error;
    else
        relation = log_relation::own;
    sized = log.known;  // only a file on disk has a size to truncate
    return 0;
}

int truncate_file(int descriptor)
{
    const errno_t error = _chsize_s(descriptor, 0);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

void remove_made(const char *name)
{
    const int saved_errno = errno;
    if (wide(name) != nullptr)
        _wunlink(wide_name);
    errno = saved_errno;
}

int above_standard_streams(int descriptor)
{
    // _dup() takes the lowest free number, so at most three steps.
    int below[3];
    int count = 0;
    while (descriptor >= 0 && descriptor <= 2) {
        below[count++] = descriptor;
        descriptor = _dup(descriptor);
    }
    // What it duplicates is open, so only a full table fails it, which
    // Wine's runtime reports as EBADF.
    const int saved_errno = descriptor < 0 && count > 0 ? EMFILE : errno;
    for (int i = 0; i < count; ++i)
        _close(below[i]);
    errno = saved_errno;
    return descriptor;
}

int open_input_file(const char *name)
{
    return open_wide(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int empty_file(int descriptor)
{
    // Only a file on disk has anything to truncate.
    return disk_file_of(descriptor).known ? truncate_file(descriptor) : 0;
}

bool names_file(const char *name, int descriptor)
{
    const int named = open_wide(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (named < 0)
        return false;
    const bool same = same_file(disk_file_of(named), disk_file_of(descriptor));
    _close(named);
    return same;
}

long read_stream(int descriptor, char *buffer, std::size_t size)
{
    return _read(descriptor, buffer, static_cast<unsigned>(std::min(size, CALL_SIZE_MAX)));
}

int write_all(int descriptor, const char *data, std::size_t size)
{
    while (size > 0) {
        const unsigned part = static_cast<unsigned>(std::min(size, CALL_SIZE_MAX));
        const int written = _write(descriptor, data, part);  // counts the bytes given, not the CRs added
        if (written <= 0)
            return -1;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

namespace {

// A console takes text in parts of this many bytes, each cut where a
// character begins.
constexpr std::size_t CONSOLE_PART = 1024;

// Writes `data` to the console `console`, a part at a time, each cut
// where a character begins: a part in UTF-8 as its characters, each LF as
// CRLF as text mode writes it; a part that is no UTF-8 as its bytes.
int write_to_console(int descriptor, HANDLE console, const char *data, std::size_t size)
{
    static wchar_t units[CONSOLE_PART + 1];
    static wchar_t line[2 * CONSOLE_PART];
    while (size > 0) {
        std::size_t part = std::min(size, CONSOLE_PART);
        // A character takes at most four bytes: three to step back over.
        for (int back = 0; back < 3 && part < size && (static_cast<unsigned char>(data[part]) & 0xC0) == 0x80; ++back)
            --part;
        const std::size_t count = utf16_from_utf8(data, part, units, sizeof units / sizeof units[0]);
        if (count == NOT_CONVERTED) {
            if (write_all(descriptor, data, part) < 0)
                return -1;
        } else {
            std::size_t length = 0;
            for (std::size_t i = 0; i < count; ++i) {
                if (units[i] == L'\n')
                    line[length++] = L'\r';
                line[length++] = units[i];
            }
            for (std::size_t written = 0; written < length;) {
                DWORD done = 0;
                if (WriteConsoleW(console, line + written, static_cast<DWORD>(length - written), &done, nullptr) == 0
                    || done == 0)
                    return 0;  // a console that takes no more: nothing is left to say it on
                written += done;
            }
        }
        data += part;
        size -= part;
    }
    return 0;
}

}  // namespace

int write_text(int descriptor, const char *data, std::size_t size)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));  // NOLINT(performance-no-int-to-ptr)
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0)
        return write_to_console(descriptor, handle, data, size);
    return write_all(descriptor, data, size);
}

bool as_output_bytes(char *text)
{
    const UINT code_page = GetACP();
    if (code_page == CP_UTF8)
        return true;
    static char bytes[3 * COMMAND_LINE_UNITS + 1];
    const std::size_t size = std::strlen(text);
    const std::size_t units = utf16_from_utf8(text, size, wide_name, COMMAND_LINE_UNITS + 1);
    if (units == NOT_CONVERTED)
        return false;
    if (units == 0)
        return true;
    BOOL lacking = FALSE;
    const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide_name, static_cast<int>(units), bytes,
                                           static_cast<int>(sizeof bytes), nullptr, &lacking);
    // No code page that Windows runs on takes more bytes for a character
    // than UTF-8 does.
    if (length <= 0 || lacking != FALSE || static_cast<std::size_t>(length) > size)
        return false;
    std::memcpy(text, bytes, static_cast<std::size_t>(length));
    text[length] = '\0';
    return true;
}

char **utf8_arguments(int argc, wchar_t **argv)
{
    // Each unit takes at most three bytes, and each argument a NUL.
    static char text[4 * (COMMAND_LINE_UNITS + 1)];
    static char *arguments[COMMAND_LINE_UNITS + 1];
    if (argc < 0 || static_cast<std::size_t>(argc) > COMMAND_LINE_UNITS)
        return nullptr;
    std::size_t used = 0;
    for (int i = 0; i < argc; ++i) {
        const std::size_t size = utf8_from_utf16(argv[i], std::wcslen(argv[i]), text + used, sizeof text - used);
        if (size == NOT_CONVERTED)
            return nullptr;
        arguments[i] = text + used;
        used += size + 1;
    }
    arguments[argc] = nullptr;
    return arguments;
}

int close_file(int descriptor)
{
    return _close(descriptor);
}

void grow_pipe(int)
{
    // A pipe's size here is set when it is made, and only as a hint.
}
