// POSIX streams.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

}  // namespace

void prepare_streams()
{
    // Text and binary are the same here. Past a file-size limit a write
    // then fails with EFBIG like a full disk, instead of SIGXFSZ ending the
    // program with the other stream's copy cut short.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool stream_is_open(int descriptor)
{
    return fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF;
}

int open_log_file(const char *name)
{
    int descriptor;
    do {
        descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 || descriptor > 2)
        return descriptor;
    // A standard stream was closed and the log took its number: what is
    // written to that stream would land in the log. Move the log above
    // them and leave the number closed, so that the stream fails as it must.
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    const int saved_errno = errno;
    close(descriptor);
    errno = saved_errno;
    return moved;
}

long read_standard_input(char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(STANDARD_INPUT, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if (!would_block(errno) || wait_for(STANDARD_INPUT, POLLIN) < 0)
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

int close_file(int descriptor)
{
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    if (close(descriptor) < 0 && errno != EINTR)
        return -1;
    return 0;
}
