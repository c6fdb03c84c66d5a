// The command diagfilter runs, and how its end decides diagfilter's.
#include "command.h"

#include "messages.h"
#include "status.h"

#include <cerrno>

int launch_command(char **arguments, command_process &command)
{
    const int error = spawn_command(arguments, command);
    if (error == 0)
        return STATUS_CLEAN;
    errno = error;
    report({"Can't run <", arguments[0], ">: ", reason(), "\n"});
    return error == ENOENT ? STATUS_NOT_FOUND : STATUS_CANNOT_RUN;
}

int status_after_command(const command_process &command, int filter_status)
{
    const command_end end = wait_for_command(command);
    if (end.by_signal) {
        end_by_signal(end.code);
        return 128 + end.code;  // a signal that cannot end a process, as a shell tells it
    }
    return end.code != 0 ? end.code : filter_status;
}
