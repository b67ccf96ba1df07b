#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The file-system notifications need a Qt event loop on the thread that starts them.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_OPERATING_SYSTEM_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
