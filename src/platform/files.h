// What the log's open is made of on each platform: the policy over these
// is written once (log_file.cpp), so that a rule of which file may be the
// log is changed, and tested, in one place for every platform.
#ifndef DIAGFILTER_FILES_H
#define DIAGFILTER_FILES_H

#include "platform.h"

#include <cstddef>

// Opens the file `name` to write, at its end with `append`, never handed
// to a command: only where it is there, or with `make` only where it is
// not, made exclusively. Returns its descriptor, or -1 with errno set
// (ENOENT where it is not there, EEXIST where it is).
int open_to_write(const char *name, bool append, bool make);

// The room for the name a link holds.
constexpr std::size_t LINK_TARGET_SIZE = 4096;

// Into `target`, the name of the file that the link `name` names, read as
// the system reads it: relative to the link's own directory. `name` may
// be `target` itself. Null with errno set where it is no link (ENOENT,
// where the platform has none), or the name is too long.
const char *link_target(const char *name, char (&target)[LINK_TARGET_SIZE]);

// How the file that `descriptor` is open on stands to the standard
// streams, and whether it has a size to truncate (a FIFO or a device has
// none). Returns 0, or -1 with errno set.
int classify_log(int descriptor, log_relation &relation, bool &sized);

// Truncates the file `descriptor` is open on. Returns 0, or -1 with errno set.
int truncate_file(int descriptor);

// Removes the file `name`; errno stays as it was.
void remove_made(const char *name);

#endif
