#include "test_support/BackendStandIn.h"

// The events service is the backend stand-in, named by the environment file of a fresh HOME.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_CLIENT_METRICS_TEST_ROOT",
                                                       {"insights-collector"});
}
