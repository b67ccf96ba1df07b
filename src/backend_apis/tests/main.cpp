#include "test_support/BackendStandIn.h"

// The backend clients reach the stand-in through the developer's endpoint overrides.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_BACKEND_APIS_TEST_ROOT",
                                                       {"remote-config", "problem-reports", "gameplay", "www",
                                                        "gamesdb", "users", "external-users", "external-accounts"});
}
