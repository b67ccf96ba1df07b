#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The settings views and the settings data read and write the user's settings files, which live in
// folders computed once per process from HOME and the XDG variables: the tests run with those
// pointing into a fresh temporary folder. The overlay messenger hands work to the main thread's
// event loop, so an application object exists.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_FRONTEND_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
