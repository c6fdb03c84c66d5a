// overlap_copier: the copier on two threads, for the question whether a
// second thread would hide diagfilter's scan behind its writes. One thread
// reads each block, and with --work also looks at it (copier.h), while the
// other writes the block before; two blocks, each handed over with a
// semaphore. bench/README.md has what it measured against the copier.
#include "copier.h"

#include <pthread.h>
#include <semaphore.h>

namespace {

alignas(4096) char blocks[2][BLOCK];
ssize_t lengths[2];
sem_t filled[2];
sem_t emptied[2];

void *write_blocks(void *)
{
    for (int which = 0;; which ^= 1) {
        sem_wait(&filled[which]);
        if (lengths[which] == 0)
            return nullptr;
        write_whole("overlap_copier", blocks[which], static_cast<std::size_t>(lengths[which]));
        sem_post(&emptied[which]);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const bool work = asks_for_work(argc, argv);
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
        const ssize_t got = read_block("overlap_copier", blocks[which]);
        grow_pipes_past_a_mib(copied, got);
        if (work)
            look_at(blocks[which], static_cast<std::size_t>(got));
        lengths[which] = got;
        sem_post(&filled[which]);
        if (got == 0)
            break;
    }
    pthread_join(writer, nullptr);
    return 0;
}
