// The program's exit statuses, as it returns them; a POSIX shell sees the
// low eight bits (255 for -1).
#ifndef DIAGFILTER_STATUS_H
#define DIAGFILTER_STATUS_H

constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_ERROR_SEEN = -1;
constexpr int STATUS_USAGE = -2;
constexpr int STATUS_LOG_NOT_OPENED = -3;
constexpr int STATUS_IO_FAILED = -4;
// A command that cannot be run, as shells and env tell it.
constexpr int STATUS_CANNOT_RUN = 126;
constexpr int STATUS_NOT_FOUND = 127;

#endif
