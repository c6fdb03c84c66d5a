// The Windows streams layer, in-process: a log opened while standard
// streams are closed, where the C runtime hands a closed stream's number
// out again, must take none of them and leave each closed.
#include "platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

class ClosedStreams : public testing::TestWithParam<std::vector<int>> {};

TEST_P(ClosedStreams, TheLogTakesNoneOfTheirNumbersAndLeavesThemClosed)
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

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreams,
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
TEST(NoDescriptorToSpare, ALogMadeOnAStandardStreamsNumberIsRemoved)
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

}  // namespace
