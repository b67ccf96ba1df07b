#include "user_library/internals/GamesDb.h"

#include "backend_apis/LibraryCertificateStorage.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/GamesDbRelease.h"
#include "games_db_data/OriginalGameLink.h"
#include "http/SynchronousRequest.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/internals/GamesDbApi.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>

#include <string>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using games_db_data::GameId;
using test_support::BackendRoutes;

class GamesDbLinksTest : public testing_support::UserDataDatabaseTest {
protected:
    // An empty result means that no game is known, while a failed request or an unusable answer
    // comes out as an exception. The table test below depends on that difference.
    Optional<GameId> gameIdOf(const std::string& key)
    {
        return gamesdb::gameId(m_abort, GameReleaseKey(key), session(), m_client.sender());
    }

    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
};

TEST_F(GamesDbLinksTest, TheGameOfAReleaseComesFromItsKeyItsStoredLinkOrTheGamesDatabase)
{
    // A game added by hand is its own game: neither the database nor the network is asked.
    EXPECT_EQ(gameIdOf("generic_8"), Optional<GameId>(GameId("8")));
    // The generic release is formed from the game id, so a key that is already generic maps to
    // itself.
    EXPECT_EQ(gamesdb::genericRelease(m_abort, GameReleaseKey("generic_8"), session(), m_client.sender()),
              Optional<GameReleaseKey>(GameReleaseKey("generic_8")));
    EXPECT_EQ(m_routes.totalHits(), 0U);
    EXPECT_TRUE(rows("SELECT releaseKey FROM ReleaseProperties;").empty());

    // A stored link wins over the games database.
    gamesdb::updateReleaseToGameMapping(GameReleaseKey("steam_4"), GameId("77"), session());
    EXPECT_EQ(committedRows("SELECT releaseKey, gameId FROM ReleaseProperties;"),
              std::vector<std::string>{"steam_4|77"});
    EXPECT_EQ(gameIdOf("steam_4"), Optional<GameId>(GameId("77")));
    // The stored id 77 gives the key "generic_77", without a request for the release or the game.
    EXPECT_EQ(gamesdb::genericRelease(m_abort, GameReleaseKey("steam_4"), session(), m_client.sender()),
              Optional<GameReleaseKey>(GameReleaseKey("generic_77")));
    EXPECT_EQ(m_routes.totalHits(), 0U);

    // Without a link the games database names the game, and nothing is stored.
    execute("DELETE FROM ReleaseProperties;");
    // Deleting the row is what opens the way to the network: the same key now gives g1 from the
    // backend route instead of 77.
    EXPECT_EQ(gameIdOf("steam_4"), Optional<GameId>(GameId("g1")));
    EXPECT_EQ(m_routes.hits("gamesDbExternalRelease"), 1U);
    EXPECT_FALSE(games_db_data::OriginalGameLink(GameReleaseKey("steam_4"), {}).exists(session()));
}

TEST_F(GamesDbLinksTest, AReleaseTheGamesDatabaseCannotNameAGameFor)
{
    // Status and body form the backend's answer. The outcome is a part of the text the lookup must
    // end with: "nothing" for an empty result, otherwise a piece of the exception's message.
    struct Case {
        int status;
        std::string body;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {404, "", "nothing"},
        {200,
         R"({"platform_id": "steam", "external_id": "4", "title": {"*": "Four"}, "game": {"title": {"*": "Four"}}})",
         "Obtained GameRelease for grk steam_4 which doesn't contain game backend id."},
        {403, "", "failed"},
        {200, "x{", "is no object"},
    };
    for (const Case& test : cases) {
        m_routes.answer("gamesDbExternalRelease", test.status, test.body);
        // One string holds the three possible endings. It stays "nothing" for an empty result,
        // becomes "a game" for a value, which matches none of the cases, and takes the message of
        // an exception.
        std::string outcome = "nothing";
        try {
            if (gameIdOf("steam_4").hasValue()) {
                outcome = "a game";
            }
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_THAT(outcome, testing::HasSubstr(test.outcome)) << test.status << " " << test.body;
    }
    // Four cases give four requests, so no answer is remembered for the next case and the failures
    // are not asked for again.
    EXPECT_EQ(m_routes.hits("gamesDbExternalRelease"), cases.size());
}

TEST_F(GamesDbLinksTest, AReleaseIsFetchedByItsIdOrKeyWithTheStoredCertificate)
{
    GamesDbApi api(m_client.sender());
    const auto& unpaused = fundamentals::PauseSignal::nonPauseable_;
    const auto& neutral = fundamentals::language::Language::NeutralLanguage;
    // A fetch by release id goes to the "gamesDbRelease" route, while the fetches by release key
    // below go to "gamesDbExternalRelease".
    const Optional<games_db::GamesDbRelease> byId =
        api.fetchReleaseData(games_db_data::ReleaseId(BackendRoutes::releaseId), neutral, m_abort, unpaused);
    ASSERT_TRUE(byId.hasValue());
    EXPECT_EQ(byId->gameReleaseKey(), GameReleaseKey("steam_4"));
    EXPECT_EQ(byId->title(), Optional<std::string>("Four"));
    EXPECT_EQ(m_routes.hits("gamesDbRelease"), 1U);

    // The certificate is stored under both user and release key, and has to be there before the
    // request is built.
    backend_apis::LibraryCertificateStorage::Instance().setCertificate(BackendRoutes::userId, GameReleaseKey("steam_4"),
                                                                       "certificate-of-four");
    EXPECT_TRUE(api.fetchReleaseData(GameReleaseKey("steam_4"), neutral, m_abort, unpaused).hasValue());
    // Cleared before the assertions, because a failing ASSERT_EQ leaves the test at once and the
    // certificate would stay for later tests in the process.
    backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
    const auto sent = m_routes.requestsOf("gamesDbExternalRelease");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].header("X-QOV-Library-Cert"), "certificate-of-four");

    // This step comes last because the signal stays raised for the rest of the test. An aborted
    // fetch gives an empty result, not an exception.
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_FALSE(api.fetchReleaseData(GameReleaseKey("steam_4"), neutral, m_abort, unpaused).hasValue());
}

TEST(GamesDbPrefetcherTest, AnObjectIsHandedOverOnceAndAStoreReplacesTheEarlierOne)
{
    gamesdb::GamesDbPrefetcher prefetcher;
    const GameReleaseKey key("steam_4");
    // A key never stored reads as null, the same as a key whose object was already taken.
    EXPECT_EQ(prefetcher.readAndDeleteGameByGrk(key), nullptr);
    auto first = std::make_unique<games_db::GamesDbObject>();
    first->setTitle(std::string("First"));
    prefetcher.storeGameByGrk(key, std::move(first));
    auto second = std::make_unique<games_db::GamesDbObject>();
    second->setTitle(std::string("Second"));
    // The prefetcher owns what it is given and keeps one object for a key. "First" is replaced,
    // not queued: after "Second" is taken, the next read gives null.
    prefetcher.storeGameByGrk(key, std::move(second));
    const auto taken = prefetcher.readAndDeleteGameByGrk(key);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->title(), Optional<std::string>("Second"));
    EXPECT_EQ(prefetcher.readAndDeleteGameByGrk(key), nullptr);
}

}  // namespace
}  // namespace tolvan::user_library::internals
