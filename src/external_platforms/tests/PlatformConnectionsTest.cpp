#include "external_platforms/PlatformConnectionEntity.h"

#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::external_platforms {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using fundamentals::SupportedPlatform;

// The rows a complete set of the user holds, each platform with the state given for it (else the
// default one).
std::vector<std::string> expectedRows(unsigned long long user, const std::string& defaultState,
                                      const std::map<std::string, std::string>& states = {})
{
    std::vector<std::string> expected;
    for (const auto& platform : fundamentals::allSupportedPlatforms()) {
        if (fundamentals::isValidExternalPlatform(platform)) {
            const auto state = states.find(platform.str());
            expected.push_back(
                fmt::format("{}|{}|{}", user, platform.str(), state == states.end() ? defaultState : state->second));
        }
    }
    std::sort(expected.begin(), expected.end());
    return expected;
}

class PlatformConnectionsTest : public test_support::MainDatabaseTest {
protected:
    std::vector<std::string> connectionRows(unsigned long long user)
    {
        auto found = rows(
            fmt::format("SELECT userId, platform, connectionState FROM PlatformConnections WHERE userId = {}", user));
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(PlatformConnectionsTest, ANewUserGetsAnUnknownRowPerValidPlatformOnce)
{
    internals::insertMissingPlatformConnections(session(), 31);
    const auto rowsOf31 = connectionRows(31);
    EXPECT_EQ(rowsOf31, expectedRows(31, "Unknown"));
    for (const auto& row : rowsOf31) {
        for (const auto* placeholder : {"|qov|", "|generic|", "|unknown|"}) {
            EXPECT_EQ(row.find(placeholder), std::string::npos) << row;
        }
    }
    const auto changes = totalChanges();
    internals::insertMissingPlatformConnections(session(), 31);
    EXPECT_EQ(totalChanges(), changes);
    EXPECT_TRUE(connectionRows(32).empty());
}

TEST_F(PlatformConnectionsTest, MissingRowsAreAddedAndOtherStatesKept)
{
    internals::insertMissingPlatformConnections(session(), 31);
    execute("DELETE FROM PlatformConnections WHERE userId = 31 AND platform = 'epic'");
    execute("UPDATE PlatformConnections SET connectionState = 'Connected' WHERE userId = 31 AND platform = 'steam'");
    session() << PlatformConnectionEntity(31, SupportedPlatform("retired"), PlatformConnectionState::Connected);
    internals::insertMissingPlatformConnections(session(), 31);
    EXPECT_EQ(connectionRows(31), expectedRows(31, "Unknown", {{"steam", "Connected"}}));
}

TEST_F(PlatformConnectionsTest, UpdateConnectsTheAccountsPlatformsOnly)
{
    internals::insertMissingPlatformConnections(session(), 32);
    internals::updatePlatformConnections(
        session(), 31,
        {ExternalUserId(SupportedPlatform("steam"), "9"), ExternalUserId(SupportedPlatform("epic"), "e")});
    EXPECT_EQ(connectionRows(31), expectedRows(31, "Disconnected", {{"steam", "Connected"}, {"epic", "Connected"}}));
    internals::updatePlatformConnections(session(), 31, {ExternalUserId(SupportedPlatform("steam"), "9")});
    EXPECT_EQ(connectionRows(31), expectedRows(31, "Disconnected", {{"steam", "Connected"}}));
    internals::updatePlatformConnections(session(), 31, {});
    EXPECT_EQ(connectionRows(31), expectedRows(31, "Disconnected"));
    EXPECT_EQ(connectionRows(32), expectedRows(32, "Unknown"));
}

TEST_F(PlatformConnectionsTest, StoringAnUnchangedStateWritesNothing)
{
    session() << PlatformConnectionEntity(31, SupportedPlatform("steam"), PlatformConnectionState::Connected);
    EXPECT_EQ(storeLocked(PlatformConnectionEntity(31, SupportedPlatform("steam"), PlatformConnectionState::Connected)),
              sql_fundamentals::DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(
        storeLocked(PlatformConnectionEntity(31, SupportedPlatform("steam"), PlatformConnectionState::Disconnected)),
        sql_fundamentals::DatabaseOperationResult::Updated);
    EXPECT_EQ(test_support::errorMessageOf(
                  [&] { PlatformConnectionEntity(31, SupportedPlatform("epic")).remove(session()); }),
              "Failed to delete PlatformConnectionEntity for user '31' and platform 'epic'.");
}

TEST_F(PlatformConnectionsTest, AnUnreadableStateIsLoggedByTheMaintenance)
{
    internals::insertMissingPlatformConnections(session(), 31);
    execute("UPDATE PlatformConnections SET connectionState = 'connected' WHERE userId = 31 AND platform = 'steam'");
    EXPECT_EQ(test_support::logicErrorOf([&] { (void)allPlatformConnectionStates(31, session()); }),
              "Unrecognized PlatformConnectionState value: connected");
    service_library::LogCapture log;
    internals::insertMissingPlatformConnections(session(), 31);
    EXPECT_TRUE(log.contains("Error while adding/removing platform connections, error Unrecognized "
                             "PlatformConnectionState value: connected"));
}

TEST(PlatformConnectionStateTest, TextsAndChecks)
{
    EXPECT_EQ(toPlatformConnectionState("Disconnected"), PlatformConnectionState::Disconnected);
    for (const auto* text : {"connected", "", "Unknown "}) {
        EXPECT_EQ(test_support::logicErrorOf([&] { (void)toPlatformConnectionState(text); }),
                  std::string("Unrecognized PlatformConnectionState value: ") + text);
    }
    EXPECT_EQ(test_support::logicErrorOf([] { (void)fmt::format("{}", static_cast<PlatformConnectionState>(3)); }),
              "Unrecognised conversion of the strong enumeration type PlatformConnectionState(3) to its weak type "
              "mapping.");
    EXPECT_EQ(test_support::errorMessageOf([] { PlatformConnectionEntity(0, SupportedPlatform("qov")); }),
              "Illegal user id to cache connectivity state for.");
    EXPECT_EQ(test_support::errorMessageOf([] { PlatformConnectionEntity(31, SupportedPlatform("generic")); }),
              "Illegal platform to cache connectivity state for: generic.");
}

}  // namespace
}  // namespace tolvan::external_platforms
