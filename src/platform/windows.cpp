// Windows streams, through the C runtime's descriptors in text mode: CRLF
// is read as LF and LF written as CRLF, on all four streams. Reads block
// until input comes, so there is nothing to wait on separately.
#include "platform.h"
#include "descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

constexpr std::size_t CALL_SIZE_MAX = INT_MAX;  // the runtime counts in int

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

int open_log_file(const char *name, bool append, log_relation &relation)
{
    relation = log_relation::own;
    // Not truncated yet: the file may be one that must not be. Made here
    // only where it is missing, so that a log that cannot be used is not
    // left behind.
    const int flags = _O_WRONLY | _O_TEXT | _O_NOINHERIT | (append ? _O_APPEND : 0);
    int descriptor = _open(name, flags);
    bool made = false;
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = _open(name, flags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
        made = descriptor >= 0;
        if (descriptor < 0 && errno == EEXIST)  // made by another in between
            descriptor = _open(name, flags);
    }
    // What is written to a closed standard stream must not land in the log.
    descriptor = above_standard_streams(descriptor);
    if (descriptor >= 0) {
        const disk_file log = disk_file_of(descriptor);
        if (same_file(log, disk_file_of(STANDARD_INPUT)))
            relation = log_relation::standard_input;
        else if (same_file(log, disk_file_of(STANDARD_OUTPUT)))
            relation = log_relation::standard_output;
        else if (same_file(log, disk_file_of(STANDARD_ERROR)))
            relation = log_relation::standard_error;
        if (relation == log_relation::own && (append || !log.known || _chsize_s(descriptor, 0) == 0))
            return descriptor;
        const int saved_errno = errno;
        _close(descriptor);
        errno = saved_errno;
    }
    if (made) {
        const int saved_errno = errno;
        _unlink(name);
        errno = saved_errno;
    }
    return -1;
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
    return _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int empty_file(int descriptor)
{
    // Only a file on disk has anything to truncate.
    if (!disk_file_of(descriptor).known)
        return 0;
    const errno_t error = _chsize_s(descriptor, 0);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

bool names_file(const char *name, int descriptor)
{
    const int named = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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

int close_file(int descriptor)
{
    return _close(descriptor);
}

void grow_pipe(int)
{
    // A pipe's size here is set when it is made, and only as a hint.
}
