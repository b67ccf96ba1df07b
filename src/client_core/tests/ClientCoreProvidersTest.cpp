/*
 * Tests the free functions that supply the user id, the cloud-saves switch, installed products,
 * product configurations and authorizations. Each test sets up a source, such as a singleton, a
 * database row or the configuration file, and then asks the provider, which has to reflect the
 * state at the time of the call. Missing data and a failing read both give an empty object, and
 * the log tells them apart. Several sources outlive a test, so the fixture resets them.
 */
#include "client_core/ClientCoreProviders.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/FileContents.h"
#include "test_support/MainDatabaseTest.h"
#include "website_data/ProductAuthorization.h"
#include "website_data/UserDataMonitor.h"

#include "ClientCoreTestSupport.h"

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;

const ProductId providedProduct("1207");

// The five functions the cloud-saves synchroniser reads the session through, over a real main
// database, the installed-products set and the machine-wide "config.json".
class ClientCoreProvidersTest : public tolvan::test_support::MainDatabaseTest {
protected:
    // The set is a process-wide singleton; it is emptied here as well as in the destructor, so
    // products left by other tests in the same process cannot show up.
    ClientCoreProvidersTest() { tolvan::product_management::InstalledProducts::Instance().resetForTesting(); }
    ~ClientCoreProvidersTest() override
    {
        // The overload taking an error code does not throw on a filesystem error, which matters
        // because an exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove(tolvan::fundamentals::constants::globalConfigurationFilePath, ignored);
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        tolvan::website_data::UserDataMonitor::Instance().setUserId(0);
    }

    static void writeConfiguration(const std::string& text)
    {
        tolvan::test_support::writeFileContents(tolvan::fundamentals::constants::globalConfigurationFilePath, text);
    }

    void storeConfiguration(const std::string& json)
    {
        // The text must be a JSON object: for an array or a plain value the extraction to an
        // object pointer throws.
        session() << tolvan::product_management::ProductConfiguration(
            providedProduct, Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>(),
            tolvan::fundamentals::nullOpt,
            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
        reopenDatabase();
    }

    void execute(const std::string& statement)
    {
        // Takes any SQL text; the tests use it to drop a table and so make the next read fail.
        tolvan::sql_fundamentals::WriteStatement write(session());
        write << statement, tolvan::sql_fundamentals::now;
        reopenDatabase();
    }

    // Stored games are announced on the game-data queue.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
};

TEST_F(ClientCoreProvidersTest, TheUserIdAndTheCloudSavesSwitchAreReadWhenAsked)
{
    tolvan::website_data::UserDataMonitor::Instance().setUserId(4711);
    EXPECT_EQ(core_providers::userIdProvider(), 4711U);
    auto& preferences = tolvan::preferences::Preferences::Instance();
    // Preferences is a singleton too, so the value found here is put back after the loop.
    const bool before = preferences.featureCloudSaves();
    // Trying both values rules out a provider that returns a constant or remembers its first
    // answer.
    for (const bool enabled : {true, false}) {
        preferences.setFeatureCloudSaves(enabled);
        EXPECT_EQ(core_providers::isGlobalCloudStorageEnabledChecker(), enabled);
    }
    preferences.setFeatureCloudSaves(before);
    // The bundle's user id must give the same 4711 as the free function.
    const auto providers = core_providers::cloudSavesProviders();
    EXPECT_EQ(providers.userId(), 4711U);
}

TEST_F(ClientCoreProvidersTest, AnInstalledProductIsACopyOfTheSetsAndAnyOtherIsEmpty)
{
    // Asked before anything is stored, so the later hit is due to the stored product.
    EXPECT_FALSE(core_providers::installedProductProvider(providedProduct));
    const auto folder = (m_folder / "Games" / "Tolvan Game").string();
    core_test::storeInstalledProduct(session(), "1207", folder);
    reopenDatabase();
    const auto product = core_providers::installedProductProvider(providedProduct);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->installPath(), folder);
    EXPECT_FALSE(core_providers::installedProductProvider(ProductId("1208")));
}

TEST_F(ClientCoreProvidersTest, TheConfigurationComesFromAWorkingOverrideElseFromTheDatabase)
{
    {
        // Each capture lives in its own block, so its checks see only the lines of one lookup.
        const tolvan::service_library::LogCapture log;
        const auto none = core_providers::productConfigurationProvider(providedProduct);
        EXPECT_EQ(none.productId(), providedProduct);
        EXPECT_FALSE(none.overlay().hasValue());
        // Having no stored configuration is a normal case and must not be reported as a failed
        // read.
        EXPECT_FALSE(log.contains("has failed to be deserialized"));
    }
    storeConfiguration(R"({"overlay": {"supported": true}})");
    {
        const tolvan::service_library::LogCapture log;
        const auto stored = core_providers::productConfigurationProvider(providedProduct);
        EXPECT_TRUE(stored.isOverlaySupported());
        EXPECT_FALSE(stored.installation.hasValue());
        EXPECT_TRUE(log.contains("Retrieving product configuration for '1207' from database."));
    }

    // The override says false where the database says true, so the result shows which source was
    // used.
    writeConfiguration(R"({"ProductConfiguration": {"1207": {"MacOS": {"overlay": {"supported": false}}}}})");
    {
        const tolvan::service_library::LogCapture log;
        const auto overridden = core_providers::productConfigurationProvider(providedProduct);
        EXPECT_EQ(log.count("Using local override of product configuration for '1207'."), 1U);
        // The overlay must be present as well as unsupported; an absent overlay would not prove
        // that the override was read.
        ASSERT_TRUE(overridden.overlay().hasValue());
        EXPECT_FALSE(overridden.isOverlaySupported());
        EXPECT_FALSE(overridden.installation.hasValue());
    }
    // The installation part stands beside "MacOS", not inside it, and still has to reach the
    // result.
    writeConfiguration(
        R"({"ProductConfiguration": {"1207": {"MacOS": {"overlay": {"supported": false}}, "installation": {"dlcs": []}}}})");
    EXPECT_TRUE(core_providers::productConfigurationProvider(providedProduct).installation.hasValue());

    // An override that does not build: the stored configuration, after one Warning.
    writeConfiguration(R"({"ProductConfiguration": {"1207": {"MacOS": {}, "installation": {"dlcs": 5}}}})");
    const tolvan::service_library::LogCapture log;
    const auto fallback = core_providers::productConfigurationProvider(providedProduct);
    EXPECT_EQ(log.count("Invalid local override of product configuration for '1207': "), 1U);
    EXPECT_TRUE(log.contains(". Retrieving from database."));
    // True is the database's value; the earlier overrides said false.
    EXPECT_TRUE(fallback.isOverlaySupported());

    // An unreadable database: the empty configuration and the Error line.
    writeConfiguration("{}");
    // With the override gone the provider has to turn to the database, and without its table the
    // read fails. Unlike the missing row at the start, this is logged as an error.
    execute("DROP TABLE ProductConfiguration");
    const tolvan::service_library::LogCapture broken;
    const auto empty = core_providers::productConfigurationProvider(providedProduct);
    EXPECT_FALSE(empty.overlay().hasValue());
    EXPECT_EQ(broken.count("ProductConfiguration has failed to be deserialized. Product '1207', error: "), 1U);
}

TEST_F(ClientCoreProvidersTest, TheAuthorizationIsTheStoredOneOrEmptyAndItsSecretIsNeverLogged)
{
    // With no row stored the provider still returns an object, with an empty client id.
    EXPECT_TRUE(core_providers::productAuthorizationProvider(providedProduct).clientId().empty());
    session() << tolvan::website_data::ProductAuthorization(providedProduct, "client-1207", "secret-of-1207",
                                                            std::chrono::system_clock::now());
    reopenDatabase();
    const auto stored = core_providers::productAuthorizationProvider(providedProduct);
    EXPECT_EQ(stored.clientId(), "client-1207");
    EXPECT_EQ(stored.clientSecret(), "secret-of-1207");

    execute("DROP TABLE ProductAuthorizations");
    // Opened after the table is dropped, so it covers just the failing read.
    const tolvan::service_library::LogCapture log;
    const auto empty = core_providers::productAuthorizationProvider(providedProduct);
    // The empty result still carries the id that was asked for.
    EXPECT_EQ(empty.productId(), providedProduct);
    EXPECT_TRUE(empty.clientSecret().empty());
    EXPECT_EQ(log.count("ProductAuthorization has failed to be deserialized. Product '1207', error: "), 1U);
    EXPECT_FALSE(log.contains("secret-of-1207"));
}

}  // namespace
}  // namespace TolvanClient
