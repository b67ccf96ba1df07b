#include "user_library/GamesDbApi.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/GamesDbReleaseProvider.h"
#include "http/SynchronousRequest.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/ReleaseKeyTranslator.h"
#include "user_library/tests/GamesDbAnswersTestSupport.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using games_db_data::GameId;
using test_support::BackendRoutes;
using testing_support::gamesDbGameReleases;
using testing_support::gamesDbReleaseBody;

// Needed by the lookups by title, game id and release id; the lookup by release key takes no
// language.
const fundamentals::language::Language gamesDbApiTestLanguage("en-US");

class GamesDbApiTest : public testing::Test {
protected:
    std::vector<std::string> gameIdsOf(const std::vector<games_db::GamesDbGame>& games)
    {
        std::vector<std::string> ids;
        for (const auto& game : games) {
            ids.push_back(game.backendId().hasValue() ? game.backendId()->str() : "<none>");
        }
        return ids;
    }

    // The order of these members matters: the answers and the api both take this client's sender,
    // so the client must be built before them and destroyed after them.
    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    testing_support::GamesDbAnswers m_answers{m_client.sender()};
    fundamentals::AbortSignal m_abort;
    const fundamentals::PauseSignal& m_pause = fundamentals::PauseSignal::nonPauseable_;
    GamesDbApi m_api{m_client.sender()};
};

TEST_F(GamesDbApiTest, TitleSearchReadsTheItemsAndFailsOnAnswersItCannotRead)
{
    struct Row {
        const char* name;
        int status;
        std::string body;
        // Ids in the order of the answer's items, not sorted: g2 comes before g1 in the first row.
        std::vector<std::string> games;
        // Empty: no error.
        std::string error = {};
        std::string warning = {};
    };
    // The rows separate three outcomes. A 400 gives an empty list and a warning, a 500 or an
    // unreadable body throws, and a readable list gives its games. One bad item fails the whole
    // search: with g1 followed by the number 5, the call throws and does not return g1 alone.
    const std::vector<Row> rows = {
        {"two games in order",
         200,
         R"({"items": [{"id": "g2", "title": {"*": "Four"}}, {"id": "g1", "title": {"*": "Four II"}}]})",
         {"g2", "g1"}},
        {"no games", 200, R"({"items": []})", {}},
        {"a refused title",
         400,
         "bad",
         {},
         "",
         "400 Bad request response from ZidavAV title search. Queried title: 'Four'"},
        {"items an object", 200, R"({"items": {}})", {}, "JSON property 'items' is not an array!"},
        {"no items", 200, R"({"count": 0})", {}, "JSON property 'items' is not an array!"},
        {"no JSON", 200, "x{", {}, "Failed to deserialize game data for query 'Four'. Error: "},
        {"JSON but no object", 200, "[1]", {}, "Failed to deserialize game data for query 'Four'."},
        {"an item that is no game", 200, R"({"items": [{"id": "g1"}, 5]})", {}, "extracting games of the title search"},
        // Last: a server error holds the path's later requests back for a while.
        {"a server error", 500, "broken", {}, "500"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_routes.answer("gameIds", row.status, row.body);
        service_library::LogCapture log;
        // The counter runs on across the rows, so each row compares against its own starting
        // value.
        const std::size_t before = m_routes.hits("gameIds");
        if (row.error.empty()) {
            EXPECT_EQ(gameIdsOf(m_api.fetchGamesDataByQuery(m_abort, m_pause, "Four", gamesDbApiTestLanguage)),
                      row.games);
        } else {
            // The matcher has to make the call itself to catch the exception, hence the lambda. It
            // accepts anything derived from std::exception whose message contains the text.
            EXPECT_THAT([&] { m_api.fetchGamesDataByQuery(m_abort, m_pause, "Four", gamesDbApiTestLanguage); },
                        testing::ThrowsMessage<std::exception>(testing::HasSubstr(row.error)));
        }
        // Fatal on purpose: the next check calls back() on the recorded requests, which is
        // undefined if there are none.
        ASSERT_EQ(m_routes.hits("gameIds"), before + 1);
        EXPECT_EQ(m_routes.requestsOf("gameIds").back().query, "title=Four");
        if (!row.warning.empty()) {
            EXPECT_EQ(log.count(row.warning), 1U);
        }
    }

    // Aborted before the request: nothing is asked.
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    const std::size_t before = m_routes.hits("gameIds");
    // An aborted search returns the same empty list as a search without matches, so a caller has
    // to look at the signal to tell them apart.
    EXPECT_TRUE(m_api.fetchGamesDataByQuery(m_abort, m_pause, "Four", gamesDbApiTestLanguage).empty());
    EXPECT_EQ(m_routes.hits("gameIds"), before);
}

TEST_F(GamesDbApiTest, GamesByIdKeepTheFirstAnswerOfAnIdAndOneFailureStopsNoOther)
{
    EXPECT_TRUE(m_api.fetchGamesDataByIds(m_abort, m_pause, {}, gamesDbApiTestLanguage).empty());
    EXPECT_EQ(m_routes.totalHits(), 0U);

    // g2, g3 and g4 get paths of their own; g1 is left to the general game route, which is why the
    // two are counted separately below.
    m_answers.answer("/games/g2", 404, "{}");
    m_answers.answer("/games/g3", 200, "x{");
    m_answers.answer("/games/g4", 200,
                     R"({"id": "g4", "title": {"*": "Four"}, "releases": [{"platform_id": "qov", )"
                     R"("external_id": "4"}]})");
    service_library::LogCapture log;
    const auto games = m_api.fetchGamesDataByIds(m_abort, m_pause,
                                                 {GameId("g1"), GameId("g2"), GameId("g1"), GameId("g3"), GameId("g4")},
                                                 gamesDbApiTestLanguage);
    // g1 is listed twice and is requested twice. The result has one entry for it, so five ids
    // asked give four entries.
    EXPECT_EQ(m_routes.hits("gamesDbGame"), 2U);
    EXPECT_EQ(m_answers.hits("/games/g4"), 1U);
    ASSERT_EQ(games.size(), 4U);
    ASSERT_TRUE(games.at(GameId("g1")).hasValue());
    EXPECT_EQ(games.at(GameId("g1"))->title(), fundamentals::Optional<std::string>("Four"));
    // A failed id stays in the map with an empty value, for the 404 of g2 as for the unreadable
    // body of g3, and g4 after them is still fetched.
    EXPECT_FALSE(games.at(GameId("g2")).hasValue());
    EXPECT_FALSE(games.at(GameId("g3")).hasValue());
    ASSERT_TRUE(games.at(GameId("g4")).hasValue());
    EXPECT_EQ(games.at(GameId("g4"))->releases(), std::vector<GameReleaseKey>{GameReleaseKey("qov_4")});
    EXPECT_TRUE(log.contains("404 - Not Found response retrieved when getting data for the game 'g2'."));
    EXPECT_TRUE(log.contains("There was a problem while parsing game response from ZidavAV for the game 'g3'. "
                             "Message: Failed game data from games db resource 'games/g3' as a JSON.."));
}

TEST_F(GamesDbApiTest, AReleaseFetchedByIdIsThenFoundByItsKeyWithoutARequest)
{
    // The body names release r20 with key qov_20 although r1 is asked for. The key under which the
    // release is found later comes from the body's platform and external id.
    m_routes.answer("gamesDbRelease", 200, gamesDbReleaseBody("qov", "20", "null"));
    const auto release =
        m_api.fetchReleaseData(games_db_data::ReleaseId("r1"), gamesDbApiTestLanguage, m_abort, m_pause);
    ASSERT_TRUE(release.hasValue());
    EXPECT_EQ(release->gameReleaseKey(), GameReleaseKey("qov_20"));
    // A trap: if the cached lookup did send a request, it would meet this 500 and throw. The
    // forced refresh further down then uses the same answer.
    m_answers.answerRelease("qov", "20", 500, "must not be asked");
    const games_db::GamesDbRelease cached =
        m_api.fetchReleaseData(GameReleaseKey("qov_20"), m_abort, m_pause, backend_apis::CachedItemsPolicy::UseCache);
    EXPECT_EQ(cached.backendId(), fundamentals::Optional<games_db_data::ReleaseId>(games_db_data::ReleaseId("r20")));
    EXPECT_EQ(m_answers.hits("/platforms/qov/external_releases/20"), 0U);
    // A refresh asks again, and its failure passes through.
    EXPECT_THAT(
        [&] {
            m_api.fetchReleaseData(GameReleaseKey("qov_20"), m_abort, m_pause,
                                   backend_apis::CachedItemsPolicy::ForceRefresh);
        },
        testing::Throws<http::synchronous_request::UnexpectedHttpStatus>());
    EXPECT_EQ(m_answers.hits("/platforms/qov/external_releases/20"), 1U);

    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string warning;
    };
    // By release id, a failure is an empty result with a warning, where the refresh by key above
    // throws. r1 was already fetched successfully, yet each row sees its own new answer, so this
    // lookup is not served from the cache.
    const std::vector<Row> rows = {
        {"unknown", 404, "{}", "404 - Not Found response retrieved when getting data for the game 'r1'."},
        {"no JSON", 200, "x{",
         "There was a problem while parsing release response from Games DB for the game 'r1'. Message: Failed game "
         "data from games db resource 'releases/r1' as a JSON.."},
        {"no game", 200, R"({"platform_id": "qov", "external_id": "20"})",
         "There was a problem while parsing release response from Games DB for the game 'r1'. Message: "
         "GamesDbRelease reported problem while parsing JSON"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_routes.answer("gamesDbRelease", row.status, row.body);
        service_library::LogCapture log;
        EXPECT_FALSE(m_api.fetchReleaseData(games_db_data::ReleaseId("r1"), gamesDbApiTestLanguage, m_abort, m_pause)
                         .hasValue());
        EXPECT_TRUE(log.contains(row.warning));
    }
}

// Adds the translator and the releases it looks up. The constructor body runs after the base
// fixture is complete, so the answers can be registered there.
class ReleaseKeyTranslatorTest : public GamesDbApiTest {
protected:
    ReleaseKeyTranslatorTest()
    {
        // All four releases below belong to g1 and carry this same list. qov_9 is answered too but
        // is missing from the list, which sets up the case of a key its own game does not name.
        const std::string releases = gamesDbGameReleases({{"qov", "1"}, {"qov", "2"}, {"steam", "3"}});
        for (const auto& [platform, id] : std::vector<std::pair<std::string, std::string>>{
                 {"qov", "1"}, {"qov", "2"}, {"steam", "3"}, {"qov", "9"}}) {
            m_answers.answerRelease(platform, id, 200, gamesDbReleaseBody(platform, id, "null", releases));
        }
        // A separate game, g5, whose one release is not a qov key, so nothing is left to translate
        // to.
        m_answers.answerRelease("steam", "5", 200,
                                gamesDbReleaseBody("steam", "5", "null", gamesDbGameReleases({{"steam", "5"}}), "g5"));
    }

    ReleaseKeyTranslator m_translator{m_client.sender()};
};

TEST_F(ReleaseKeyTranslatorTest, OwnKeysComeInTheGamesOrderWithTheAskedOwnKeyFirstAndEachKeyIsLookedUpOnce)
{
    // The game lists qov_1, qov_2, steam_3. Asking for steam_3 keeps the qov keys in that order
    // and leaves steam_3 out; asking for qov_2 moves it to the front, giving qov_2, qov_1.
    const std::vector<std::pair<std::string, std::vector<GameReleaseKey>>> rows = {
        {"qov_2", {GameReleaseKey("qov_2"), GameReleaseKey("qov_1")}},
        {"qov_1", {GameReleaseKey("qov_1"), GameReleaseKey("qov_2")}},
        {"steam_3", {GameReleaseKey("qov_1"), GameReleaseKey("qov_2")}},
        // An own key the game does not list is added first.
        {"qov_9", {GameReleaseKey("qov_9"), GameReleaseKey("qov_1"), GameReleaseKey("qov_2")}},
        // A game without own keys has no translation, which is kept like any other.
        {"steam_5", {}},
    };
    // Five keys cost five requests in the first round, although four of them share a game: each
    // key has its own lookup. The total must still be five after the second round, including the
    // empty translation of steam_5.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [key, expected] : rows) {
            SCOPED_TRACE(key + " in round " + std::to_string(round));
            EXPECT_EQ(m_translator.translate(m_abort, m_pause, GameReleaseKey(key)), expected);
        }
        // The second round asks nothing.
        EXPECT_EQ(m_answers.totalHits(), rows.size());
    }
}

TEST_F(ReleaseKeyTranslatorTest, AnAbortedOrFailedLookupKeepsNothingAndTheNextCallLooksUpAgain)
{
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    // The empty list here means "not looked up", while for steam_5 it is a real answer. Keeping it
    // would leave qov_2 without a translation for good.
    EXPECT_TRUE(m_translator.translate(m_abort, m_pause, GameReleaseKey("qov_2")).empty());
    EXPECT_EQ(m_answers.totalHits(), 0U);
    // m_abort has been signalled, so the lookups that should succeed need a signal of their own.
    fundamentals::AbortSignal notAborted;
    EXPECT_EQ(m_translator.translate(notAborted, m_pause, GameReleaseKey("qov_2")),
              (std::vector<GameReleaseKey>{GameReleaseKey("qov_2"), GameReleaseKey("qov_1")}));
    EXPECT_EQ(m_answers.totalHits(), 1U);

    m_answers.answerRelease("qov", "7", 500, "broken");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_THAT([&] { m_translator.translate(notAborted, m_pause, GameReleaseKey("qov_7")); },
                    testing::Throws<http::synchronous_request::UnexpectedHttpStatus>());
        EXPECT_EQ(m_answers.hits("/platforms/qov/external_releases/7"), static_cast<std::size_t>(attempt));
    }
}

TEST_F(ReleaseKeyTranslatorTest, ConcurrentCallersOfOneKeyGetOneAnswer)
{
    // Sized before the threads start, so the elements do not move while they are written. Each
    // thread writes its own element, and the joins come before any read, so no lock is needed.
    std::vector<std::vector<GameReleaseKey>> answers(4);
    {
        std::vector<std::thread> callers;
        for (auto& answer : answers) {
            // Capturing `answer` by reference binds to the vector's element, not to the loop
            // variable, so it stays valid after the iteration ends.
            callers.emplace_back(
                [this, &answer] { answer = m_translator.translate(m_abort, m_pause, GameReleaseKey("steam_3")); });
        }
        for (auto& caller : callers) {
            caller.join();
        }
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, (std::vector<GameReleaseKey>{GameReleaseKey("qov_1"), GameReleaseKey("qov_2")}));
    }
    // How many of the four callers sent a request is left open, since it depends on their timing;
    // the test fixes the answers and a minimum of one request.
    const std::size_t lookups = m_answers.totalHits();
    EXPECT_GE(lookups, 1U);
    EXPECT_EQ(m_translator.translate(m_abort, m_pause, GameReleaseKey("steam_3")), answers.front());
    // No answer is scripted for steam_8, so the translation has to come from the entry set here.
    // The final count covers this call and the repeated steam_3 call: neither may add a request.
    m_translator.setTranslationForTesting(GameReleaseKey("steam_8"), {GameReleaseKey("qov_8")});
    EXPECT_EQ(m_translator.translate(m_abort, m_pause, GameReleaseKey("steam_8")),
              std::vector<GameReleaseKey>{GameReleaseKey("qov_8")});
    EXPECT_EQ(m_answers.totalHits(), lookups);
}

}  // namespace
}  // namespace tolvan::user_library
