#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

// The format-4 index takes a setting from the legacy settings file of the machine-wide folder,
// which is computed once per process from the environment: the tests run with HOME and the XDG
// folders in a fresh temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_PRODUCT_MANAGEMENT_LEGACY_TEST_ROOT",
                                                            [&argc, argv] {
                                                                ::testing::InitGoogleMock(&argc, argv);
                                                                return RUN_ALL_TESTS();
                                                            });
}
