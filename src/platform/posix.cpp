// POSIX streams.
#include "platform.h"

#include "descriptors.h"
#include "files.h"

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

int open_to_write(const char *name, bool append, bool make)
{
    return open_retrying(name, O_WRONLY | O_CLOEXEC | (append ? O_APPEND : 0) | (make ? O_CREAT | O_EXCL : 0));
}

const char *link_target(const char *name, char (&target)[LINK_TARGET_SIZE])
{
    char link[LINK_TARGET_SIZE];
    const ssize_t size = readlink(name, link, sizeof link);
    if (size < 0)
        return nullptr;
    const char *slash = std::strrchr(name, '/');
    const std::size_t directory = link[0] != '/' && slash != nullptr ? static_cast<std::size_t>(slash - name + 1) : 0;
    if (static_cast<std::size_t>(size) >= sizeof link || directory + static_cast<std::size_t>(size) >= sizeof target) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memmove(target, name, directory);  // `name` may be `target`: the link is read already
    std::memcpy(target + directory, link, static_cast<std::size_t>(size));
    target[directory + static_cast<std::size_t>(size)] = '\0';
    return target;
}

int classify_log(int descriptor, log_relation &relation, bool &sized)
{
    struct stat log {};
    if (fstat(descriptor, &log) != 0)
        return -1;
    // Writing into the input's pipe would feed it too.
    if (stream_is(STANDARD_INPUT, log, true))
        relation = log_relation::standard_input;
    else if (stream_is(STANDARD_OUTPUT, log, false))
        relation = log_relation::standard_output;
    else if (stream_is(STANDARD_ERROR, log, false))
        relation = log_relation::standard_error;
    else
        relation = log_relation::own;
    sized = S_ISREG(log.st_mode);
    return 0;
}

int truncate_file(int descriptor)
{
    return ftruncate(descriptor, 0);
}

void remove_made(const char *name)
{
    const int saved_errno = errno;
    unlink(name);
    errno = saved_errno;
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
    return S_ISREG(file.st_mode) ? truncate_file(descriptor) : 0;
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
