#include "test_support/BackendStandIn.h"

// The library's backend collections, query answers, product builds and remote configurations reach
// the stand-in through the developer's endpoint overrides.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_USER_LIBRARY_TEST_ROOT",
                                                       {"tolvan-library", "gamesdb", "gameplay", "external-accounts",
                                                        "www", "qov-api", "pricing", "reviews", "catalog",
                                                        "remote-config", "content-system"});
}
