// Ctrl-C in the console that this process and its command share, as a
// user types it: it reaches both, this process lives on and waits for the
// command, and the command's last words and status are the run's. Under
// Wine a program has a console only where it was started from a
// terminal: in_a_terminal.sh runs it so.
#include "platform.h"
#include "process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

TEST(ConsoleCtrlC, ReachesTheCommandAndThisProcessWaitsForItsEnd)
{
    ASSERT_NE(GetConsoleWindow(), nullptr) << "no console: run this program in a terminal (in_a_terminal.sh)";
    std::string words[] = {DIAGFILTER_STANDIN, "on-ctrl-c=42", "out=ready", "sleep=30000", "exit=1"};
    char *arguments[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
    command_process command{-1, -1, 0};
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

// The line before the cursor's on `console`, from its start, one
// character for each that takes two cells, the blanks after it left out.
std::wstring last_line(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO now{};
    if (GetConsoleScreenBufferInfo(console, &now) == 0)
        return L"(no console)";
    wchar_t cells[128] = {};
    DWORD read = 0;
    const COORD line{0, static_cast<SHORT>(now.dwCursorPosition.Y - 1)};
    ReadConsoleOutputCharacterW(console, cells, 127, line, &read);
    std::wstring seen;
    for (DWORD i = 0; i < read; ++i) {
        seen += cells[i];
        // A wide character (CJK) may fill its second cell with itself.
        if (cells[i] >= 0x1100 && i + 1 < read && cells[i + 1] == cells[i])
            ++i;
    }
    seen.erase(seen.find_last_not_of(L' ') + 1);
    return seen;
}

// A Ctrl-C once the command has been waited for is this process's own
// again: no handler of the command's run stands before the process's own.
int ctrl_c_seen = 0;

BOOL WINAPI count_ctrl_c(DWORD event)
{
    if (event == CTRL_C_EVENT)
        ++ctrl_c_seen;
    return TRUE;
}

TEST(ConsoleCtrlC, AfterTheCommandIsWaitedForIsThisProcesssOwn)
{
    ASSERT_NE(SetConsoleCtrlHandler(count_ctrl_c, TRUE), 0);
    for (const bool started : {true, false}) {
        std::string words[] = {started ? DIAGFILTER_STANDIN : "diagfilter-no-such-command", "exit=4"};
        char *arguments[] = {words[0].data(), words[1].data(), nullptr};
        command_process command{-1, -1, 0};
        const int error = spawn_command(arguments, command);
        if (started) {
            ASSERT_EQ(error, 0);
            char buffer[256];
            while (_read(command.output, buffer, sizeof buffer) > 0) {
            }
            _close(command.output);
            EXPECT_EQ(wait_for_command(command).code, 4);
        } else {
            ASSERT_NE(error, 0);
        }
        ctrl_c_seen = 0;
        ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << "error " << GetLastError();
        // The handlers run on a thread of their own.
        for (int i = 0; i < 100 && ctrl_c_seen == 0; ++i)
            Sleep(20);
        EXPECT_EQ(ctrl_c_seen, 1) << (started ? "after a command ran" : "after a command that did not start");
    }
    SetConsoleCtrlHandler(count_ctrl_c, FALSE);
}

// Text this program says on a console shows as its characters, whatever
// the console's code page: read back from the screen. The text goes in
// parts; a character across the end of one is whole.
TEST(ConsoleText, ShowsEveryCharacterAsItIs)
{
    // The console itself: in_a_terminal.sh sends the standard streams to a file.
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << "no console: run this program in a terminal";
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_WRONLY | _O_TEXT);
    ASSERT_GE(descriptor, 0);
    std::string lines = "\n";
    for (int i = 0; i < 31; ++i)
        lines += std::string(31, 'a') + "\n";  // 993 bytes
    const struct {
        std::string text;
        std::wstring shown;
    } cases[] = {
        // Cyrillic, CJK and Latin with accents: past the code page's 256.
        {"\n\xD0\xB6\xD1\x83\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9\xC3\xBC <x>\n",
         L"\x0436\x0443\x0440 \x65E5\x672C \x00E9\x00FC <x>"},
        // A character on bytes 1023 and 1024.
        {lines + std::string(30, 'b') + "\xD0\xB6\xD0\xB6\n", std::wstring(30, L'b') + L"\x0436\x0436"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(write_text(descriptor, c.text.data(), c.text.size()), 0);
        const std::wstring seen = last_line(console);
        EXPECT_TRUE(seen == c.shown) << "the console shows other characters";
        EXPECT_EQ(seen.find(L'?'), std::wstring::npos);
    }
    _close(descriptor);
}

}  // namespace
