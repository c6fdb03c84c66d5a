// The log's open, one policy on every platform: the file is truncated only
// once it is known not to be one that must not be; it is made only where it
// is missing, so that one made for a log that cannot be used is the one to
// remove again.
#include "descriptors.h"
#include "files.h"
#include "platform.h"

#include <cerrno>

namespace {

// As many links as the kernel follows in one name.
constexpr int MOST_LINKS = 40;

// The file that a dangling link names, read from the link before it in
// place, since each is read whole before the next is written.
char link_target_name[LINK_TARGET_SIZE];

// Opens `name` without truncating it. It is made here only where it is
// missing, exclusively, so that `made` names exactly the file to remove
// where the log cannot be used; null where this call made none. A dangling
// link is followed to the file it names, which is made there, as a
// shell's ">" makes it.
int open_or_make(const char *name, bool append, const char *&made)
{
    made = nullptr;
    for (int links = 0; links <= MOST_LINKS; ++links) {
        int descriptor = open_to_write(name, append, false);
        if (descriptor >= 0 || errno != ENOENT)
            return descriptor;
        descriptor = open_to_write(name, append, true);
        if (descriptor >= 0) {
            made = name;
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
        // Made by another in between, or a link to a file that is missing,
        // which an exclusive open does not follow.
        descriptor = open_to_write(name, append, false);
        if (descriptor >= 0 || errno != ENOENT)
            return descriptor;
        name = link_target(name, link_target_name);
        if (name == nullptr)
            return -1;
    }
    errno = ELOOP;
    return -1;
}

}  // namespace

int open_log_file(const char *name, bool append, log_relation &relation)
{
    relation = log_relation::own;
    const char *made = nullptr;
    // A standard stream that was closed would lend the log its number, and
    // what is written to that stream would land in the log.
    const int descriptor = above_standard_streams(open_or_make(name, append, made));
    bool sized = false;
    if (descriptor >= 0 && classify_log(descriptor, relation, sized) == 0) {
        // A log added to keeps what it holds.
        if (relation == log_relation::own && (append || !sized || truncate_file(descriptor) == 0))
            return descriptor;
    }
    if (descriptor >= 0) {
        const int saved_errno = errno;
        close_file(descriptor);
        errno = saved_errno;
    }
    if (made != nullptr)
        remove_made(made);
    return -1;
}
