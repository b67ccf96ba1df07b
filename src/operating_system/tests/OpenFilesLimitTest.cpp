#include "operating_system/OpenFilesLimit.h"
#include "test_support/OpenFilesLimitChild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace tolvan::operating_system {
namespace {

// A start under a low soft limit (a shell's 256) raises it to the hard one; a second call changes
// nothing.
TEST(OpenFilesLimitTest, TheSoftLimitIsRaisedToTheHardOne)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GT(limit.rlim_max, rlim_t{256}) << "the hard limit leaves nothing to raise";
    const int result = test_support::runWithOpenFilesLimit(256, [] {
        const OpenFilesLimit raised = raiseOpenFilesLimit();
        rlimit now{};
        if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || raised.before != 256 || raised.now != now.rlim_cur ||
            now.rlim_cur != now.rlim_max || raised.hard != now.rlim_max) {
            return 1;
        }
        const OpenFilesLimit again = raiseOpenFilesLimit();
        return again.before == again.now && again.now == now.rlim_cur ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tolvan::operating_system
