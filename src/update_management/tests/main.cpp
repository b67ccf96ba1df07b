#include "http/PlatformSetup.h"
#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The update folders and "environment.json" lie under folders computed once per process from the
// environment: the tests run with HOME and the XDG folders in a fresh temporary folder. The
// metadata request needs a Qt application for the network manager and the start-up's local loop.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_UPDATE_MANAGEMENT_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
