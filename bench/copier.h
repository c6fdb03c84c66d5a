// What both bare copiers (copier.cpp on one thread, overlap_copier.cpp on
// two) do alike: diagfilter's block size, its pipes grown as it grows them
// (256 KiB, once 1 MiB has gone through), the work of --work, and a read
// and a whole write that fail with a message.
#ifndef DIAGFILTER_BENCH_COPIER_H
#define DIAGFILTER_BENCH_COPIER_H

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

constexpr std::size_t BLOCK = std::size_t{128} * 1024;

// Grows both pipes once `copied`, which counts what went through, passes
// 1 MiB.
inline void grow_pipes_past_a_mib(long long &copied, ssize_t got)
{
    constexpr int LARGE_PIPE = 256 * 1024;
    constexpr long long LARGE_STREAM = 1024LL * 1024;
    if (copied >= LARGE_STREAM || (copied += got) < LARGE_STREAM)
        return;
#ifdef F_SETPIPE_SZ
    for (const int descriptor : {0, 1}) {
        const int size = fcntl(descriptor, F_GETPIPE_SZ);
        if (size >= 0 && size < LARGE_PIPE)
            fcntl(descriptor, F_SETPIPE_SZ, LARGE_PIPE);
    }
#endif
}

// Whether the command line asks for --work.
inline bool asks_for_work(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "--work") == 0;
}

// The work of --work: a memchr for each line of the block, about what
// diagfilter's scan costs on the benchmark stream.
inline void look_at(const char *block, std::size_t size)
{
    static volatile std::size_t lines_seen;  // so that the work is not left out
    const char *line = block;
    const char *const end = block + size;
    while ((line = static_cast<const char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) != nullptr) {
        ++line;
        lines_seen = lines_seen + 1;
    }
}

// A read of up to a block from standard input: its count, 0 at the end; a
// failure ends the program.
inline ssize_t read_block(const char *program, char *block)
{
    for (;;) {
        const ssize_t got = read(0, block, BLOCK);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            std::fprintf(stderr, "%s: read: %s\n", program, std::strerror(errno));
            std::_Exit(1);
        }
    }
}

// Writes all of `size` bytes to standard output; a failure ends the
// program.
inline void write_whole(const char *program, const char *data, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        const ssize_t put = write(1, data + at, size - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            std::fprintf(stderr, "%s: write: %s\n", program, put < 0 ? std::strerror(errno) : "nothing written");
            std::_Exit(1);
        }
        at += static_cast<std::size_t>(put);
    }
}

#endif
