#include "test_support/BackendStandIn.h"

// The statistics producers ask the gameplay service, the games database and the external accounts
// service, which the developer's endpoint overrides point at the stand-in.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_STATISTICS_TEST_ROOT",
                                                       {"gameplay", "gamesdb", "external-accounts", "tolvan-library"});
}
