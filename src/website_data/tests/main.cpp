#include "test_support/BackendStandIn.h"

// The user-data monitor keeps the user in the per-user settings, whose folders the client
// computes once per process from HOME and the XDG variables: the tests run with those pointing
// into a fresh temporary folder. The store clients reach the stand-in through the developer's
// endpoint overrides.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_WEBSITE_DATA_TEST_ROOT",
                                                       {"pricing", "reviews", "bi-collector", "catalog"});
}
