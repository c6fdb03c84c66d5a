// The program's exit statuses, as it returns them (a POSIX shell sees the
// low eight bits: 255 for -1), and the one decision of the status that a
// run which got past its command line and its log ends with.
#ifndef DIAGFILTER_STATUS_H
#define DIAGFILTER_STATUS_H

#include "process.h"

constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_ERROR_SEEN = -1;
constexpr int STATUS_USAGE = -2;
constexpr int STATUS_LOG_NOT_OPENED = -3;
constexpr int STATUS_IO_FAILED = -4;
// A command that cannot be run, as shells and env tell it.
constexpr int STATUS_CANNOT_RUN = 126;
constexpr int STATUS_NOT_FOUND = 127;

// What a run came to once it was under way.
struct run_outcome {
    bool copy_failed;  // a read of the input, or a write of a copy, failed
    bool error_seen;   // the input held "error EDC"
    bool command_ran;  // the run form: the command started, and was waited for
    command_end end;   // how the command ended, where it ran
};

// The status to end with, the first that applies: the command's own,
// where it failed (128 + the signal that ended it, where that signal
// cannot end this process; 127 where its end is not known); -4 for a
// failed copy; -1 for an error seen; else 0.
int final_status(const run_outcome &outcome);

#endif
