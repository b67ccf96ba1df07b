#include "test_support/BackendStandIn.h"

// The external accounts, chat and external users clients reach the stand-in through the developer's endpoint overrides.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_EXTERNAL_PLATFORMS_TEST_ROOT",
                                                       {"external-accounts", "chat", "external-users"});
}
