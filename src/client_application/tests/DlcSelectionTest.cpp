/*
 * Checks which DLCs are picked for a new installation and for an update of a base game. The
 * installation case depends on the configuration passed in, while the update case also draws on
 * the database and on an override file on disk. The fixture fills the database with one base game
 * and a DLC removed by hand, and its helpers store a configuration or write the override. Whatever
 * a test stores must be followed by reopenDatabase before the selection can see it.
 */
#include "client_application/DlcSelection.h"

#include "fundamentals/Constants.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/ManuallyUninstalledDlc.h"
#include "product_management/ProductConfiguration.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace tolvan::client_application {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using product_management::InstallationConfiguration;
using Ids = std::set<ProductId>;

Ids dlcSelectionIds(std::initializer_list<const char*> ids)
{
    Ids result;
    for (const char* id : ids) {
        result.insert(ProductId(id));
    }
    return result;
}

fundamentals::QovGameReleaseKey dlcSelectionKey(const char* id)
{
    return fundamentals::QovGameReleaseKey(GameReleaseKey(ProductId(id)));
}

// Base game "100" with DLCs "101" to "104"; the user took "103" off by hand.
class DlcSelectionFixture : public test_support::MainDatabaseTest {
protected:
    void SetUp() override
    {
        // 105 is a known product that m_available leaves out, and 200 is a second base game with
        // nothing stored for it.
        execute("INSERT INTO Products (id) VALUES (100), (101), (102), (103), (104), (105), (200)");
        execute("INSERT INTO InstalledProducts (productId) VALUES (100)");
        // The language id is looked up by code; without an 'en-US' row the SELECT would insert
        // nothing and raise no error.
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT 100, 2, id, '/games/base', 77 FROM Languages WHERE code = 'en-US'");
        storeLocked(product_management::ManuallyUninstalledDlc(dlcSelectionKey("100"), dlcSelectionKey("103")));
        // The selection reads through a connection of its own: it sees what is committed.
        reopenDatabase();
    }

    // The path is a constant shared by the tests, so a leftover override would change the next
    // one. Removing a file that does not exist is no error.
    void TearDown() override { std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath); }

    // Stored as the backend's remote configuration of the base game.
    void storeDlcSelectionConfiguration(const InstallationConfiguration& configuration)
    {
        product_management::ProductConfiguration product(ProductId("100"));
        product.installation = configuration;
        storeLocked(product);
        reopenDatabase();
    }

    // The argument must be a complete JSON value, as it is pasted in unchecked. The temporary
    // stream closes at the end of its statement, so the file is complete on return.
    void writeDlcSelectionOverride(const std::string& installation)
    {
        const std::filesystem::path file(fundamentals::constants::globalConfigurationFilePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << R"({"ProductConfiguration": {"100": {"installation": )" << installation << "}}}";
    }

    const Ids m_available = dlcSelectionIds({"101", "102", "103", "104"});
};

TEST_F(DlcSelectionFixture, AnInstallationFollowsOnlyTheGivenConfiguration)
{
    const product_management::ProductConfiguration unconfigured(ProductId("100"));
    EXPECT_EQ(selectDlcsDuringInstallation(ProductId("100"), m_available, unconfigured), m_available)
        << "a DLC taken off by hand comes back with a new installation";
    EXPECT_EQ(selectDlcsDuringInstallation(ProductId("100"), Ids(), unconfigured), Ids());

    product_management::ProductConfiguration configured(ProductId("100"));
    // On by default with 102 switched off leaves 101, 103 and 104; the next configuration is off
    // by default with 104 switched on and leaves just that one.
    configured.installation = InstallationConfiguration(ProductId("100"), true, {{ProductId("102"), false}});
    EXPECT_EQ(selectDlcsDuringInstallation(ProductId("100"), m_available, configured),
              dlcSelectionIds({"101", "103", "104"}));
    configured.installation = InstallationConfiguration(ProductId("100"), false, {{ProductId("104"), true}});
    EXPECT_EQ(selectDlcsDuringInstallation(ProductId("100"), m_available, configured), dlcSelectionIds({"104"}));
}

TEST_F(DlcSelectionFixture, AnUpdateKeepsWhatIsStillOfferedAndSkipsWhatWasTakenOff)
{
    const GameReleaseKey base(ProductId("100"));
    // With no configuration stored, only the removal of 103 by hand takes effect.
    EXPECT_EQ(selectDlcsDuringUpdate(base, Ids(), m_available), dlcSelectionIds({"101", "102", "104"}));

    storeDlcSelectionConfiguration(InstallationConfiguration(ProductId("100"), true, {{ProductId("102"), false}}));
    EXPECT_EQ(selectDlcsDuringUpdate(base, dlcSelectionIds({"102", "105"}), m_available),
              dlcSelectionIds({"101", "102", "104"}))
        << "an installed DLC stays though the configuration now forbids it; one no longer offered goes";
    EXPECT_EQ(selectDlcsDuringUpdate(base, Ids(), m_available), dlcSelectionIds({"101", "104"}));
    EXPECT_EQ(selectDlcsDuringUpdate(base, dlcSelectionIds({"101"}), Ids()), Ids());

    // The stored ban on 102 no longer counts, so the override replaces and does not merge. 104 is
    // now switched off and 103 stays removed.
    writeDlcSelectionOverride(R"({"installDlcsWithBaseGame": true,
                                  "dlcs": [{"productId": "104", "installWithBaseGame": false}]})");
    EXPECT_EQ(selectDlcsDuringUpdate(base, Ids(), m_available), dlcSelectionIds({"101", "102"}))
        << "the local override takes the place of the stored configuration";

    // The configuration, the override and the removal by hand all belong to 100, so even 103 is
    // picked here.
    const GameReleaseKey otherBase(ProductId("200"));
    EXPECT_EQ(selectDlcsDuringUpdate(otherBase, Ids(), m_available), m_available);
}

}  // namespace
}  // namespace tolvan::client_application
