#include "test_support/BackendStandIn.h"

// The steps read the plug-in folders of HOME and one of them asks the content system for DLC
// lists: the tests run in a fresh HOME with the content system pointed at the backend stand-in.
int main(int argc, char** argv)
{
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_DATA_MIGRATION_TEST_ROOT",
                                                       {"content-system"});
}
