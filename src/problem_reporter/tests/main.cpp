#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

// The reports attach log files found in the logs folder, which the tests point into a temporary
// folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_PROBLEM_REPORTER_TEST_ROOT", [&argc, argv] {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
