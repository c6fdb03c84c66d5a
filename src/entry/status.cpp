// The status a run ends with, from what it came to.
#include "status.h"

int final_status(const run_outcome &outcome)
{
    if (outcome.command_ran) {
        if (outcome.end.unknown)
            return STATUS_NOT_FOUND;  // what a shell says of a child it cannot wait for
        if (outcome.end.by_signal)
            return 128 + outcome.end.code;  // as a shell tells a signal
        if (outcome.end.code != 0)
            return outcome.end.code;
    }
    if (outcome.copy_failed)
        return STATUS_IO_FAILED;
    return outcome.error_seen ? STATUS_ERROR_SEEN : STATUS_CLEAN;
}
