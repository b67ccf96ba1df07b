#include "user_library/SubscriptionRelease.h"

#include "client_base/GameDataChangedEvent.h"
#include "client_base/GameDataChangedReason.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Data/SQLite/Utility.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library {
namespace {

using external_platforms_fundamentals::SubscriptionName;
using fundamentals::GameReleaseKey;
using Names = SubscriptionRelease::Subscriptions;

Names subscriptionNames(std::initializer_list<const char*> names)
{
    Names result;
    for (const char* name : names) {
        result.emplace(name);
    }
    return result;
}

std::string subscriptionReleaseText(const SubscriptionRelease& release)
{
    std::ostringstream stream;
    stream << release;
    return stream.str();
}

class SubscriptionReleaseStoreTest : public test_support::MainDatabaseTest {
protected:
    SubscriptionReleaseStoreTest()
    {
        sql_fundamentals::storeLibraryReleases(session(), 31, {GameReleaseKey("steam_4"), GameReleaseKey("steam_5")});
        sql_fundamentals::storeLibraryReleases(session(), 32, {GameReleaseKey("steam_4")});
    }

    // The names linked to the user's release, read by a raw SELECT.
    std::set<std::string> storedNames(unsigned long long userId, const std::string& key)
    {
        std::vector<std::string> names;
        sql_fundamentals::ReadStatement statement(session());
        statement >> "SELECT s.name FROM SubscriptionReleases r JOIN Subscriptions s ON r.subscriptionId = s.id "
                     "JOIN LibraryReleases l ON r.licenseId = l.id WHERE l.userId = ? AND l.releaseKey = ?;",
            Poco::Data::Keywords::bind(static_cast<std::int64_t>(userId)), Poco::Data::Keywords::bind(key),
            Poco::Data::Keywords::into(names), sql_fundamentals::now;
        return {names.begin(), names.end()};
    }

    std::set<std::string> subscriptionRows()
    {
        std::vector<std::string> names;
        sql_fundamentals::ReadStatement statement(session());
        statement >> "SELECT name FROM Subscriptions;", Poco::Data::Keywords::into(names), sql_fundamentals::now;
        return {names.begin(), names.end()};
    }

    int totalChanges() { return sqlite3_total_changes(Poco::Data::SQLite::Utility::dbHandle(session())); }

    std::vector<client_base::GameDataChangedEvent> takeEvents()
    {
        std::vector<client_base::GameDataChangedEvent> events;
        while (auto event = m_gameData.queue()->tryPop()) {
            events.push_back(std::move(*event));
        }
        return events;
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(SubscriptionReleaseStoreTest, StoreBringsTheRowsToExactlyTheEntitysNames)
{
    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"B", "C"}));
    takeEvents();

    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"A", "B"}));
    EXPECT_EQ(storedNames(31, "steam_4"), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(subscriptionRows(), (std::set<std::string>{"A", "B", "C"}));
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("steam_4")});
    EXPECT_EQ(events[0].reasons, std::set{client_base::GameDataChangedReason::SubscriptionsChanged});

    const int before = totalChanges();
    const SubscriptionRelease again(GameReleaseKey("steam_4"), 31, subscriptionNames({"A", "B"}));
    EXPECT_EQ(again.store(session()).first, sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(SubscriptionReleaseStoreTest, ResultsOfEachKindOfStore)
{
    using sql_fundamentals::DatabaseOperationResult;
    const GameReleaseKey key("steam_4");
    EXPECT_EQ(SubscriptionRelease(key, 31).store(session()).first, DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(SubscriptionRelease(key, 31, subscriptionNames({"B", "C"})).store(session()).first,
              DatabaseOperationResult::Inserted);
    EXPECT_EQ(SubscriptionRelease(key, 31, subscriptionNames({"A", "B"})).store(session()).first,
              DatabaseOperationResult::Updated);
    // Another user's same release shares the Subscriptions row but not the links.
    EXPECT_EQ(SubscriptionRelease(key, 32, subscriptionNames({"A"})).store(session()).first,
              DatabaseOperationResult::Inserted);
    EXPECT_EQ(storedNames(32, "steam_4"), (std::set<std::string>{"A"}));
    EXPECT_EQ(storedNames(31, "steam_4"), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(SubscriptionRelease(key, 31).store(session()).first, DatabaseOperationResult::Updated);
    EXPECT_TRUE(storedNames(31, "steam_4").empty());
    EXPECT_FALSE(SubscriptionRelease(key, 31).exists(session()));
    EXPECT_TRUE(SubscriptionRelease(key, 32).exists(session()));
}

TEST_F(SubscriptionReleaseStoreTest, AStoreFailingAfterItsDeleteLeavesTheOldSubscriptions)
{
    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"B", "C"}));
    // Deleting the link to C fails, after A was linked and the link to B deleted.
    sql_fundamentals::WriteStatement trigger(session());
    trigger << "CREATE TEMP TRIGGER refuseUnlinkingC BEFORE DELETE ON SubscriptionReleases "
               "WHEN OLD.subscriptionId = (SELECT id FROM Subscriptions WHERE name = 'C') "
               "BEGIN SELECT RAISE(ABORT, 'unlinking refused'); END;",
        sql_fundamentals::now;

    const SubscriptionRelease onlyA(GameReleaseKey("steam_4"), 31, subscriptionNames({"A"}));
    EXPECT_ANY_THROW(session() << onlyA);
    EXPECT_EQ(storedNames(31, "steam_4"), (std::set<std::string>{"B", "C"}));
}

TEST_F(SubscriptionReleaseStoreTest, AReleaseOutsideTheLibraryFailsItsStoreAndWritesNothing)
{
    const int before = totalChanges();
    const SubscriptionRelease release(GameReleaseKey("steam_77"), 31, subscriptionNames({"A"}));
    EXPECT_ANY_THROW(session() << release);
    EXPECT_EQ(totalChanges(), before);
    EXPECT_TRUE(subscriptionRows().empty());
}

TEST_F(SubscriptionReleaseStoreTest, RetrieveRemoveAndExists)
{
    SubscriptionRelease release(GameReleaseKey("steam_4"), 31, subscriptionNames({"Mine"}));
    const auto missing = release.retrieve(session());
    EXPECT_EQ(missing.first, sql_fundamentals::DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(missing.second, "Failed to retrieve subscription release for GRK 'steam_4' and user '31'.");
    EXPECT_EQ(release.subscriptions(), subscriptionNames({"Mine"}));

    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"A", "B"}));
    EXPECT_EQ(release.retrieve(session()).first, sql_fundamentals::DatabaseOperationResult::Retrieved);
    EXPECT_EQ(release.subscriptions(), subscriptionNames({"A", "B"}));
    EXPECT_TRUE(release.exists(session()));
    release.remove(session());
    EXPECT_FALSE(release.exists(session()));
    EXPECT_EQ(subscriptionRows(), (std::set<std::string>{"A", "B"}));
}

TEST_F(SubscriptionReleaseStoreTest, AllReleasesOfOneUserEachOnceWithAllItsNames)
{
    EXPECT_TRUE(allSubscriptionReleasesFor(session(), 31).empty());
    session() << SubscriptionRelease(GameReleaseKey("steam_5"), 31, subscriptionNames({"X"}));
    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"A", "B"}));
    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 32, subscriptionNames({"Z"}));

    const std::vector<SubscriptionRelease> expected{
        SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"A", "B"})),
        SubscriptionRelease(GameReleaseKey("steam_5"), 31, subscriptionNames({"X"})),
    };
    EXPECT_EQ(allSubscriptionReleasesFor(session(), 31), expected);
    EXPECT_TRUE(allSubscriptionReleasesFor(session(), 99).empty());
}

TEST_F(SubscriptionReleaseStoreTest, AStoredKeyThatIsRefusedOrMalformedFailsTheWholeList)
{
    session() << SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"A"}));
    for (const std::string key : {"unknown_8", "steam_ "}) {
        using Poco::Data::Keywords::bind;
        sql_fundamentals::WriteStatement(session()) << "INSERT OR IGNORE INTO ReleaseKeys(key) VALUES(?);", bind(key),
            sql_fundamentals::now;
        sql_fundamentals::WriteStatement(session()) << "INSERT INTO LibraryReleases(releaseKey, userId) VALUES(?, 31);",
            bind(key), sql_fundamentals::now;
        sql_fundamentals::WriteStatement(session())
            << "INSERT INTO SubscriptionReleases(subscriptionId, licenseId) VALUES((SELECT id FROM Subscriptions "
               "WHERE name = 'A'), (SELECT id FROM LibraryReleases WHERE releaseKey = ?));",
            bind(key), sql_fundamentals::now;
        EXPECT_THROW(static_cast<void>(allSubscriptionReleasesFor(session(), 31)), error_handling::TracedError) << key;
        sql_fundamentals::WriteStatement(session()) << "DELETE FROM LibraryReleases WHERE releaseKey = ?;", bind(key),
            sql_fundamentals::now;
        EXPECT_EQ(allSubscriptionReleasesFor(session(), 31).size(), 1U);
    }
}

TEST(SubscriptionReleaseValuesTest, RefusalsInOrderAndTextForms)
{
    const struct {
        GameReleaseKey key;
        unsigned long long userId;
        const char* message;
    } refusals[] = {
        {GameReleaseKey(fundamentals::known_platform::Unknown, "4"), 0,
         "SubscriptionRelease's GRK may not have unknown platform!"},
        {GameReleaseKey(), 31, "SubscriptionRelease's GRK may not have unknown platform!"},
        {GameReleaseKey("steam_4"), 0, nullptr},
    };
    for (const auto& refusal : refusals) {
        try {
            SubscriptionRelease(refusal.key, refusal.userId);
            ADD_FAILURE() << refusal.key << " was not refused";
        } catch (const error_handling::TracedError& error) {
            if (refusal.message != nullptr) {
                EXPECT_EQ(error_handling::shortErrorMessage(error), refusal.message);
            }
        }
    }

    EXPECT_EQ(subscriptionReleaseText(SubscriptionRelease(GameReleaseKey("steam_4"), 31)),
              "GRK=steam_4, user ID=31, subscriptions=('')");
    EXPECT_EQ(
        subscriptionReleaseText(SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"B", "A"}))),
        "GRK=steam_4, user ID=31, subscriptions=('A', 'B')");

    const SubscriptionRelease one(GameReleaseKey("steam_4"), 31, subscriptionNames({"A"}));
    EXPECT_EQ(one, SubscriptionRelease(one));
    EXPECT_FALSE(one == SubscriptionRelease(GameReleaseKey("steam_4"), 32, subscriptionNames({"A"})));
    EXPECT_FALSE(one == SubscriptionRelease(GameReleaseKey("steam_4"), 31, subscriptionNames({"A", "B"})));
}

}  // namespace
}  // namespace tolvan::user_library
