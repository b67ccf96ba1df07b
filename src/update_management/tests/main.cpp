#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

// The update folders and "environment.json" lie under folders computed once per process from the
// environment: the tests run with HOME and the XDG folders in a fresh temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_UPDATE_MANAGEMENT_TEST_ROOT", [&argc, argv] {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
