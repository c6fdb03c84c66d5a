// The command diagfilter runs, and how its end decides diagfilter's.
#include "command.h"

#include "messages.h"
#include "status.h"

#include <cerrno>
#include <string_view>

namespace {

// Why a batch file is not run: what cmd.exe would make of its path or of an argument.
constexpr std::string_view CMD_READS_PATH = ">: cmd.exe, which runs batch files, would read the % in its path as its "
                                            "own; run it from a folder whose path holds none\n";
constexpr std::string_view CMD_READS_ARGUMENT = ">: cmd.exe would read its \", % or line end as its own; give it to "
                                                "the program the batch file runs, or another way\n";

}  // namespace

int launch_command(char **arguments, command_process &command)
{
    const int error = spawn_command(arguments, command);
    if (error == 0)
        return STATUS_CLEAN;
    if (error == ARGUMENT_FOR_CMD) {
        if (command.refused == 0)
            report({"Can't run <", arguments[0], CMD_READS_PATH});
        else
            report({"Can't pass <", arguments[command.refused], "> to the batch file <", arguments[0],
                    CMD_READS_ARGUMENT});
        return STATUS_CANNOT_RUN;
    }
    errno = error;
    report({"Can't run <", arguments[0], ">: ", reason(), "\n"});
    return error == ENOENT ? STATUS_NOT_FOUND : STATUS_CANNOT_RUN;
}

void end_as_the_command_did(const command_end &end)
{
    if (end.by_signal)
        end_by_signal(end.code);
}
