// copier: the floor that an exact filter is measured against. It copies
// standard input to standard output a block at a time, each block written
// whole as read, nothing looked at, with the same block size as
// diagfilter's reads and its pipes grown as diagfilter grows them
// (copier.h). What diagfilter costs beyond it is what filtering costs.
// With --work it also looks at each block as overlap_copier --work does,
// to set one thread against two. With --spin NS it keeps the CPU busy for
// NS nanoseconds a full block before writing it, and looks at nothing: what
// a given cost per block, of any kind, costs the pipeline.
#include "copier.h"

#include <chrono>
#include <cstdlib>

namespace {

alignas(4096) char block[BLOCK];

// NS of --spin, or 0: a whole number, else the usage ends the program.
long spin_asked(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--spin") != 0)
        return 0;
    char *end = nullptr;
    const long ns = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (ns < 0 || end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "usage: copier [--work | --spin NS]\n");
        std::_Exit(2);
    }
    return ns;
}

// Busy, not asleep: diagfilter's own work keeps its CPU busy too.
void spin_for(long ns)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
    while (std::chrono::steady_clock::now() < until) {
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const bool work = asks_for_work(argc, argv);
    const long spin = spin_asked(argc, argv);
    long long copied = 0;
    for (ssize_t got; (got = read_block("copier", block)) > 0;) {
        grow_pipes_past_a_mib(copied, got);
        if (work)
            look_at(block, static_cast<std::size_t>(got));
        if (spin > 0)
            spin_for(spin * got / static_cast<long>(BLOCK));
        write_whole("copier", block, static_cast<std::size_t>(got));
    }
    return 0;
}
