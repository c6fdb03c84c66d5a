// Running a command: started with its standard output and standard error
// on one pipe that this process reads, waited for, and its end passed on.
#ifndef DIAGFILTER_PROCESS_H
#define DIAGFILTER_PROCESS_H

#include <cstdint>

struct command_process {
    std::intptr_t process;  // its process id, or its handle
    int output;             // the read end of the pipe it writes, for read_stream()
    int refused;            // with ARGUMENT_FOR_CMD: the argument's place, 0 for the batch file's path
};

// What spawn_command() returns on Windows where the command is a batch
// file, which cmd.exe runs, and an argument, or the batch file's path,
// holds what cmd.exe would read as its own whatever the quoting: a quote,
// a percent sign, a line end. Nothing has run.
constexpr int ARGUMENT_FOR_CMD = -1;

// How a command ended: by a signal, or with an exit status; or not
// known, where another process waited for it first (neither then).
struct command_end {
    bool by_signal;
    int code;  // the signal's number, or the status
    bool unknown;
};

// Starts `arguments[0]`, found through PATH as a shell finds it (or as
// named, where the name holds a directory), with the arguments after it up
// to a null pointer. On Windows the arguments are UTF-8, a bare name is
// looked for with each extension of PATHEXT, and a batch file runs through
// cmd.exe. On POSIX a program that is a script with no "#!" line
// is run by /bin/sh, as execvp() runs it; the command's side then writes
// the shell's words in the element before `arguments[0]`, which must be
// there (the "--" of the command line). Its standard input is this
// process's; its standard output and standard error are one pipe, whose
// read end is returned in `command`; every descriptor made for it stays
// above the standard streams' numbers. From then until the command has
// ended, SIGINT, SIGTERM, SIGHUP and SIGQUIT that reach this process are
// passed on to it and do not end this one; once it has ended, and until
// wait_for_command(), they end this one as they would without a command,
// where nothing it wrote waits in the pipe still.
// Whatever the caller's SIGCHLD action, the command's end is seen, and the
// command starts with the signal actions and mask the caller gave this
// process. Returns 0, or why it could not start as an errno value: ENOENT
// when it was not found.
int spawn_command(char *arguments[], command_process &command);

// Waits for the command to end. Once it has, the run's end is decided:
// on POSIX the caller's signal actions are back and SIGINT, SIGTERM,
// SIGHUP and SIGQUIT are held back until this process ends; on Windows
// the run's Ctrl-C handler is removed. Call after its pipe is read to its
// end or closed.
command_end wait_for_command(const command_process &command);

// Ends this process by `signal`, with the signal's default action and no
// core file, so that its parent sees what ended the command. Returns only
// where the signal cannot end a process.
void end_by_signal(int signal);

#endif
