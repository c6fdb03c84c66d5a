// POSIX streams.
#include "platform.h"

#include "descriptors.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits until `descriptor` is ready for `events`. A non-blocking stream
// that has nothing to give or no room yet is waited on, not spun on.
int wait_for(int descriptor, short events)
{
    pollfd watched{descriptor, events, 0};
    while (poll(&watched, 1, -1) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

void close_keeping_errno(int descriptor)
{
    const int saved_errno = errno;
    if (descriptor >= 0)
        close(descriptor);
    errno = saved_errno;
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether standard stream `descriptor` is the file `log` is, a regular
// file, or with `pipes` also the same pipe.
bool stream_is(int descriptor, const struct stat &log, bool pipes)
{
    struct stat stream {};
    return fstat(descriptor, &stream) == 0 && same_file(log, stream)
           && (S_ISREG(log.st_mode) || (pipes && S_ISFIFO(log.st_mode)));
}

int open_retrying(const char *name, int flags)
{
    int descriptor;
    do {
        descriptor = open(name, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// As many links as the kernel follows in one name.
constexpr int MOST_LINKS = 40;

// The files that dangling links name, one after another: each is read
// from the link the one before it names.
char link_targets[2][PATH_MAX];

// The name that the dangling link `name` points to, read as the kernel
// reads it: relative to the link's own directory. Null with errno set
// where it cannot be read or is too long.
const char *target_of(const char *name, char (&target)[PATH_MAX])
{
    char link[PATH_MAX];
    const ssize_t size = readlink(name, link, sizeof link);
    if (size < 0)
        return nullptr;
    const char *slash = std::strrchr(name, '/');
    const std::size_t directory = link[0] != '/' && slash != nullptr ? static_cast<std::size_t>(slash - name + 1) : 0;
    if (static_cast<std::size_t>(size) >= sizeof link || directory + static_cast<std::size_t>(size) >= sizeof target) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memmove(target, name, directory);  // `name` may be the other buffer, never this one
    std::memcpy(target + directory, link, static_cast<std::size_t>(size));
    target[directory + static_cast<std::size_t>(size)] = '\0';
    return target;
}

// Opens `name` without truncating it: the file may be one that must not
// be. It is made here only where it is missing, exclusively, so that
// `made` names exactly the file to remove where the log cannot be used;
// null where this call made none. A dangling link is followed to the file
// it names, which is made there, as a shell's ">" makes it.
int open_or_make(const char *name, int flags, const char *&made)
{
    made = nullptr;
    for (int links = 0; links <= MOST_LINKS; ++links) {
        int descriptor = open_retrying(name, flags);
        if (descriptor >= 0 || errno != ENOENT)
            return descriptor;
        descriptor = open_retrying(name, flags | O_CREAT | O_EXCL);
        if (descriptor >= 0) {
            made = name;
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
        // Made by another in between, or a link to a file that is missing,
        // which O_EXCL does not follow.
        descriptor = open_retrying(name, flags);
        if (descriptor >= 0 || errno != ENOENT)
            return descriptor;
        name = target_of(name, link_targets[links % 2]);
        if (name == nullptr)
            return -1;
    }
    errno = ELOOP;
    return -1;
}

void ignore_signal(int) {}

}  // namespace

void prepare_streams()
{
    // Text and binary are the same here. Past a file-size limit a write
    // then fails with EFBIG like a full disk, instead of SIGXFSZ ending the
    // program with the other stream's copy cut short. Caught, not ignored:
    // a command started from here gets the default action back, as a
    // signal that was ignored stays ignored.
    struct sigaction action {};
    if (sigaction(SIGXFSZ, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
        return;
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}

bool stream_is_open(int descriptor)
{
    return fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF;
}

bool output_feeds_input()
{
    struct stat input {};
    struct stat output {};
    if (fstat(STANDARD_INPUT, &input) < 0 || fstat(STANDARD_OUTPUT, &output) < 0 || !same_file(input, output))
        return false;
    if (S_ISFIFO(input.st_mode))
        return true;  // what is written comes back to be read
    // What is written would be read again wherever it lands, unless the
    // input has nothing left to read.
    const off_t at = lseek(STANDARD_INPUT, 0, SEEK_CUR);
    return S_ISREG(input.st_mode) && at >= 0 && at < input.st_size;
}

int above_standard_streams(int descriptor)
{
    if (descriptor < 0 || descriptor > 2)
        return descriptor;
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (moved < 0 && errno == EINVAL)
        errno = EMFILE;  // 3 is past the limit of descriptors
    close_keeping_errno(descriptor);
    return moved;
}

int open_log_file(const char *name, bool append, log_relation &relation)
{
    relation = log_relation::own;
    const char *made = nullptr;
    // A standard stream that was closed would lend the log its number, and
    // what is written to that stream would land in the log.
    int descriptor = above_standard_streams(open_or_make(name, O_WRONLY | O_CLOEXEC | (append ? O_APPEND : 0), made));
    struct stat log {};
    if (descriptor >= 0 && fstat(descriptor, &log) == 0) {
        // Writing into the input's pipe would feed it too.
        if (stream_is(STANDARD_INPUT, log, true))
            relation = log_relation::standard_input;
        else if (stream_is(STANDARD_OUTPUT, log, false))
            relation = log_relation::standard_output;
        else if (stream_is(STANDARD_ERROR, log, false))
            relation = log_relation::standard_error;
        // A FIFO or a device has nothing to truncate, and a log added to
        // keeps what it holds.
        if (relation == log_relation::own && (append || !S_ISREG(log.st_mode) || ftruncate(descriptor, 0) == 0))
            return descriptor;
    }
    close_keeping_errno(descriptor);
    if (made != nullptr) {
        const int saved_errno = errno;
        unlink(made);
        errno = saved_errno;
    }
    return -1;
}

int open_input_file(const char *name)
{
    return open_retrying(name, O_RDONLY | O_CLOEXEC);
}

int empty_file(int descriptor)
{
    // A FIFO or a device has nothing to truncate.
    struct stat file {};
    if (fstat(descriptor, &file) < 0)
        return -1;
    return S_ISREG(file.st_mode) ? ftruncate(descriptor, 0) : 0;
}

bool names_file(const char *name, int descriptor)
{
    struct stat named {};
    struct stat open_one {};
    return stat(name, &named) == 0 && fstat(descriptor, &open_one) == 0 && same_file(named, open_one)
           && S_ISREG(named.st_mode);
}

long read_stream(int descriptor, char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(descriptor, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if (!would_block(errno) || wait_for(descriptor, POLLIN) < 0)
            return -1;
    }
}

int write_all(int descriptor, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            errno = EIO;  // a stream that takes nothing would loop forever
            return -1;
        } else if (errno != EINTR && (!would_block(errno) || wait_for(descriptor, POLLOUT) < 0)) {
            return -1;
        }
    }
    return 0;
}

void grow_pipe(int descriptor)
{
#ifdef F_SETPIPE_SZ
    // Asked first, so that nothing but a pipe is ever changed; a pipe made
    // larger by its owner is not made smaller.
    const int saved_errno = errno;
    const int size = fcntl(descriptor, F_GETPIPE_SZ);
    if (size >= 0 && static_cast<std::size_t>(size) < LARGE_PIPE_SIZE)
        fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(LARGE_PIPE_SIZE));
    errno = saved_errno;
#else
    static_cast<void>(descriptor);
#endif
}

int write_text(int descriptor, const char *data, std::size_t size)
{
    return write_all(descriptor, data, size);
}

bool as_output_bytes(char *)
{
    return true;  // the command line's bytes are the compiler's
}

int close_file(int descriptor)
{
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    if (close(descriptor) < 0 && errno != EINTR)
        return -1;
    return 0;
}
