#include "http/PlatformSetup.h"
#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The environment file and the caches live in the standard folders, which the tests point into a
// temporary folder; the checks need a Qt application for the network manager.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_CONNECTIVITY_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
