#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The machine-wide configuration file that installers read lives in the standard folders, which the
// tests point into a temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_PRODUCT_MODIFICATION_TEST_ROOT",
                                                            [&argc, argv] {
                                                                QCoreApplication application(argc, argv);
                                                                ::testing::InitGoogleMock(&argc, argv);
                                                                return RUN_ALL_TESTS();
                                                            });
}
