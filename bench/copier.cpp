// copier: the floor that an exact filter is measured against. It copies
// standard input to standard output a block at a time, each block written
// whole as read, nothing looked at, with the same block size as
// diagfilter's reads and its pipes grown as diagfilter grows them
// (copier.h). What diagfilter costs beyond it is what filtering costs.
// With --work it also looks at each block as overlap_copier --work does,
// to set one thread against two.
#include "copier.h"

namespace {

alignas(4096) char block[BLOCK];

}  // namespace

int main(int argc, char **argv)
{
    const bool work = asks_for_work(argc, argv);
    long long copied = 0;
    for (ssize_t got; (got = read_block("copier", block)) > 0;) {
        grow_pipes_past_a_mib(copied, got);
        if (work)
            look_at(block, static_cast<std::size_t>(got));
        write_whole("copier", block, static_cast<std::size_t>(got));
    }
    return 0;
}
