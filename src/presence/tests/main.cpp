#include "test_support/BackendStandIn.h"

// The presence service is the stand-in, which the developer's endpoint overrides point at.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_PRESENCE_TEST_ROOT", {"presence"});
}
