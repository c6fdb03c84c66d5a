// overlap_copier: the copier on two threads, for the question whether a
// second thread would hide diagfilter's scan behind its writes. One thread
// reads each block, and with --work also looks at it (a memchr for each
// line, about what diagfilter's scan costs on the benchmark stream), while
// the other writes the block before; two blocks, each handed over with a
// semaphore. Pipes grow as the copier grows them. bench/README.md has what
// it measured against the copier.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

constexpr std::size_t BLOCK = std::size_t{128} * 1024;
constexpr int LARGE_PIPE = 256 * 1024;
constexpr long long LARGE_STREAM = 1024LL * 1024;

alignas(4096) char blocks[2][BLOCK];
ssize_t lengths[2];
sem_t filled[2];
sem_t emptied[2];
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

void *write_blocks(void *)
{
    for (int which = 0;; which ^= 1) {
        sem_wait(&filled[which]);
        if (lengths[which] == 0)
            return nullptr;
        for (ssize_t at = 0; at < lengths[which];) {
            const ssize_t put = write(1, blocks[which] + at, static_cast<std::size_t>(lengths[which] - at));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                std::perror("overlap_copier: write");
                _exit(1);
            }
            at += put;
        }
        sem_post(&emptied[which]);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const bool work = argc > 1 && std::strcmp(argv[1], "--work") == 0;
    for (int which = 0; which < 2; ++which) {
        sem_init(&filled[which], 0, 0);
        sem_init(&emptied[which], 0, 1);
    }
    pthread_t writer;
    if (pthread_create(&writer, nullptr, write_blocks, nullptr) != 0) {
        std::fputs("overlap_copier: no second thread\n", stderr);
        return 1;
    }
    long long copied = 0;
    for (int which = 0;; which ^= 1) {
        sem_wait(&emptied[which]);
        ssize_t got = read(0, blocks[which], BLOCK);
        while (got < 0 && errno == EINTR)
            got = read(0, blocks[which], BLOCK);
        if (got < 0) {
            std::perror("overlap_copier: read");
            return 1;
        }
        if (copied < LARGE_STREAM && (copied += got) >= LARGE_STREAM) {
            grow(0);
            grow(1);
        }
        if (work) {
            const char *line = blocks[which];
            const char *const end = blocks[which] + got;
            while ((line = static_cast<const char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) != nullptr) {
                ++line;
                lines_seen = lines_seen + 1;
            }
        }
        lengths[which] = got;
        sem_post(&filled[which]);
        if (got == 0)
            break;
    }
    pthread_join(writer, nullptr);
    return 0;
}
