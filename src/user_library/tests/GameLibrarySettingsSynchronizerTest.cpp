/*
 * Checks how imported tags and the hidden flag of a game are compared with the local tables and
 * which differences are sent to the backend. Each test puts the local state in place with store(),
 * delivers an import action to the synchronizer and then looks at the requests seen by the fake
 * routes and at the log. Covered are the choice of what to send, a refusal by the backend and a
 * refusal because the client is stopping.
 */
#include "user_library/GameLibrarySettingsSynchronizer.h"

#include "external_platform_actions/LibraryDataActions.h"
#include "fundamentals/Optional.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/CanonicalJson.h"
#include "test_support/LoggedLines.h"
#include "user_library/MyIsHidden.h"
#include "user_library/internals/MyTags.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library {
namespace {

using external_platforms::ImportedGameLibrarySettingsAction;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using test_support::BackendRoutes;

class GameLibrarySettingsSynchronizerTest : public testing_support::LibrarySynchronizerTest {
protected:
    // Replaces the complete local state, so a test can call it repeatedly without remnants of the
    // previous call. An absent value leaves its table without a row, which differs from storing
    // false or an empty set. The database is held just for the writes and released again before
    // the action is delivered.
    void store(const Optional<std::set<std::string>>& tags, const Optional<bool>& hidden)
    {
        m_database->reacquire();
        execute("DELETE FROM UserReleaseTags");
        execute("DELETE FROM UserReleaseProperties");
        if (tags.hasValue()) {
            session() << internals::MyTags(m_key, BackendRoutes::userId, *tags);
        }
        if (hidden.hasValue()) {
            session() << MyIsHidden(m_key, BackendRoutes::userId, *hidden);
        }
        m_database->release();
    }

    const GameReleaseKey m_key{BackendRoutes::releaseKey};
    // Built on the sender and executor of the base class. As a member of the derived class it is
    // destroyed before them, so its references stay valid for its whole life.
    GameLibrarySettingsSynchronizer m_synchronizer{m_client.sender(), m_executor};
};

// Runs one table through a single fixture: each row sets its stored state, delivers an import and
// checks the request body and log. Requests accumulate over the rows, so each row counts from
// where the one before it ended.
TEST_F(GameLibrarySettingsSynchronizerTest, OnlyChangedSettingsGoToTheServiceAsTheUsersOwn)
{
    // A constructor rather than an aggregate: GCC takes the members of the rows built before a
    // failing one for uninitialised when it destroys them.
    struct Row {
        Row(const char* rowName, Optional<std::set<std::string>> rowStoredTags, Optional<bool> rowStoredHidden,
            external_platforms_fundamentals::GameLibrarySettings rowImported, std::string rowBody, std::string rowLine)
            : name(rowName), storedTags(std::move(rowStoredTags)), storedHidden(rowStoredHidden),
              imported(std::move(rowImported)), body(std::move(rowBody)), line(std::move(rowLine))
        {
        }

        // Names the failing row through SCOPED_TRACE.
        const char* name;
        // Absent means that no tags are written, while an empty set is still passed to the
        // database; both must count as having no tags.
        Optional<std::set<std::string>> storedTags;
        Optional<bool> storedHidden;
        external_platforms_fundamentals::GameLibrarySettings imported;
        // Empty: no request.
        std::string body;
        // One line that must be logged. Where both settings change, it is the line about the
        // hidden status, and the tags are checked through the body.
        std::string line;
    };
    // Tags are compared exactly, so "rpg" against "RPG" is a change. A missing hidden flag counts
    // as false: importing false over nothing sends no "hidden", importing true does. Removing the
    // stored tags is sent as null rather than an empty list. When both settings differ they share
    // one request, and an unchanged setting is left out of the body.
    const std::vector<Row> rows = {
        {"tags differing in case",
         std::set<std::string>{"rpg"},
         fundamentals::nullOpt,
         {{"RPG"}, false},
         R"({"tags":[{"name":"RPG"}]})",
         "Will set tags for game 'steam_4' to ['RPG']."},
        {"several tags in set order",
         fundamentals::nullOpt,
         fundamentals::nullOpt,
         {{"b", "a"}, false},
         R"({"tags":[{"name":"a"},{"name":"b"}]})",
         "Will set tags for game 'steam_4' to ['a', 'b']."},
        {"no tags over stored ones",
         std::set<std::string>{"a"},
         false,
         {{}, false},
         R"({"tags":null})",
         "Will delete tags on backend for 'steam_4'."},
        {"no tags and none stored",
         fundamentals::nullOpt,
         fundamentals::nullOpt,
         {{}, false},
         "",
         "Skipping upload of game library settings to backend for game 'steam_4'."},
        {"an empty stored set and no tags",
         std::set<std::string>{},
         fundamentals::nullOpt,
         {{}, false},
         "",
         "Skipping upload of game library settings to backend for game 'steam_4'."},
        {"hidden without a stored flag",
         fundamentals::nullOpt,
         fundamentals::nullOpt,
         {{}, true},
         R"({"hidden":true})",
         "Will set hidden status for game 'steam_4' to 'true'."},
        {"shown over a hidden flag",
         fundamentals::nullOpt,
         true,
         {{}, false},
         R"({"hidden":false})",
         "Will set hidden status for game 'steam_4' to 'false'."},
        {"both changed",
         std::set<std::string>{"x"},
         false,
         {{"y"}, true},
         R"({"hidden":true,"tags":[{"name":"y"}]})",
         "Will set hidden status for game 'steam_4' to 'true'."},
        {"nothing changed",
         std::set<std::string>{"a", "b"},
         true,
         {{"a", "b"}, true},
         "",
         "Skipping upload of game library settings to backend for game 'steam_4'."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store(row.storedTags, row.storedHidden);
        // For the second row this is 1, as the first row has already sent its request; a row that
        // sends must raise the count by exactly one.
        const std::size_t before = m_routes.hits("updateRelease");
        // Created anew for each row, so the count of success lines below cannot include those of
        // earlier rows.
        service_library::LogCapture capture(8, {testing_support::operationExecutorLogChannel});
        deliver(ImportedGameLibrarySettingsAction(m_key, row.imported));
        const auto sent = m_routes.requestsOf("updateRelease");
        if (row.body.empty()) {
            // Compares the hits of all routes with those of updateRelease alone, so a request to a
            // different route would fail the check too.
            EXPECT_EQ(m_routes.totalHits(), before);
        } else {
            // ASSERT instead of EXPECT, because back() on an empty vector is undefined. A failure
            // here ends the test, including the rows not yet run.
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back().method, "PUT");
            // Both sides pass through the same canonical form, so the comparison does not depend
            // on the raw text of the body.
            EXPECT_EQ(test_support::canonicalJson(sent.back().body), test_support::canonicalJson(row.body));
        }
        EXPECT_TRUE(capture.contains(row.line));
        // Expected for skipped uploads as well: having nothing to send counts as success.
        EXPECT_EQ(capture.count("Successfully synchronized game library settings for game 'steam_4'"), 1U);
        EXPECT_TRUE(capture.contains("Synchronizing game library settings for game 'steam_4' for user '31'"));
    }
    // The local tables are only read.
    EXPECT_EQ(committedRows("SELECT tag FROM UserReleaseTags ORDER BY tag"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(committedRows("SELECT isHidden FROM UserReleaseProperties"), std::vector<std::string>{"true"});
}

TEST_F(GameLibrarySettingsSynchronizerTest, ARefusedUpdateIsLoggedAsAFailure)
{
    // With nothing stored, both the tag and the hidden flag differ from the import, so a request
    // is certain to be attempted.
    store(fundamentals::nullOpt, fundamentals::nullOpt);
    m_routes.answer("updateRelease", 409, "conflict");
    service_library::LogCapture capture;
    deliver(ImportedGameLibrarySettingsAction(m_key, {{"rpg"}, true}));
    // One hit means that the refused request is not repeated.
    EXPECT_EQ(m_routes.hits("updateRelease"), 1U);
    EXPECT_TRUE(capture.contains("Failed to synchronize game library settings for game 'steam_4', error: "));
    EXPECT_TRUE(capture.contains("409"));
    EXPECT_FALSE(capture.contains("Successfully synchronized"));
}

// A request the client's stop refuses is no failure of the backend's: an Info line says what is
// left undone, and no Error line is made.
TEST_F(GameLibrarySettingsSynchronizerTest, AnUpdateTheStopRefusesIsNotDoneWithoutAnError)
{
    store(fundamentals::nullOpt, fundamentals::nullOpt);
    // Must come before the delivery, so that the update is refused by the sender instead of
    // reaching the backend; the zero hits at the end confirm it.
    m_client.sender().abortAllRequests();
    service_library::LogCapture capture;
    deliver(ImportedGameLibrarySettingsAction(m_key, {{"rpg"}, true}));
    EXPECT_TRUE(
        capture.contains("The game library settings of game 'steam_4' are not synchronized: the client stops ("));
    // Compared with an empty list instead of a count, so a failure prints the unexpected lines.
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(m_routes.hits("updateRelease"), 0U);
}

}  // namespace
}  // namespace tolvan::user_library
