#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

// The settings files live in folders that the client computes once per process, before main, from
// HOME and the XDG variables: the tests run with those pointing into a fresh temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_PREFERENCES_TEST_ROOT", [&argc, argv] {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
