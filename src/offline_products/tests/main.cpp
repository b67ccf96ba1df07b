#include "http/PlatformSetup.h"
#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The client's standard folders (and with them "config.json") are computed once per process from
// the environment: the tests run with HOME and the XDG folders in a fresh temporary folder. The
// imports talk to the local CDN through the client's Qt network stack, which needs an application
// object.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_OFFLINE_PRODUCTS_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
