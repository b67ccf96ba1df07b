#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

// The communication service's marker, configuration and program live in the standard folders,
// which the tests point into a temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_SERVICE_MESSAGE_INTERCHANGE_TEST_ROOT",
                                                            [&argc, argv] {
                                                                ::testing::InitGoogleMock(&argc, argv);
                                                                return RUN_ALL_TESTS();
                                                            });
}
