// Windows as its users have it, end to end: names in any language for the
// log, the file of -s, a file of warning numbers, the command and their
// folders; messages that name them as they are; batch files found and run
// through cmd.exe with their arguments kept from it; warning numbers in
// the bytes of the ANSI code page; the program's own name in the usage.
// Under Wine, cmd.exe is Wine's own: it reads quotes, operators and /s /c
// as Windows' does, but what Windows' cmd.exe takes from the registry
// (AutoRun, which /d turns off, and delayed expansion, which /v:off turns
// off) is not there to be turned off.
#include "run_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Cyrillic, CJK and the astral plane, in UTF-8 as the tests write names.
const std::string CYRILLIC = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB";  // журнал
const std::string CJK = "\xE6\x97\xA5\xE6\x9C\xAC";                                 // 日本
const std::string ASTRAL = "\xF0\x9F\x98\x80";                                        // 😀
const std::string FOLDER = "\xD0\xB4\xD0\xB8\xD1\x80 " + CJK + " " + ASTRAL;

std::filesystem::path named(const std::string &utf8)
{
    return std::filesystem::u8path(utf8);
}

const std::string INPUT = "Compiling a.c\n"
                          "a.c : warning EDC0811: x\n"
                          "a.c : warning EDC0999: y\n";
const std::string KEPT = "Compiling a.c\na.c : warning EDC0999: y\n";

// The log, the file of -s and the file of warning numbers, each by a name
// in another script, in a folder of mixed scripts, named whole or from
// within the folder: each is the file it names, and holds what it should.
TEST(WideNames, NameTheFilesTheyAre)
{
    for (const bool from_within : {false, true}) {
        const std::string directory = scratch_directory() + "/" + FOLDER;
        std::filesystem::create_directories(named(directory));
        const std::string log_name = CYRILLIC + ".log";
        const std::string silenced_name = CJK + ".txt";
        const std::string patterns_name = ASTRAL + ".txt";
        write_file(directory + "/" + patterns_name, "EDC0811\n");
        const std::string prefix = from_within ? "" : directory + "/";
        const filter_result result
            = run_filter({"-s", prefix + silenced_name, prefix + log_name, "@" + prefix + patterns_name}, INPUT,
                         from_within ? directory : "");
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, as_written(KEPT));
        EXPECT_EQ(read_file(directory + "/" + log_name), as_written(KEPT));
        EXPECT_EQ(read_file(directory + "/" + silenced_name), as_written("a.c : warning EDC0811: x\n"));
        // Nothing else was made: no name with '?' for a character.
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::directory_iterator(named(directory)))
            files.push_back(entry.path().filename().u8string());
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected{log_name, silenced_name, patterns_name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
    }
}

// A message names the file or the command as it was given, in UTF-8
// where standard error is no console.
TEST(WideNames, AreSaidAsTheyAreInMessages)
{
    const std::string missing = scratch_directory() + "/" + FOLDER + "/" + CYRILLIC + ".log";
    const filter_result log = run_filter({missing, "SOM"}, INPUT);
    EXPECT_EQ(log.status, LOG_NOT_OPENED);
    EXPECT_EQ(log.errors, as_written("Can't open <" + missing + ">: No such file or directory\n"));
    const filter_result patterns = run_filter({"-", "@" + missing}, INPUT);
    EXPECT_EQ(patterns.status, USAGE);
    EXPECT_EQ(patterns.errors,
              as_written("Can't read the warning numbers in <" + missing + ">: No such file or directory\n"));
    const std::string command = CJK + ASTRAL + "-no-such-command";
    const filter_result run = run_filter(running({"-"}, {command, CYRILLIC}), INPUT);
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.errors, as_written("Can't run <" + command + ">: No such file or directory\n"));
}

// The command, by a name in another script in a folder of mixed scripts,
// gets its arguments in any script as they were given, and its output is
// filtered as any other.
TEST(WideNames, RunTheCommandWithItsArguments)
{
    const std::string directory = scratch_directory() + "/" + FOLDER;
    std::filesystem::create_directories(named(directory));
    const std::string program = directory + "/\xD0\xBF\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD1\x8C.exe";
    std::filesystem::copy_file(DIAGFILTER_STANDIN, named(program));
    const std::vector<std::string> arguments = {"\xC3\xA9", CJK + "\xE8\xAA\x9E", ASTRAL, "two " + CYRILLIC,
                                                "", "a\\\"b\\"};
    std::vector<std::string> command{program, "out=a.c : warning EDC0811: " + CYRILLIC, "args"};
    std::string expected;
    for (const std::string &argument : arguments) {
        command.push_back(argument);
        expected += "<" + argument + ">\n";
    }
    const filter_result result = run_filter(running({"-", "SOM"}, command), "");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, as_written(expected));
}

// A batch file on PATH, by its name alone, ends the run with its status,
// and gets its arguments as they were, none of them run.
TEST(BatchFileRun, RunsWithItsStatusAndItsArgumentsAsGiven)
{
    const std::string directory = scratch_directory();
    std::filesystem::copy_file(DIAGFILTER_STANDIN, named(directory + "/shown.exe"));
    write_file(directory + "/job.bat",
               "@echo off\r\n\"%~dp0shown.exe\" \"out=a.c : warning EDC0811: x\" args %*\r\nexit /b %1\r\n");
    const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    for (const std::string &name : {std::string("job"), std::string("job.bat"), directory + "/job"}) {
        for (const int status : {0, 3, 255}) {
            _putenv_s("PATH", (directory + ";" + saved).c_str());
            const filter_result result
                = run_filter(running({"-", "SOM"}, {name, std::to_string(status), "a&b", "(x)", "c|d"}), "");
            _putenv_s("PATH", saved.c_str());
            EXPECT_EQ(result.status, status) << name;
            EXPECT_EQ(result.output, as_written("<" + std::to_string(status) + ">\n<a&b>\n<(x)>\n<c|d>\n")) << name;
            EXPECT_EQ(result.errors, "") << name;
        }
    }
}

// An argument that cmd.exe would read as its own is refused with 126, by
// a message that names it, and the batch file does not run.
TEST(BatchFileRun, RefusesAnArgumentCmdWouldRead)
{
    const std::string directory = scratch_directory();
    const std::string batch = directory + "\\mark.bat";
    write_file(batch, "@echo ran>\"%~dp0ran.txt\"\r\n");
    for (const std::string &argument : {std::string("a\"b"), std::string("%PATH%"), std::string("a\nb")}) {
        const filter_result result = run_filter(running({"-"}, {batch, "ok", argument}), "");
        EXPECT_EQ(result.status, 126);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, as_written("Can't pass <" + argument + "> to the batch file <" + batch
                                            + ">: cmd.exe would read its \", % or line end as its own; give it to "
                                              "the program the batch file runs, or another way\n"));
    }
    const std::string folder = scratch_directory() + "\\50%";
    std::filesystem::create_directory(folder);
    write_file(folder + "\\mark.bat", "@echo ran>\"%~dp0ran.txt\"\r\n");
    const filter_result path = run_filter(running({"-"}, {folder + "\\mark.bat"}), "");
    EXPECT_EQ(path.status, 126);
    EXPECT_EQ(path.errors, as_written("Can't run <" + folder
                                      + "\\mark.bat>: cmd.exe, which runs batch files, would read the % in its "
                                        "path as its own; run it from a folder whose path holds none\n"));
    EXPECT_FALSE(file_exists(directory + "\\ran.txt"));
    EXPECT_FALSE(file_exists(folder + "\\ran.txt"));
}

// The usage shows the program's name, not the path a launcher gave it.
TEST(Usage, ShowsTheProgramsNameAlone)
{
    const struct {
        std::string invoked_as;
        std::string shown;
    } cases[] = {
        {"C:\\tools\\diagfilter.exe", "diagfilter"},
        {"C:/tools/diagfilter.exe", "diagfilter"},
        {"diagfilter", "diagfilter"},
        {"DIAGFILTER.EXE", "DIAGFILTER"},
        {"C:diagfilter.Exe", "diagfilter"},
        {"\\\\server\\share\\" + CYRILLIC + "\\" + CJK + ".exe", CJK},
        {"dir.exe\\tool", "tool"},
        {"tool.exe.exe", "tool.exe"},
        {".exe", ".exe"},
        {"C:\\tools\\", "diagfilter"},
    };
    for (const auto &c : cases) {
        const filter_result result = run_filter_as(c.invoked_as, {}, "");
        EXPECT_EQ(result.status, USAGE) << c.invoked_as;
        EXPECT_EQ(result.errors, as_written("Usage:\n\t" + c.shown + " filename [warning number] ...\n\n"))
            << c.invoked_as;
    }
}

// The bytes of `text`, UTF-8, in the ANSI code page; empty where it lacks
// a character of it.
std::string in_code_page(const std::string &text)
{
    wchar_t wide[64];
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide, 64);
    char bytes[128];
    BOOL lacking = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes, nullptr,
                                         GetACP() == CP_UTF8 ? nullptr : &lacking);
    return size > 0 && lacking == FALSE ? std::string(bytes, static_cast<std::size_t>(size)) : "";
}

// A warning number on the command line finds the bytes that the ANSI code
// page has for it, not its UTF-8 (unless that is the code page); one with
// a character that the code page lacks is refused, and can be given in a
// file of warning numbers in the very bytes to find.
TEST(WarningNumbers, AreFoundInTheBytesOfTheAnsiCodePage)
{
    for (const std::string &text : {std::string("\xC3\xA9"), CYRILLIC, CJK, ASTRAL, std::string("EDC\xC2\xB0" "1")}) {
        const std::string bytes = in_code_page(text);
        const std::string as_code_page = "a.c : warning EDC1: [" + bytes + "]\n";
        const std::string as_utf8 = "a.c : warning EDC1: [" + text + "]\n";
        const filter_result result = run_filter({"-", text}, as_code_page + as_utf8 + "kept\n");
        if (bytes.empty()) {
            EXPECT_EQ(result.status, USAGE) << text;
            EXPECT_EQ(result.output, "") << text;
            EXPECT_EQ(result.input_read, 0) << text;
            EXPECT_EQ(result.errors,
                      as_written("Warning number <" + text
                                 + "> holds a character that the ANSI code page lacks: give it in a file of warning "
                                   "numbers (@FILE), in the bytes the compiler writes\n"))
                << text;
        } else {
            EXPECT_EQ(result.status, 0) << text;
            EXPECT_EQ(result.output, as_written(bytes == text ? "kept\n" : as_utf8 + "kept\n")) << text;
        }
        // A file holds bytes, which are found as they are.
        const std::string file = scratch_directory() + "/warnings.txt";
        write_file(file, text + "\n");
        const filter_result from_file = run_filter({"-", "@" + file}, as_code_page + as_utf8 + "kept\n");
        EXPECT_EQ(from_file.status, 0) << text;
        EXPECT_EQ(from_file.output, as_written(bytes == text ? "kept\n" : as_code_page + "kept\n"))
            << text;
    }
}

}  // namespace
