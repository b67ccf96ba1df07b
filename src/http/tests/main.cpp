#include "test_support/IsolatedEnvironment.h"

#include "http/PlatformSetup.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The HTTP tests need a Qt application for the network manager and the event loops.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_HTTP_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
