#include "test_support/BackendStandIn.h"

// The play-time tests talk to the gameplay service, which the developer's endpoint overrides point
// at the stand-in; the launch tests need nothing of it.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_GAME_TRACKING_TEST_ROOT", {"gameplay"});
}
