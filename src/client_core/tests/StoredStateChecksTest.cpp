/*
 * Pins down what two core_rules queries derive from stored product states: the checks to make,
 * each a description with a product id, and the ids of uninstalls left under way. Each test writes
 * its rows through the fixture's helper and queries the same session. Rows add up within a test,
 * so a later expectation also covers the earlier ones.
 */
#include "client_core/CoreRules.h"
#include "product_modification/ProductState.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::product_modification::ProductState;

class StoredStateChecksTest : public tolvan::test_support::MainDatabaseTest {
protected:
    void store(const std::string& productId, ProductInstallationState installation,
               ProductOperationState operation = ProductOperationState::Nothing)
    {
        ProductState(ProductId(productId), installation, operation).store(session());
    }
};

TEST_F(StoredStateChecksTest, OnlyRequestedInstallsAndMissingManifestsAreCheckedInStoredOrder)
{
    // Product 1 has an operation pending and product 5 has none, yet both give the same check.
    store("1", ProductInstallationState::RequestInstall, ProductOperationState::InstallPending);
    store("2", ProductInstallationState::MissingMinimanifest);
    store("3", ProductInstallationState::Installed);
    store("4", ProductInstallationState::Broken);
    store("5", ProductInstallationState::RequestInstall);

    // Product 5 comes after product 2, so the list follows the products and isn't grouped by
    // description.
    const std::vector<core_rules::StoredStateCheck> expected{
        {"job state requesting installation", "1"},
        {"job state missing mini-manifest", "2"},
        {"job state requesting installation", "5"},
    };
    EXPECT_EQ(core_rules::storedStateChecks(session()), expected);
}

TEST_F(StoredStateChecksTest, NoStatesNoChecks)
{
    EXPECT_TRUE(core_rules::storedStateChecks(session()).empty());
    // With a row present, the empty answer comes from the filter and not from an empty table.
    store("3", ProductInstallationState::Installed);
    EXPECT_TRUE(core_rules::storedStateChecks(session()).empty());
}

// At the queue's start no uninstall runs: every product stored as being uninstalled is one a stop
// cut short, and the start carries it out.
TEST_F(StoredStateChecksTest, EveryProductStoredAsBeingUninstalledIsLeftUnderWayInStoredOrder)
{
    EXPECT_TRUE(core_rules::uninstallsLeftUnderWay(session()).empty());
    store("1", ProductInstallationState::Installed, ProductOperationState::Uninstalling);
    // An update is also under way, but only Uninstalling counts.
    store("2", ProductInstallationState::Installed, ProductOperationState::Updating);
    // Broken instead of Installed: the installation state doesn't keep product 3 out.
    store("3", ProductInstallationState::Broken, ProductOperationState::Uninstalling);
    store("4", ProductInstallationState::Installed);
    EXPECT_EQ(core_rules::uninstallsLeftUnderWay(session()), (std::vector<std::string>{"1", "3"}));
}

}  // namespace
}  // namespace TolvanClient
