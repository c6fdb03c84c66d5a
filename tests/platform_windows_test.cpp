// The Windows streams layer, in-process: a log opened while standard
// streams are closed, where the C runtime hands a closed stream's number
// out again, must take none of them and leave each closed.
#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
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

}  // namespace
