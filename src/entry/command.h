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

// Where a signal ended the command, ends this process by the same signal,
// so that its caller sees what ended the command. Returns where that
// signal cannot end it (the first process of a container), or where no
// signal ended the command.
void end_as_the_command_did(const command_end &end);

#endif
