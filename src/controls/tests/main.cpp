#include "test_support/IsolatedEnvironment.h"

#include "http/PlatformSetup.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The builds list comes from the local CDN through the client's Qt network stack, which needs an
// application object.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_CONTROLS_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
