// Ctrl-C in the console that this process and its command share, as a
// user types it: it reaches both, this process lives on and waits for the
// command, and the command's last words and status are the run's. Under
// Wine a program has a console only where it was started from a
// terminal: in_a_terminal.sh runs it so.
#include "process.h"

#include <gtest/gtest.h>

#include <io.h>
#include <string>
#include <windows.h>

namespace {

TEST(CtrlC, ReachesTheCommandAndThisProcessWaitsForItsEnd)
{
    ASSERT_NE(GetConsoleWindow(), nullptr) << "no console: run this program in a terminal (in_a_terminal.sh)";
    std::string words[] = {DIAGFILTER_STANDIN, "on-ctrl-c=42", "out=ready", "sleep=30000", "exit=1"};
    char *arguments[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
    command_process command{-1, -1};
    ASSERT_EQ(spawn_command(arguments, command), 0);
    std::string output;
    char buffer[4096];
    int got = 0;
    while (output.find('\n') == std::string::npos && (got = _read(command.output, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    ASSERT_EQ(output, "ready\n");
    // To every process of the console: this one and the command.
    ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << "error " << GetLastError();
    while ((got = _read(command.output, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    _close(command.output);
    EXPECT_EQ(output, "ready\ninterrupted\n");
    EXPECT_EQ(wait_for_command(command).code, 42);
}

}  // namespace
