// The Windows streams layer, in-process: a log opened while standard
// streams are closed, where the C runtime hands a closed stream's number
// out again, must take none of them and leave each closed.
#include "platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

class LogAmongClosedStreams : public testing::TestWithParam<std::vector<int>> {};

TEST_P(LogAmongClosedStreams, TheLogTakesNoneOfTheirNumbersAndLeavesThemClosed)
{
    // One name for each case: ctest runs them at once, in one directory.
    std::string log_name = "platform-test-";
    for (const int stream : GetParam())
        log_name += std::to_string(stream);
    log_name += ".log";
    const char *name = log_name.c_str();
    const std::vector<int> &closed = GetParam();
    int saved[3] = {-1, -1, -1};
    for (const int stream : closed) {
        saved[stream] = _dup(stream);
        ASSERT_GE(saved[stream], 0);
    }
    for (const int stream : closed)
        _close(stream);
    log_relation relation = log_relation::standard_input;
    const int log = open_log_file(name, false, relation);
    bool still_closed[3] = {true, true, true};
    for (const int stream : closed)
        still_closed[stream] = !stream_is_open(stream);
    // The test's own streams back before anything is reported.
    for (const int stream : closed) {
        _dup2(saved[stream], stream);
        _close(saved[stream]);
    }
    EXPECT_GT(log, 2);
    EXPECT_EQ(relation, log_relation::own);
    for (const int stream : closed)
        EXPECT_TRUE(still_closed[stream]) << "standard stream " << stream << " was left open";
    if (log >= 0)
        _close(log);
    std::remove(name);
}

INSTANTIATE_TEST_SUITE_P(Streams, LogAmongClosedStreams,
                         testing::Values(std::vector<int>{0}, std::vector<int>{1}, std::vector<int>{2},
                                         std::vector<int>{0, 1}, std::vector<int>{0, 2}, std::vector<int>{1, 2},
                                         std::vector<int>{0, 1, 2}),
                         [](const testing::TestParamInfo<std::vector<int>> &info) {
                             std::string name = "closed";
                             for (const int stream : info.param)
                                 name += "_" + std::to_string(stream);
                             return name;
                         });

// A log that this run made and cannot use, because the only number free
// is a closed standard stream's, is removed: nothing is left behind.
TEST(LogWithNoDescriptorToSpare, ALogMadeOnAStandardStreamsNumberIsRemoved)
{
    const char *const name = "platform-test-no-spare.log";
    std::remove(name);
    const int saved = _dup(0);
    ASSERT_GE(saved, 0);
    const int file = _open("platform-test-held", _O_WRONLY | _O_CREAT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    ASSERT_GE(file, 0);
    std::vector<int> held{file};
    for (int descriptor; (descriptor = _dup(file)) >= 0;)
        held.push_back(descriptor);
    _close(0);  // the one number left
    log_relation relation = log_relation::own;
    const int log = open_log_file(name, false, relation);
    const int error = errno;
    for (const int descriptor : held)
        _close(descriptor);
    _dup2(saved, 0);
    _close(saved);
    std::remove("platform-test-held");
    EXPECT_EQ(log, -1);
    EXPECT_EQ(error, EMFILE);
    EXPECT_EQ(_access(name, 0), -1) << "the log was left behind";
    std::remove(name);
}

// Every file that the program opens by name is the file of that name in
// UTF-16, a surrogate alone in it too: the log made, truncated and
// removed again where refused, the file read, the file compared. Wine
// keeps names on a Linux file system in UTF-8, which has no form for a
// surrogate alone: there such a name cannot be made at all, and the test
// says so instead of showing it.
TEST(FilesByWideNames, OpenTheFileOfThatVeryName)
{
    const std::wstring folder = L"platform-test-\x0434\x0438\x0440 \x65E5\x672C";
    _wmkdir(folder.c_str());
    const struct {
        const char *utf8;
        std::wstring utf16;
        bool lone_surrogate;
    } names[] = {
        {"\xD0\xB6.log", L"\x0436.log", false},
        {"\xE6\x97\xA5.log", L"\x65E5.log", false},
        {"\xF0\x9F\x98\x80.log", L"\xD83D\xDE00.log", false},
        {"\xED\xA0\x80.log", L"\xD800.log", true},
        {"a\xED\xB0\x80z.log", L"a\xDC00z.log", true},
    };
    int not_made = 0;
    for (const auto &name : names) {
        const std::string utf8 = "platform-test-\xD0\xB4\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC\\" + std::string(name.utf8);
        const std::wstring utf16 = folder + L"\\" + name.utf16;
        FILE *const before = _wfopen(utf16.c_str(), L"wb");
        if (before == nullptr && name.lone_surrogate) {
            ++not_made;
            continue;
        }
        ASSERT_NE(before, nullptr) << name.utf8;
        std::fputs("old\n", before);
        std::fclose(before);
        log_relation relation = log_relation::standard_input;
        const int log = open_log_file(utf8.c_str(), false, relation);
        ASSERT_GE(log, 0) << name.utf8;
        EXPECT_EQ(relation, log_relation::own);
        EXPECT_EQ(_write(log, "new", 3), 3);
        EXPECT_TRUE(names_file(utf8.c_str(), log)) << name.utf8;
        _close(log);
        const int input = open_input_file(utf8.c_str());
        ASSERT_GE(input, 0) << name.utf8;
        char text[16] = {};
        EXPECT_EQ(_read(input, text, sizeof text), 3) << "not truncated, or another file";
        EXPECT_STREQ(text, "new");
        _close(input);
        EXPECT_EQ(_wremove(utf16.c_str()), 0) << "no file of that name";
        // Made where missing, and left: it was used.
        const int made = open_log_file(utf8.c_str(), true, relation);
        EXPECT_GE(made, 0) << name.utf8;
        _close(made);
        EXPECT_EQ(_wremove(utf16.c_str()), 0) << "not made by that name";
    }
    _wrmdir(folder.c_str());
    if (not_made > 0)
        std::printf("note: %d names with a surrogate alone could not be made here (Wine), and were not tried\n", not_made);
}

}  // namespace
