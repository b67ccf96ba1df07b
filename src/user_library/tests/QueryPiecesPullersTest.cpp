#include "data_pieces/DataPieceValue.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPieceStorage.h"
#include "user_library/internals/QueryPiecesCacher.h"
#include "user_library/internals/QueryPiecesPullerEnvironment.h"
#include "user_library/pullers/BackendQueryPiecesPuller.h"
#include "user_library/pullers/CachedQueryPiecesPuller.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "website_data/StoreLocale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_set>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::chrono_algorithms::EpochSeconds;
using Status = QueryPieceResponseStatus;

const EpochSeconds untouchedDate{std::chrono::seconds(5)};

std::unordered_set<fundamentals::ScoreboardType> allQueryTestScoreboards()
{
    using fundamentals::ScoreboardType;
    return {ScoreboardType::GamesAcquired,         ScoreboardType::AchievementsTotal, ScoreboardType::Achievements100,
            ScoreboardType::AchievementsLegendary, ScoreboardType::GameTimeTotal,     ScoreboardType::GameTime100H};
}

// What a puller reported of one piece.
struct ReportedQueryPiece {
    std::string name;
    Status status;
    EpochSeconds date;
    std::string value;  // empty without a value
    std::type_index puller;
};

// Keeps every piece a puller reported, on the calling thread.
class RecordingQueryListener : public QueryPiecesPullerListener {
public:
    void onPiecesFilled(QueryPiecesCollection& collection, const std::type_index& puller) override
    {
        record(collection, puller);
    }
    void onPiecesNotFilled(QueryPiecesCollection& collection, const std::type_index& puller) override
    {
        record(collection, puller);
    }

    std::vector<ReportedQueryPiece> pieces;

private:
    void record(QueryPiecesCollection& collection, const std::type_index& puller)
    {
        collection.foreachPiece(
            fundamentals::AbortSignal::nonAbortable_, [this, &puller](const std::unique_ptr<QueryPiece>& piece) {
                pieces.push_back({piece->identifier(), piece->responseStatus(), piece->responseDate(),
                                  piece->hasValue() ? piece->value()->serialized() : "", puller});
            });
    }
};

// The query environment over the stand-in client, with a user, language and locale the test sets.
struct QueryTestServices {
    QueryTestServices()
        : environment(
              client.sender(), online, [this] { return userId.load(); },
              [this] {
                  if (languageFails) {
                      throw std::runtime_error("no language");
                  }
                  return fundamentals::language::Language("en-US");
              },
              [this]() -> fundamentals::Optional<website_data::StoreLocale> {
                  const std::lock_guard lock(mutex);
                  if (localeFails) {
                      throw std::runtime_error("no locale store");
                  }
                  return locale;
              })
    {
    }

    test_support::StandInClient client{test_support::BackendRoutes::userId};
    environment_test::FakeOnlineState online;
    std::atomic<unsigned long long> userId{test_support::BackendRoutes::userId};
    std::atomic<bool> languageFails{false};
    std::mutex mutex;
    fundamentals::Optional<website_data::StoreLocale> locale;
    bool localeFails = false;
    QueryPiecesPullerEnvironment environment;
};

std::unique_ptr<QueryPiece> makeQueryTestPiece(const std::string& name, const std::string& period = "week")
{
    if (name == newsQueryPieceName) {
        return std::make_unique<NewsQueryPiece>(1, 2ULL);
    }
    if (name == recentlyPopularQueryPieceName) {
        return std::make_unique<RecentlyPopularQueryPiece>(2);
    }
    if (name == scoreboardQueryPieceName) {
        return std::make_unique<ScoreboardQueryPiece>(3, period, allQueryTestScoreboards(), 0ULL);
    }
    if (name == storeLocaleQueryPieceName) {
        return std::make_unique<StoreLocaleQueryPiece>(4);
    }
    return std::make_unique<UnknownQueryPiece>(name, 5);
}

class BackendQueryPiecesPullerTest : public ::testing::Test {
protected:
    // The piece starts dated untouchedDate, so that a piece the puller leaves alone shows.
    ReportedQueryPiece pull(std::unique_ptr<QueryPiece> piece)
    {
        piece->setResponseDate(untouchedDate);
        QueryPiecesCollection collection;
        collection.add(std::move(piece));
        RecordingQueryListener listener;
        BackendQueryPiecesPuller puller(m_abort, m_services.environment);
        puller.getDataFor(collection, listener);
        EXPECT_EQ(listener.pieces.size(), 1u);
        return listener.pieces.empty() ? ReportedQueryPiece{"", Status::NotImplemented, {}, "", typeid(void)}
                                       : listener.pieces.front();
    }

    fundamentals::AbortSignal m_abort;
    QueryTestServices m_services;
    test_support::BackendRoutes m_routes{test_support::backendStandIn()};
};

TEST_F(BackendQueryPiecesPullerTest, EachQueryIsAnsweredWithTheStatusOfItsRequest)
{
    struct Row {
        const char* name;
        unsigned long long user;
        const char* route;
        int answer;  // 0: the route's own answer
        bool languageFails;
        Status status;
        std::size_t requests;
        const char* errorLine;  // empty: no error line
    };
    const Row rows[] = {
        {"news", 0, "news", 0, false, Status::Ok, 1, ""},
        {"recentlyPopular", 0, "recentlyPopular", 0, false, Status::Unauthorized, 0, ""},
        {"scoreboards", 0, "scoreboards", 0, false, Status::Unauthorized, 0, ""},
        {"news", 31, "news", 0, false, Status::Ok, 1, ""},
        {"recentlyPopular", 31, "recentlyPopular", 0, false, Status::Ok, 1, ""},
        {"scoreboards", 31, "scoreboards", 0, false, Status::Ok, 1, ""},
        {"news", 31, "news", 500, false, Status::NotFound, 1, "Request to retrieve news query piece failed: "},
        {"news", 31, "news", 0, true, Status::InternalError, 0, "Failed to retrieve news query piece: no language"},
        {"recentlyPopular", 31, "recentlyPopular", 500, false, Status::InternalError, 1,
         "Failed to retrieve recently popular query piece: Failed to retrieve recently popular games from Games DB."},
        {"scoreboards", 31, "scoreboards", 500, false, Status::NotFound, 1,
         "Request to retrieve scoreboard query piece failed: "},
        {"storeLocale", 31, "news", 0, false, Status::NotImplemented, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " as user " + std::to_string(row.user) + " answered " +
                     std::to_string(row.answer));
        m_routes.restore();
        if (row.answer != 0) {
            m_routes.answer(row.route, row.answer, "{}");
        }
        m_services.userId = row.user;
        m_services.languageFails = row.languageFails;
        const std::size_t before = m_routes.totalHits();
        service_library::LogCapture log(3);
        const EpochSeconds start = fundamentals::chrono_algorithms::epochNow();

        const ReportedQueryPiece reported = pull(makeQueryTestPiece(row.name));

        EXPECT_EQ(reported.status, row.status);
        EXPECT_EQ(m_routes.totalHits() - before, row.requests);
        EXPECT_EQ(reported.puller, std::type_index(typeid(BackendQueryPiecesPuller)));
        if (row.status == Status::NotImplemented) {
            // Not a query of the backend: left as it came.
            EXPECT_EQ(reported.date, untouchedDate);
        } else {
            EXPECT_GE(reported.date, start);
        }
        EXPECT_EQ(reported.value.empty(), row.status != Status::Ok);
        if (std::string(row.errorLine).empty()) {
            EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
        } else {
            EXPECT_TRUE(log.contains(row.errorLine)) << ::testing::PrintToString(log.lines());
        }
    }
}

TEST_F(BackendQueryPiecesPullerTest, AnswersCarryTheBackendsTextsAndTheScoreboardsUser)
{
    const ReportedQueryPiece news = pull(makeQueryTestPiece("news"));
    EXPECT_EQ(news.value, R"({"items":[{"id":1},{"id":2}]})");
    EXPECT_EQ(pull(makeQueryTestPiece("recentlyPopular")).value,
              test_support::BackendRoutes::defaultBody("recentlyPopular"));

    QueryPiecesCollection collection;
    collection.add(makeQueryTestPiece("scoreboards"));
    RecordingQueryListener listener;
    BackendQueryPiecesPuller puller(m_abort, m_services.environment);
    puller.getDataFor(collection, listener);
    ASSERT_EQ(listener.pieces.size(), 1u);
    EXPECT_EQ(listener.pieces.front().value, test_support::BackendRoutes::defaultBody("scoreboards"));
    const auto sent = m_routes.requestsOf("scoreboards");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent.front().query, ::testing::HasSubstr("scoreboards="));
}

TEST_F(BackendQueryPiecesPullerTest, ANewsRequestThatNeverGetsAnAnswerEndsAsNotFound)
{
    test_support::backendStandIn().on("/api/news", [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse reset = test_support::ScriptedResponse::text(200, "");
        reset.fault = test_support::TransportFault::ConnectionReset;
        return reset;
    });
    service_library::LogCapture log(3);
    const ReportedQueryPiece reported = pull(makeQueryTestPiece("news"));
    EXPECT_EQ(reported.status, Status::NotFound);
    EXPECT_TRUE(reported.value.empty());
    EXPECT_TRUE(log.contains("Request to retrieve news query piece failed: ")) << ::testing::PrintToString(log.lines());
}

TEST_F(BackendQueryPiecesPullerTest, APeriodThatCouldLeaveTheScoreboardsPathIsNeverRequested)
{
    const char* refused[] = {"week/../x", "", "a b", "week?x=1", "%2e%2e", "0123456789012345678901234567890123"};
    for (const char* period : refused) {
        SCOPED_TRACE(period);
        service_library::LogCapture log(3);
        const std::size_t before = test_support::backendStandIn().requests().size();
        const ReportedQueryPiece reported = pull(makeQueryTestPiece("scoreboards", period));
        EXPECT_EQ(reported.status, Status::InternalError);
        EXPECT_TRUE(reported.value.empty());
        EXPECT_EQ(test_support::backendStandIn().requests().size(), before);
        EXPECT_TRUE(log.contains("Failed to retrieve scoreboard query piece: "))
            << ::testing::PrintToString(log.lines());
    }
    EXPECT_TRUE(isValidScoreboardPeriod("all_time-2"));
    EXPECT_TRUE(isValidScoreboardPeriod(std::string(32, 'w')));
    EXPECT_FALSE(isValidScoreboardPeriod(std::string(33, 'w')));
}

class QueryPiecesLocalSourcesTest : public test_support::MainDatabaseTest {
protected:
    std::vector<ReportedQueryPiece> pullCached(std::vector<std::unique_ptr<QueryPiece>> pieces)
    {
        QueryPiecesCollection collection;
        for (auto& piece : pieces) {
            collection.add(std::move(piece));
        }
        RecordingQueryListener listener;
        CachedQueryPiecesPuller puller(m_abort, session(), m_services.environment);
        puller.getDataFor(collection, listener);
        return listener.pieces;
    }

    void cache(std::unique_ptr<QueryPiece> piece, const std::string& text, long long seconds,
               unsigned long long userId = 0)
    {
        piece->setResponseDate(EpochSeconds(std::chrono::seconds(seconds)));
        if (auto* scoreboards = dynamic_cast<ScoreboardQueryPiece*>(piece.get())) {
            scoreboards->setUserId(userId);
            scoreboards->setValue(text);
            ASSERT_TRUE(storeQueryPieceInDb(session(), static_cast<const UserQueryPiece&>(*scoreboards)));
        } else if (auto* popular = dynamic_cast<RecentlyPopularQueryPiece*>(piece.get())) {
            popular->setValue(text);
            ASSERT_TRUE(storeQueryPieceInDb(session(), *piece));
        } else if (auto* news = dynamic_cast<NewsQueryPiece*>(piece.get())) {
            news->setValue(*json::Array<json::Object>::parse(text));
            ASSERT_TRUE(storeQueryPieceInDb(session(), *piece));
        }
    }

    fundamentals::AbortSignal m_abort;
    QueryTestServices m_services;
};

TEST_F(QueryPiecesLocalSourcesTest, TheCacheAnswersItsOwnRowsOnlyWithTheirDates)
{
    cache(makeQueryTestPiece("scoreboards"), R"({"scoreboards":[]})", 1700000000, 31);
    cache(makeQueryTestPiece("recentlyPopular"), R"({"items":[]})", 1700000100);
    cache(makeQueryTestPiece("news"), R"([{"id":1}])", 1700000200);
    auto otherNews = std::make_unique<NewsQueryPiece>(6, 5ULL);

    m_services.userId = 32;
    const EpochSeconds start = fundamentals::chrono_algorithms::epochNow();
    std::vector<std::unique_ptr<QueryPiece>> asked;
    asked.push_back(makeQueryTestPiece("scoreboards"));
    asked.push_back(makeQueryTestPiece("recentlyPopular"));
    asked.push_back(std::move(otherNews));
    asked.push_back(makeQueryTestPiece("storeLocale"));
    asked.back()->setResponseDate(untouchedDate);
    const auto reported = pullCached(std::move(asked));

    ASSERT_EQ(reported.size(), 4u);
    for (const auto& piece : reported) {
        SCOPED_TRACE(piece.name);
        EXPECT_EQ(piece.puller, std::type_index(typeid(CachedQueryPiecesPuller)));
        if (piece.name == "recentlyPopular") {
            EXPECT_EQ(piece.status, Status::Ok);
            EXPECT_EQ(piece.date, EpochSeconds(std::chrono::seconds(1700000100)));
            EXPECT_EQ(piece.value, R"({"items":[]})");
        } else if (piece.name == "storeLocale") {
            // Not a piece of the cache: left as it came.
            EXPECT_EQ(piece.status, Status::NotImplemented);
            EXPECT_EQ(piece.date, untouchedDate);
        } else {
            // The scoreboards of another user, the news of another limit.
            EXPECT_EQ(piece.status, Status::NotFound);
            EXPECT_GE(piece.date, start);
            EXPECT_TRUE(piece.value.empty());
        }
    }

    m_services.userId = 31;
    std::vector<std::unique_ptr<QueryPiece>> again;
    again.push_back(makeQueryTestPiece("scoreboards"));
    again.push_back(makeQueryTestPiece("news"));
    const auto own = pullCached(std::move(again));
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].name, "news");
    EXPECT_EQ(own[0].status, Status::Ok);
    EXPECT_EQ(own[0].date, EpochSeconds(std::chrono::seconds(1700000200)));
    EXPECT_EQ(own[1].status, Status::Ok);
    EXPECT_EQ(own[1].date, EpochSeconds(std::chrono::seconds(1700000000)));
    EXPECT_EQ(own[1].value, R"({"scoreboards":[]})");
}

TEST_F(QueryPiecesLocalSourcesTest, TheStoreLocaleIsTheClientsOwnDatedNowAndAFailingSourceStillAnswers)
{
    struct Row {
        bool known;
        bool fails;
        Status status;
        const char* value;
    };
    const Row rows[] = {
        {true, false, Status::Ok, R"({"country":"PL","currency":"PLN"})"},
        {false, false, Status::InternalError, ""},
        {false, true, Status::InternalError, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.known) + std::to_string(row.fails));
        {
            const std::lock_guard lock(m_services.mutex);
            m_services.locale = row.known ? fundamentals::Optional<website_data::StoreLocale>(website_data::StoreLocale{
                                                website_data::CountryCode("PL"), website_data::CurrencyCode("PLN")})
                                          : fundamentals::Optional<website_data::StoreLocale>();
            m_services.localeFails = row.fails;
        }
        service_library::LogCapture log(3);
        const EpochSeconds start = fundamentals::chrono_algorithms::epochNow();
        QueryPiecesCollection collection;
        collection.add(makeQueryTestPiece("storeLocale"));
        collection.add(makeQueryTestPiece("news"));
        RecordingQueryListener listener;
        LocalQueryPiecesPuller puller(m_abort, m_services.environment);
        puller.getDataFor(collection, listener);

        ASSERT_EQ(listener.pieces.size(), 2u);
        const auto& locale = listener.pieces[1].name == "storeLocale" ? listener.pieces[1] : listener.pieces[0];
        const auto& news = listener.pieces[1].name == "storeLocale" ? listener.pieces[0] : listener.pieces[1];
        EXPECT_EQ(locale.status, row.status);
        EXPECT_EQ(locale.value, row.value);
        if (!row.fails) {
            EXPECT_GE(locale.date, start);
        }
        EXPECT_EQ(news.status, Status::NotImplemented);
        EXPECT_EQ(log.count("could not answer the 'storeLocale' query piece: no locale store"), row.fails ? 1u : 0u);
    }
}

class QueryPiecesCacherTest : public test_support::MainDatabaseTest {
protected:
    static std::unique_ptr<QueryPiece> filledNews(const std::string& text)
    {
        auto piece = std::make_unique<NewsQueryPiece>(1, 2ULL);
        piece->setValue(*json::Array<json::Object>::parse(text));
        piece->setResponseDate(EpochSeconds(std::chrono::seconds(1700000000)));
        return piece;
    }

    static std::vector<std::string> namesOf(QueryPiecesCollection& collection)
    {
        std::vector<std::string> names;
        collection.foreachPiece(
            fundamentals::AbortSignal::nonAbortable_,
            [&names](const std::unique_ptr<QueryPiece>& piece) { names.push_back(piece->identifier()); });
        return names;
    }

    QueryPiecesCacher m_cacher{session(), &isQueryPiecesPullerResultForCaching};
};

TEST_F(QueryPiecesCacherTest, ABackendAnswerIsStoredOnceAndTheLocaleAndEmptyPiecesAreSkipped)
{
    service_library::LogCapture log(3);
    QueryPiecesCollection first;
    first.add(filledNews(R"([{"id":1}])"));
    auto locale = std::make_unique<StoreLocaleQueryPiece>(2);
    locale->setValue(website_data::StoreLocale{website_data::CountryCode("PL"), website_data::CurrencyCode("PLN")});
    first.add(std::move(locale));
    first.add(std::make_unique<RecentlyPopularQueryPiece>(3));
    auto [skipped, updated, upToDate] = m_cacher.cache(std::move(first));
    EXPECT_THAT(namesOf(skipped), ::testing::ElementsAre("recentlyPopular", "storeLocale"));
    EXPECT_THAT(namesOf(updated), ::testing::ElementsAre("news"));
    EXPECT_TRUE(upToDate.empty());
    EXPECT_TRUE(log.contains("Requested caching of empty query piece of type 'recentlyPopular'."));
    EXPECT_EQ(rows("SELECT value FROM QueryPieces"), std::vector<std::string>{R"({"items":[{"id":1}]})"});

    QueryPiecesCollection second;
    second.add(filledNews(R"([{"id":1}])"));
    auto [skippedAgain, updatedAgain, upToDateAgain] = m_cacher.cache(std::move(second));
    EXPECT_TRUE(skippedAgain.empty());
    EXPECT_TRUE(updatedAgain.empty());
    EXPECT_THAT(namesOf(upToDateAgain), ::testing::ElementsAre("news"));

    EXPECT_TRUE(isQueryPiecesPullerResultForCaching(typeid(BackendQueryPiecesPuller)));
    EXPECT_FALSE(isQueryPiecesPullerResultForCaching(typeid(CachedQueryPiecesPuller)));
    EXPECT_FALSE(isQueryPiecesPullerResultForCaching(typeid(LocalQueryPiecesPuller)));
}

TEST_F(QueryPiecesCacherTest, ACollectionThatCannotBeCommittedIsPassedOnAsSkipped)
{
    // The writes succeed; only their commit fails.
    const auto reader = readerBlockingCommits(true);
    QueryPiecesCacher cacher(session(), &isQueryPiecesPullerResultForCaching);
    service_library::LogCapture log(3);
    QueryPiecesCollection collection;
    collection.add(filledNews(R"([{"id":2}])"));
    auto [skipped, updated, upToDate] = cacher.cache(std::move(collection));
    EXPECT_THAT(namesOf(skipped), ::testing::ElementsAre("news"));
    EXPECT_TRUE(updated.empty());
    EXPECT_TRUE(upToDate.empty());
    EXPECT_TRUE(log.contains("Caching of 1 query piece(s) failed, all are passed on uncached: "))
        << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace tolvan::user_library::internals
