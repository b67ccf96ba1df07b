#include "test_support/BackendStandIn.h"

// The product configurations come from the remote configuration stand-in, reached through the
// developer's endpoint overrides; the local overrides live in the test HOME's "config.json".
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_WEBSITE_DATA_CONTENT_TEST_ROOT",
                                                       {"remote-config"});
}
