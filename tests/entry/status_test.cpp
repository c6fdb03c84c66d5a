// The one decision of the status a run ends with, for every way the run
// can come out: each way the command may end, with no command at all,
// against each of the copy's own outcomes.
#include "status.h"

#include <gtest/gtest.h>


namespace {

struct command_way {
    const char *name;
    bool ran;
    command_end end;
    int status;  // what it ends the run with, where it decides; 0 where the copy decides
};

const command_way COMMAND_WAYS[] = {
    {"no_command", false, {false, 0, false}, 0},
    {"exit_0", true, {false, 0, false}, 0},
    {"exit_1", true, {false, 1, false}, 1},
    {"exit_3", true, {false, 3, false}, 3},
    {"exit_126", true, {false, 126, false}, 126},
    {"exit_255", true, {false, 255, false}, 255},
    {"sigint", true, {true, 2, false}, 130},
    {"sigkill", true, {true, 9, false}, 137},
    {"sigterm", true, {true, 15, false}, 143},
    {"end_unknown", true, {false, 0, true}, 127},
    // A Windows crash's code, as it is.
    {"exception_code", true, {false, static_cast<int>(0xC0000005u), false}, static_cast<int>(0xC0000005u)},
};

TEST(FinalStatus, IsTheFirstThatAppliesForEveryOutcome)
{
    for (const command_way &way : COMMAND_WAYS) {
        for (const bool copy_failed : {false, true}) {
            for (const bool error_seen : {false, true}) {
                const int status
                    = final_status(run_outcome{copy_failed, error_seen, way.ran, way.end});
                const int expected = way.status != 0 ? way.status
                                     : copy_failed   ? STATUS_IO_FAILED
                                     : error_seen    ? STATUS_ERROR_SEEN
                                                     : STATUS_CLEAN;
                EXPECT_EQ(status, expected) << way.name << (copy_failed ? ", copy failed" : "")
                                            << (error_seen ? ", error seen" : "");
            }
        }
    }
}

// Without a command, how a command would have ended is not looked at.
TEST(FinalStatus, WithoutACommandIsTheCopysAlone)
{
    for (const command_way &way : COMMAND_WAYS) {
        EXPECT_EQ(final_status(run_outcome{false, false, false, way.end}), STATUS_CLEAN) << way.name;
        EXPECT_EQ(final_status(run_outcome{true, false, false, way.end}), STATUS_IO_FAILED) << way.name;
        EXPECT_EQ(final_status(run_outcome{false, true, false, way.end}), STATUS_ERROR_SEEN) << way.name;
    }
}

}  // namespace
