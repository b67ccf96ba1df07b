#include "website_data_legacy/tests/ProductDetailsTestSupport.h"

#include "test_support/BackendStandIn.h"

#include <cstdlib>

// The store's product service is the backend stand-in. A test that needs a client of another
// environment runs itself again in a child process that is not production.
int main(int argc, char** argv)
{
    const bool developmentChild = std::getenv(tolvan::website_data_legacy::testing_support::developmentChildMarker);
    return tolvan::test_support::runBackendClientTests(argc, argv, "TOLVAN_WEBSITE_DATA_LEGACY_TEST_ROOT", {"qov-api"},
                                                       developmentChild ? R"("environmentType": "development")" : "");
}
