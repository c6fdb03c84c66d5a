// The command that diagfilter runs in its second form: started with its
// output on a pipe that the pump reads in place of standard input, and its
// end turned into diagfilter's own.
#ifndef DIAGFILTER_COMMAND_H
#define DIAGFILTER_COMMAND_H

#include "process.h"

// Starts the command of `arguments` (its name first, up to a null
// pointer). Returns 0, or the status to end with, its message said: 127
// when it is not found, 126 when it is found but cannot run.
int launch_command(char **arguments, command_process &command);

// Waits for the command, its output read, and returns the status to end
// with, the first that applies: the command's own when it failed (a
// command ended by a signal ends this process here by the same signal),
// else `filter_status`, what the copy gives (0, -1, -4).
int status_after_command(const command_process &command, int filter_status);

#endif
