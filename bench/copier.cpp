// copier: the floor that an exact filter is measured against. It copies
// standard input to standard output a block at a time, each block written
// whole as read, nothing looked at, with the same block size as
// diagfilter's reads and its pipes grown as diagfilter grows them (256 KiB,
// once 1 MiB has gone through). What diagfilter costs beyond it is what
// filtering costs. With --work it also looks at each block as
// overlap_copier --work does, to set one thread against two.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t BLOCK = std::size_t{128} * 1024;
constexpr int LARGE_PIPE = 256 * 1024;
constexpr long long LARGE_STREAM = 1024LL * 1024;

alignas(4096) char block[BLOCK];
volatile std::size_t lines_seen;  // so that the work is not left out

void grow(int descriptor)
{
#ifdef F_SETPIPE_SZ
    const int size = fcntl(descriptor, F_GETPIPE_SZ);
    if (size >= 0 && size < LARGE_PIPE)
        fcntl(descriptor, F_SETPIPE_SZ, LARGE_PIPE);
#else
    static_cast<void>(descriptor);
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    const bool work = argc > 1 && std::strcmp(argv[1], "--work") == 0;
    long long copied = 0;
    for (;;) {
        const ssize_t got = read(0, block, BLOCK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::perror("copier: read");
            return 1;
        }
        if (got == 0)
            return 0;
        if (copied < LARGE_STREAM && (copied += got) >= LARGE_STREAM) {
            grow(0);
            grow(1);
        }
        if (work) {
            const char *line = block;
            const char *const end = block + got;
            while ((line = static_cast<const char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) != nullptr) {
                ++line;
                lines_seen = lines_seen + 1;
            }
        }
        for (ssize_t at = 0; at < got;) {
            const ssize_t put = write(1, block + at, static_cast<std::size_t>(got - at));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                std::perror("copier: write");
                return 1;
            }
            at += put;
        }
    }
}
