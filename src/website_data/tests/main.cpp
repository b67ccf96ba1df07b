#include "http/PlatformSetup.h"
#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The user-data monitor keeps the user in the per-user settings, whose folders the client
// computes once per process from HOME and the XDG variables: the tests run with those pointing
// into a fresh temporary folder. The picture downloads need a Qt application for the network
// manager and its event loops.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_WEBSITE_DATA_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
