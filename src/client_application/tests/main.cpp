#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

// The settings files lie in folders computed once per process from the environment: the tests run
// with HOME and the XDG folders in a fresh temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_CLIENT_APPLICATION_TEST_ROOT", [&argc, argv] {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
