#include "test_support/BackendStandIn.h"

// The scheduler reaches the stand-in through the developer's endpoint overrides.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_REMOTE_CONFIG_TEST_ROOT", {"remote-config"});
}
