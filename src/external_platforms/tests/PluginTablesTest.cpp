/*
 * Checks against the test database how plug-in rows and users' plug-in rows are stored, updated,
 * read and removed. A user's row points at a plug-in row, which in turn points at a platform row,
 * so the tests store the plug-in first and remove it last. Results are judged by the outcome a
 * store returns, by the log or the error text, and by the tables read back as text with "|"
 * between the columns. The constructor checks at the end need no database.
 */
#include "external_platforms/PluginSerialization.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;

PluginId pluginOf(const std::string& platform, const std::string& uid)
{
    return PluginId(SupportedPlatform(platform), uid);
}

class PluginTablesTest : public test_support::MainDatabaseTest {
protected:
    // The join turns the platform's key into its name, so a stored plug-in reads as "itchtest|g1".
    // Being an inner join, it leaves out a plug-in whose platform row is missing.
    std::vector<std::string> pluginRows()
    {
        return rows("SELECT pl.name, p.pluginUid FROM Plugins AS p INNER JOIN Platforms AS pl ON p.pluginPlatformId = "
                    "pl.id ORDER BY pl.name, p.pluginUid");
    }
    // Sorted by user and then platform name, so the expected list doesn't depend on the order of
    // the stores: "31|epic|e" comes before "31|steam|new" although steam was stored first.
    std::vector<std::string> userPluginRows()
    {
        return rows("SELECT up.userId, pl.name, p.pluginUid FROM UserPlugins AS up INNER JOIN Plugins AS p ON "
                    "up.pluginId = p.id INNER JOIN Platforms AS pl ON p.pluginPlatformId = pl.id ORDER BY up.userId, "
                    "pl.name");
    }
    // The plug-in goes in first because the user's row refers to it. Two users may share one
    // plug-in, so the plug-in store also has to accept a row that already exists.
    void storeUserPlugin(const std::string& platform, unsigned long long user, const std::string& uid)
    {
        session() << PluginSerialization(pluginOf(platform, uid))
                  << UserPluginSerialization(SupportedPlatform(platform), user, uid);
    }
};

TEST_F(PluginTablesTest, APlatformWithoutItsRowIsRepairedOnce)
{
    // Captures the log from before the first store, since the repair shows there and not in the
    // result: the failed try, the fix and the retry together still return Inserted.
    service_library::LogCapture log;
    EXPECT_EQ(storeLocked(PluginSerialization(pluginOf("itchtest", "g1"))),
              sql_fundamentals::DatabaseOperationResult::Inserted);
    EXPECT_EQ(log.count("Failed to store Plugin for 'itchtest': "), 1u);
    EXPECT_TRUE(log.contains(". Will attempt to fix and retry."));
    // The same plug-in again also returns Inserted, though the table keeps a single row. The
    // unchanged log count shows that the platform row from the first repair was found this time.
    EXPECT_EQ(storeLocked(PluginSerialization(pluginOf("itchtest", "g1"))),
              sql_fundamentals::DatabaseOperationResult::Inserted);
    EXPECT_EQ(log.count("Will attempt to fix and retry."), 1u);
    EXPECT_EQ(pluginRows(), (std::vector<std::string>{"itchtest|g1"}));
}

// A user's plug-in stored for the first time by a caller inside its unit of work: the user's row
// is streamed in inside the store's own savepoint, and it all goes with what the caller opened.
TEST_F(PluginTablesTest, AUsersFirstPluginStoredInsideItsCallersSavepointGoesWithIt)
{
    // Gives each round a user of its own, 500 + round, so rows of one round can't be counted in
    // another.
    const auto userOf = [](int round) { return static_cast<unsigned long long>(500 + round); };
    expectDirectStoresGoWithTheirCaller(
        [this, userOf](int round) {
            (void)storeLocked(PluginSerialization(pluginOf("steam", "g")));
            reopenDatabase();
            return std::make_unique<UserPluginSerialization>(SupportedPlatform("steam"), userOf(round), "g");
        },
        [userOf](int round) {
            // Adds the user's plug-in rows to the user's own row, so the sum is 0 only when both
            // are gone; if both stayed, it would be 1 + 1 = 2.
            const std::string user = std::to_string(userOf(round));
            return "SELECT (SELECT COUNT(*) FROM UserPlugins WHERE userId = " + user +
                   ") + (SELECT COUNT(*) FROM Users WHERE id = " + user + ")";
        });
}

TEST_F(PluginTablesTest, UserRowsBelongToTheirOwnUsers)
{
    storeUserPlugin("steam", 31, "g");
    storeUserPlugin("epic", 31, "e");
    storeUserPlugin("steam", 32, "g");
    EXPECT_EQ(allKnownPluginsForUser(31, session()).size(), 2u);
    const auto of32 = allKnownPluginsForUser(32, session());
    ASSERT_EQ(of32.size(), 1u);
    EXPECT_EQ(fmt::format("{}", of32[0]), "pluginID/steam_g");
    // A user without rows gives an empty list, not an error.
    EXPECT_TRUE(allKnownPluginsForUser(33, session()).empty());

    // Built without a uid: platform and user select the row, and the read fills in the uid.
    UserPluginSerialization read(SupportedPlatform("epic"), 31);
    session() >> read;
    EXPECT_EQ(read, UserPluginSerialization(SupportedPlatform("epic"), 31, "e"));
    // The blanks around the uid are trimmed before the comparison, so " e " matches the stored "e"
    // and nothing is written.
    EXPECT_EQ(storeLocked(UserPluginSerialization(SupportedPlatform("epic"), 31, " e ")),
              sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
}

TEST_F(PluginTablesTest, AnotherUidOfOnePlatformUpdatesOnlyThatRow)
{
    storeUserPlugin("steam", 31, "old");
    storeUserPlugin("epic", 31, "e");
    // The new plug-in needs its row before the user's row can point to it.
    session() << PluginSerialization(pluginOf("steam", "new"));
    // User and platform identify the row, so a different uid changes it from "old" to "new" and
    // adds no second steam row for user 31.
    EXPECT_EQ(storeLocked(UserPluginSerialization(SupportedPlatform("steam"), 31, "new")),
              sql_fundamentals::DatabaseOperationResult::Updated);
    EXPECT_EQ(userPluginRows(), (std::vector<std::string>{"31|epic|e", "31|steam|new"}));
}

TEST_F(PluginTablesTest, APluginRowGoesOnlyAfterItsUserRows)
{
    storeUserPlugin("steam", 31, "g");
    // User 31 still refers to the plug-in, so the removal throws. The row survives the failure,
    // which is why the same removal can succeed once the user's row is gone.
    EXPECT_ANY_THROW(PluginSerialization(pluginOf("steam", "g")).remove(session()));
    UserPluginSerialization(SupportedPlatform("steam"), 31).remove(session());
    PluginSerialization(pluginOf("steam", "g")).remove(session());
    EXPECT_TRUE(pluginRows().empty());
    // Removing a row that isn't there is an error too, for both kinds of record.
    EXPECT_EQ(test_support::errorMessageOf([&] { PluginSerialization(pluginOf("steam", "g")).remove(session()); }),
              "Failed to delete PluginSerialization for plugin 'pluginID/steam_g'.");
    EXPECT_EQ(test_support::errorMessageOf(
                  [&] { UserPluginSerialization(SupportedPlatform("steam"), 31).remove(session()); }),
              "Failed to delete PluginSerialization for platform 'steam' and user '31'.");
}

TEST_F(PluginTablesTest, APluginRowIsNeverReadBack)
{
    PluginSerialization plugin(pluginOf("steam", "g"));
    EXPECT_EQ(test_support::logicErrorOf([&] { (void)plugin.retrieve(session()); }),
              "Entity 'tolvan::external_platforms::PluginSerialization' does not implement retrieve.");
}

// Where an input breaks two rules, the message shows which check runs first: platform "generic"
// with user 0 reports the platform, so the user id is checked after it.
TEST(PluginRecordsTest, ConstructorsCheckInOrder)
{
    const auto failure = [](auto&& make) { return test_support::errorMessageOf(make); };
    EXPECT_EQ(failure([] { UserPluginSerialization(SupportedPlatform("steam"), 7, "   "); }),
              "PluginSerialization ID can't be empty.");
    EXPECT_EQ(failure([] { UserPluginSerialization(SupportedPlatform("generic"), 0, "g"); }),
              "PluginSerialization platform 'generic' isn't valid.");
    EXPECT_EQ(failure([] { UserPluginSerialization(SupportedPlatform("generic"), 0); }),
              "PluginSerialization platform 'generic' isn't valid.");
    EXPECT_EQ(failure([] { UserPluginSerialization(SupportedPlatform("steam"), 0, "g"); }),
              "PluginSerialization user id can't be empty.");
    EXPECT_EQ(failure([] { PluginSerialization(pluginOf("steam", "")); }), "PluginSerialization ID can't be empty.");
    EXPECT_EQ(failure([] { PluginSerialization(pluginOf("qov", "g")); }),
              "PluginSerialization platform 'qov' isn't valid.");
    // The two records treat blanks differently: the user's record trims "\t g \n" to "g", while
    // the plug-in's record keeps " g " as given.
    EXPECT_EQ(UserPluginSerialization(SupportedPlatform("steam"), 7, "\t g \n").pluginId().id(), "g");
    EXPECT_EQ(PluginSerialization(pluginOf("steam", " g ")).pluginId().id(), " g ");
}

}  // namespace
}  // namespace tolvan::external_platforms
