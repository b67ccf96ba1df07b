#include "http/PlatformSetup.h"
#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The token files live in the standard folders, which the tests point into a temporary folder; the
// sign-in tests need a Qt application for the network manager and the event loops.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_AUTHENTICATION_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
