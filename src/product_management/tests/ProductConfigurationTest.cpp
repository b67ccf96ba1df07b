/*
 * Checks the configuration of a product and its three parts, cloud saves, overlay and DLC
 * installation, from JSON through text forms to database rows. The JSON tests need no database and
 * cover defaults, duplicates and error messages. The database tests store a configuration as a
 * whole or a part on its own, read it back, and look at the tables to see that changes touch just
 * what differs. A part stored on its own needs the configuration row of its product first. The
 * last tests check that an undone or failed store leaves no rows behind.
 */
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/JSON/Parser.h>
#include <fmt/format.h>

namespace tolvan::product_management {
namespace {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;

// Extraction throws if the text is not a JSON object at the top level. The returned pointer shares
// ownership, so the object outlives the temporary parser.
Poco::JSON::Object::Ptr configurationJson(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

class ProductConfigurationTest : public test_support::MainDatabaseTest {};

const ProductId configurationProduct("1207");

TEST(CloudSavesConfigurationJsonTest, LocationsFromJson)
{
    const CloudSavesConfiguration configuration(
        configurationProduct,
        configurationJson(R"({"enabled": true, "locations": [{"name": "a", "location": "/x", "regex": ".*\\.sav"},)"
                          R"({"name": "b", "location": "/x"}, {"name": "c", "location": "/X"}]})"));
    EXPECT_TRUE(configuration.enabled);
    // Three locations come in and two stay: the location text is the key, so b is dropped as a
    // second /x and the first entry, a, wins. Case counts, so /X is a separate key, and it sorts
    // before /x.
    ASSERT_EQ(configuration.locations.size(), 2U);
    EXPECT_EQ(toText(configuration),
              "Cloud saves configuration for '1207': enabled=true, locations=(Location: '/X', name: 'c', filtering "
              "on: ''; Location: '/x', name: 'a', filtering on: '.*\\.sav')");
    // The first location is /X, which had no regex in the JSON; even its empty pattern is
    // case-insensitive.
    EXPECT_EQ(configuration.locations.begin()->regex.patternOptions(), QRegularExpression::CaseInsensitiveOption);
    const CloudSavesLocation multiline("n", "l", QRegularExpression("p", QRegularExpression::MultilineOption));
    // Locations that were given different pattern options still compare equal when name, location
    // and pattern text agree.
    EXPECT_EQ(multiline, CloudSavesLocation("n", "l", QRegularExpression("p")));

    // Each row leaves out or mistypes one property, and the message must name that property.
    const struct {
        std::string json;
        std::string message;
    } rows[] = {
        {R"({"locations": []})", "JSON did not contain property: 'enabled'"},
        {R"({"enabled": true, "locations": {}})", "JSON property 'locations' is not an array!"},
        {R"({"enabled": true, "locations": [{"name": "a"}]})", "JSON did not contain property: 'location'"},
        {R"({"enabled": true, "locations": [{"location": "a"}]})", "JSON did not contain property: 'name'"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(test_support::errorMessageOf(
                      [&row] { CloudSavesConfiguration(configurationProduct, configurationJson(row.json)); }),
                  row.message);
    }
    EXPECT_EQ(test_support::errorMessageOf([] { CloudSavesConfiguration(ProductId(), CloudSavesLocationSet{}, true); }),
              "Cloud saves locations' product ID may not be empty");
}

// A location's name becomes a folder below the backup folder the user chose: a name that is not one
// plain name is left out where the remote configuration is read, with a Warning naming it.
TEST(CloudSavesConfigurationJsonTest, ALocationNameThatIsNoPlainNameIsLeftOut)
{
    // The last name is a, two backslashes and b in memory. The JSON parser reads the pair as one
    // escaped backslash, so the configuration sees a single one.
    for (const std::string name : {"../outside", "/abs", "a/b", "..", ".", "", "a\\\\b"}) {
        SCOPED_TRACE(name);
        // A new capture for each name, so a message from an earlier round cannot satisfy the
        // check.
        const service_library::LogCapture log;
        // The second location is valid and must survive, which shows that a bad name costs its own
        // entry and not the whole configuration. Doubled braces in the format text stand for
        // single ones.
        const CloudSavesConfiguration configuration(
            configurationProduct,
            configurationJson(fmt::format(R"({{"enabled": true, "locations": [{{"name": "{}", "location": "/x"}},)"
                                          R"({{"name": "saves", "location": "/y"}}]}})",
                                          name)));
        ASSERT_EQ(configuration.locations.size(), 1U);
        EXPECT_EQ(configuration.locations.begin()->name, "saves");
        // The log has the name as parsed, so the expected text for the backslash case has one
        // backslash where the JSON source had two.
        const auto jsonName = name == "a\\\\b" ? std::string("a\\b") : name;
        EXPECT_TRUE(log.contains(fmt::format("Cloud saves location name '{}' of product '1207' is not a plain name; "
                                             "the location is left out.",
                                             jsonName)));
    }
    // Dots are refused only when they are the whole name, so a name that merely begins or ends
    // with two dots is fine.
    for (const std::string name : {"saves", "..a", "a..", "My Saves", "__default"}) {
        EXPECT_TRUE(isPlainCloudSavesLocationName(name)) << name;
    }
    // The explicit length keeps the null character inside the view; without it the text would end
    // after the a and look plain.
    EXPECT_FALSE(isPlainCloudSavesLocationName(std::string_view("a\0b", 3)));
}

TEST(OverlayAndInstallationJsonTest, PartsFromJson)
{
    const auto overlayOf = [](const std::string& text) {
        return OverlayConfiguration(configurationProduct, *json::Object::parse(text));
    };
    // A missing injection method reads as default and missing flags as an empty set.
    EXPECT_EQ(toText(overlayOf(R"({"supported": true})")), "Overlay supported=true using method 'default', flags={}");
    // A null counts as missing, so this equals an overlay built from the product id alone.
    EXPECT_EQ(overlayOf(R"({"supported": false, "injection": null, "flags": null})"),
              OverlayConfiguration(configurationProduct));
    // Flags form a set: b, a, b comes out as a, b.
    EXPECT_EQ(
        fmt::format("{}", overlayOf(R"({"supported": true, "injection": "eac_compatible", "flags": ["b", "a", "b"]})")),
        "Overlay supported=true using method 'eac_compatible', flags={a, b}");
    // The supported property has no default, so leaving it out is an error.
    EXPECT_THROW(overlayOf(R"({"injection": "x"})"), json::JsonError);

    const auto installationOf = [](const std::string& text) {
        return InstallationConfiguration::fromJson(configurationProduct, *json::Object::parse(text));
    };
    // Without installDlcsWithBaseGame the default is true, and it also applies to a DLC that is
    // not listed.
    EXPECT_TRUE(installationOf(R"({"dlcs": []})").shouldInstallDlcWithBaseGame(ProductId("9")));
    // DLC 2 is listed without a rule of its own, so it follows the default of false just as the
    // unlisted 9 does.
    const auto followsDefault = installationOf(R"({"dlcs": [{"productId": "2"}], "installDlcsWithBaseGame": false})");
    EXPECT_FALSE(followsDefault.shouldInstallDlcWithBaseGame(ProductId("2")));
    EXPECT_FALSE(followsDefault.shouldInstallDlcWithBaseGame(ProductId("9")));
    service_library::LogCapture capture;
    // DLC 2 appears twice and the first entry, true, wins over the later false. The entry with an
    // empty product id is logged and skipped without failing the rest, and the unlisted 4 gets the
    // default of false.
    const auto ownRules = installationOf(
        R"({"dlcs": [{"productId": "2", "installWithBaseGame": true}, {"productId": "2", "installWithBaseGame": false},)"
        R"({"productId": ""}, {"productId": "3", "installWithBaseGame": false}], "installDlcsWithBaseGame": false})");
    EXPECT_TRUE(ownRules.shouldInstallDlcWithBaseGame(ProductId("2")));
    EXPECT_FALSE(ownRules.shouldInstallDlcWithBaseGame(ProductId("4")));
    EXPECT_TRUE(capture.contains("Failed to retrieve a DLC installation configuration: empty product ID."));
    // An empty dlcs list is accepted, but a missing one is an error.
    EXPECT_THROW(installationOf(R"({"installDlcsWithBaseGame": false})"), json::JsonError);
    // A DLC without its own value prints as <default>, which keeps it apart from an explicit
    // false.
    const InstallationConfiguration text(ProductId("1"), true, {{ProductId("2"), {}}, {ProductId("3"), false}});
    EXPECT_EQ(fmt::format("{}", text), "Installation config for '1': installDlcsWithBaseGame=true, dlcs=('2': "
                                       "installWithBaseGame=<default> | '3': installWithBaseGame=false)");
}

TEST(ProductConfigurationJsonTest, PartsTimesAndMismatches)
{
    service_library::LogCapture capture;
    // 12,700,000 microseconds are 12.7 seconds; the configuration cuts this to 12 whole seconds,
    // so the fraction is dropped and not rounded up.
    const auto twelvePointSeven = ProductConfiguration::TimePoint(std::chrono::microseconds(12700000));
    const ProductConfiguration bare(configurationProduct, configurationJson(R"({"cloudStorage": [1]})"), {},
                                    twelvePointSeven);
    // A cloudStorage value that is not an object is logged and treated as if there were none, so
    // the configuration is still built.
    EXPECT_FALSE(bare.cloudSaves().hasValue());
    EXPECT_FALSE(bare.isCloudSavesSupported());
    EXPECT_FALSE(bare.isOverlaySupported());
    EXPECT_TRUE(capture.contains(
        R"(Product configuration for product '1207' has field 'cloudStorage' but it's not an object: {"cloudStorage":[1]})"));
    EXPECT_EQ(bare.createdAt.time_since_epoch(), std::chrono::seconds(12));
    EXPECT_EQ(fmt::format("{}", bare), "Configuration Stored At: 1970-01-01 00:00:12.000000 for '1207' <NULL> <NULL>");

    // Here cloudStorage is an object, so it is parsed as a cloud-saves part, and an error in that
    // part ends the construction of the whole configuration.
    EXPECT_EQ(test_support::errorMessageOf([] {
                  ProductConfiguration(configurationProduct,
                                       configurationJson(R"({"cloudStorage": {"locations": []}})"), {}, {});
              }),
              "JSON did not contain property: 'enabled'");
    // Each part carries its own product id, which must equal that of the configuration. Both parts
    // are wrong here, and the cloud saves are reported because they are checked first.
    EXPECT_EQ(test_support::errorMessageOf([] {
                  ProductConfiguration(configurationProduct, CloudSavesConfiguration(ProductId("5")),
                                       OverlayConfiguration(ProductId("6")),
                                       InstallationConfiguration(configurationProduct, {}, {}));
              }),
              "Product configuration product ID mismatch: '1207' != '5' (cloud saves)");
    // With matching cloud saves the check goes on to the overlay.
    EXPECT_EQ(test_support::errorMessageOf([] {
                  ProductConfiguration(configurationProduct, CloudSavesConfiguration(configurationProduct),
                                       OverlayConfiguration(ProductId("6")),
                                       InstallationConfiguration(configurationProduct, {}, {}));
              }),
              "Product configuration product ID mismatch: '1207' != '6' (overlay)");
}

// Takes one configuration through insert, read, unchanged store, update and removal. The steps
// build on each other, so the expected rows at each point depend on the stores before it.
TEST_F(ProductConfigurationTest, StoresUpdatesAndRemovesParts)
{
    // The product row exists beforehand with a name, and storing the configuration must not
    // overwrite it.
    execute("INSERT INTO Products (id, name) VALUES (1207, 'Kept name')");
    CloudSavesLocationSet locations{CloudSavesLocation("a", "/a", QRegularExpression()),
                                    CloudSavesLocation("b", "/b", QRegularExpression("x"))};
    // DLC 2 has its own rule and DLC 4 has none; neither has a row in Products yet.
    ProductConfiguration configuration(
        configurationProduct, CloudSavesConfiguration(configurationProduct, locations, true),
        OverlayConfiguration(configurationProduct, true, OverlayInjectionMethod{"default"},
                             {OverlayFlag{"a"}, OverlayFlag{"b"}}),
        InstallationConfiguration(configurationProduct, false, {{ProductId("2"), true}, {ProductId("4"), {}}}));
    // 1,700,000,000 seconds after the epoch is 2023-11-14 22:13:20 in UTC, the text expected in
    // the table below.
    configuration.createdAt = ProductConfiguration::TimePoint(std::chrono::seconds(1700000000));
    EXPECT_EQ(storeLocked(configuration), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT name FROM Products WHERE id = 1207"), std::vector<std::string>{"Kept name"});
    EXPECT_EQ(rows("SELECT createdAt FROM ProductConfiguration"), std::vector<std::string>{"2023-11-14 22:13:20"});
    EXPECT_EQ(rows("SELECT location, name, regex FROM CloudSavesLocations ORDER BY location"),
              (std::vector<std::string>{"/a|a|", "/b|b|x"}));
    // The store added the missing product rows for both DLCs, with the configured product as their
    // parent.
    EXPECT_EQ(rows("SELECT id, parentId FROM Products WHERE id IN (2, 4) ORDER BY id"),
              (std::vector<std::string>{"2|1207", "4|1207"}));

    // Only the product id is set before reading; it is the key by which the stream fills in the
    // rest.
    ProductConfiguration read(configurationProduct);
    session() >> read;
    EXPECT_EQ(read, configuration);
    // The creation time is compared separately, so this check does not rest on the equality
    // operator including it.
    EXPECT_EQ(read.createdAt, configuration.createdAt);

    // Nothing written for an unchanged configuration.
    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(configuration), DatabaseOperationResult::AlreadyUpToDate);
    // The change counter has not moved, so the store did not rewrite rows with the values they
    // already had.
    EXPECT_EQ(totalChanges(), before);

    // Changed parts are updated in place; a removed part's rows go.
    ProductConfiguration changed(
        configurationProduct,
        CloudSavesConfiguration(configurationProduct,
                                CloudSavesLocationSet{CloudSavesLocation("a2", "/a", QRegularExpression("y"))}, false),
        {}, InstallationConfiguration(configurationProduct, false, {{ProductId("2"), false}, {ProductId("3"), {}}}),
        configuration.createdAt);
    // Every kind of difference is in this one store: location /a gets a new name and pattern, /b
    // goes, the overlay is left out, DLC 2 turns from true to false, 3 is new and 4 goes.
    EXPECT_EQ(storeLocked(changed), DatabaseOperationResult::Updated);
    EXPECT_EQ(rows("SELECT location, name, regex FROM CloudSavesLocations"), std::vector<std::string>{"/a|a2|y"});
    EXPECT_TRUE(rows("SELECT * FROM OverlayConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM OverlayConfigurationFlags").empty());
    // A DLC without its own rule is stored as NULL, so it keeps following the default.
    EXPECT_EQ(rows("SELECT dlcId, installWithBaseGame FROM DlcInstallationConfiguration ORDER BY dlcId"),
              (std::vector<std::string>{"2|false", "3|<NULL>"}));
    ProductConfiguration reread(configurationProduct);
    session() >> reread;
    EXPECT_FALSE(reread.overlay().hasValue());
    EXPECT_EQ(reread, changed);

    // Empty locations delete the rows; removing the configuration cascades to every part.
    ProductConfiguration noLocations(configurationProduct, CloudSavesConfiguration(configurationProduct), {}, {},
                                     configuration.createdAt);
    session() << noLocations;
    EXPECT_TRUE(rows("SELECT * FROM CloudSavesLocations").empty());
    // The cloud-saves row itself stays, with enabled at its default of false; an empty set of
    // locations is not the same as having no cloud-saves part.
    EXPECT_EQ(rows("SELECT enabled FROM CloudSavesConfiguration"), std::vector<std::string>{"false"});
    sql_fundamentals::deleteEntry(session(), noLocations);
    EXPECT_TRUE(rows("SELECT * FROM CloudSavesConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM InstallationConfiguration").empty());

    ProductConfiguration missing(ProductId("77"));
    // A missing row is reported through the returned pair of result and text.
    const auto outcome = missing.retrieve(session());
    EXPECT_EQ(outcome.first, DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(outcome.second, "ProductConfiguration for product '77' is missing");
}

// Stores the overlay twice on its own. Flag a is in both stores, b only in the first and c only in
// the second, so b must go, c must be added and a must remain.
TEST_F(ProductConfigurationTest, OverlayFlagsAreUpdatedByDifference)
{
    // The configuration row goes in first, with all three parts empty, so that the overlay has a
    // row to belong to.
    session() << ProductConfiguration(configurationProduct, {}, {}, {}, {});
    session() << OverlayConfiguration(configurationProduct, true, OverlayInjectionMethod{"default"},
                                      {OverlayFlag{"a"}, OverlayFlag{"b"}});
    session() << OverlayConfiguration(configurationProduct, true, OverlayInjectionMethod{"eac_compatible"},
                                      {OverlayFlag{"a"}, OverlayFlag{"c"}});
    EXPECT_EQ(rows("SELECT flag FROM OverlayConfigurationFlags ORDER BY flag"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(rows("SELECT injectionMethod FROM OverlayConfiguration"), std::vector<std::string>{"eac_compatible"});
    // Removing an overlay that was never stored is not an error.
    EXPECT_NO_THROW(OverlayConfiguration(ProductId("999")).remove(session()));
}

// The cloud-save records of a product stored for the first time by a caller inside its unit of
// work: the product's row and the locations are streamed in inside the store's own savepoint, and
// it all goes with what the caller opened; the same for the cloud-save part stored on its own.
TEST_F(ProductConfigurationTest, AFirstStoreInsideItsCallersSavepointGoesWithIt)
{
    // Gives each round its own product, for example 6002 for round 2, so a store is a first store
    // and not an update of rows from an earlier round.
    const auto productOf = [](int firstProduct, int round) { return ProductId(std::to_string(firstProduct + round)); };
    const auto locations = [] {
        return CloudSavesLocationSet{CloudSavesLocation("a", "/a", QRegularExpression()),
                                     CloudSavesLocation("b", "/b", QRegularExpression("x"))};
    };
    // The configuration's own row, its cloud-save rows and the product's row.
    const auto rowsOf = [productOf](int firstProduct) {
        // Returns one query that adds up the rows of a product in four tables. A fully stored
        // configuration with these locations gives 1 + 1 + 2 + 1 = 5, and any row left behind
        // shows up in the sum.
        return [productOf, firstProduct](int round) {
            const std::string id = productOf(firstProduct, round).str();
            return "SELECT (SELECT COUNT(*) FROM ProductConfiguration WHERE productId = " + id +
                   ") + (SELECT COUNT(*) FROM CloudSavesConfiguration WHERE productId = " + id +
                   ") + (SELECT COUNT(*) FROM CloudSavesLocations WHERE productId = " + id +
                   ") + (SELECT COUNT(*) FROM Products WHERE id = " + id + ")";
        };
    };
    {
        SCOPED_TRACE("a configuration with its cloud saves");
        expectDirectStoresGoWithTheirCaller(
            [productOf, locations](int round) {
                // A separate base of 6000 here and 7000 below keeps the two cases from meeting
                // each other's rows.
                const ProductId id = productOf(6000, round);
                return std::make_unique<ProductConfiguration>(id, CloudSavesConfiguration(id, locations(), true),
                                                              fundamentals::nullOpt, fundamentals::nullOpt,
                                                              ProductConfiguration::TimePoint());
            },
            rowsOf(6000));
    }
    {
        SCOPED_TRACE("the cloud saves of a stored configuration");
        expectDirectStoresGoWithTheirCaller(
            [this, productOf, locations](int round) {
                // The configuration row is stored beforehand without cloud saves, so the object
                // returned for the test is the cloud-save part alone, which then has its parent
                // row in place.
                const ProductId id = productOf(7000, round);
                (void)storeLocked(ProductConfiguration(id));
                reopenDatabase();
                return std::make_unique<CloudSavesConfiguration>(id, locations(), true);
            },
            rowsOf(7000));
    }
}

TEST_F(ProductConfigurationTest, FailureHalfWayLeavesNothingNew)
{
    // A constraint error in a later statement of the store: the installation rows refer to a
    // configuration row that a trigger refuses.
    execute("CREATE TRIGGER refuseInstallation BEFORE INSERT ON InstallationConfiguration BEGIN SELECT "
            "RAISE(ABORT, 'refused'); END;");
    // All three parts are present, so the store has other rows to write besides the one that the
    // trigger refuses.
    const ProductConfiguration configuration(configurationProduct, CloudSavesConfiguration(configurationProduct),
                                             OverlayConfiguration(configurationProduct),
                                             InstallationConfiguration(configurationProduct, true, {}));
    // ABORT in SQLite undoes just the statement that raised it. Rows from earlier statements of
    // the same store go away only because the store rolls back its own work.
    EXPECT_THROW(session() << configuration, sql_fundamentals::GeneralDatabaseError);
    // None of the three tables may keep a row, whichever of them were written before the refusal.
    EXPECT_TRUE(rows("SELECT * FROM ProductConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM CloudSavesConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM OverlayConfiguration").empty());
}

}  // namespace
}  // namespace tolvan::product_management
