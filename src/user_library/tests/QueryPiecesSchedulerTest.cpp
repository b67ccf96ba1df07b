#include "user_library/QueryPiecesRequestScheduler.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "data_pieces/DataPieceValue.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/QueryPiecesActions.h"
#include "user_library/QueryPiecesRequests.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPieceStorage.h"
#include "user_library/pullers/BackendQueryPiecesPuller.h"
#include "user_library/pullers/CachedQueryPiecesPuller.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "website_data/StoreLocale.h"
#include "json/Object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace tolvan::user_library {
namespace {

using internals::QueryPieceResponseStatus;
using namespace std::chrono_literals;

// One query answer as the pages would receive it.
struct SentQueryPiece {
    std::string name;
    unsigned requestId;
    QueryPieceResponseStatus status;
    std::string value;
    fundamentals::chrono_algorithms::EpochSeconds date;
};

// Keeps every query piece published for the pages, on the main thread.
class SentQueryPiecesMonitor : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    void visit(const SendQueryPiecesAction& action) override
    {
        const internals::QueryPiece& piece = action.piece();
        sent.push_back({piece.identifier(), piece.requestId(), piece.responseStatus(),
                        piece.hasValue() ? piece.value()->serialized() : "", piece.responseDate()});
    }
    using communication::ActionVisitor::visit;

    std::vector<SentQueryPiece> sent;
};

class QueryPiecesSchedulerTest : public test_support::MainDatabaseTest {
protected:
    QueryPiecesSchedulerTest()
    {
        // Whatever another test left on the bus goes before this test's monitor listens.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        m_monitor = std::make_unique<SentQueryPiecesMonitor>();
    }

    static QueryPiecesPullRequest requestOf(std::uint32_t id, const std::string& name,
                                            std::unordered_map<std::string, Poco::Dynamic::Var> parameters = {})
    {
        QueryPiecesPullRequest request;
        request.requestId = id;
        request.queryName = name;
        request.queryParameters = std::move(parameters);
        return request;
    }

    void getCached(QueryPiecesPullRequest request)
    {
        request.querySource = data_pieces::DataPieceQuerySource::FrontendQuery;
        m_scheduler->handleAction(GetCachedQueryPiecesAction(std::move(request)));
    }
    void fetch(QueryPiecesPullRequest request)
    {
        request.querySource = data_pieces::DataPieceQuerySource::FrontendRefresh;
        m_scheduler->handleAction(FetchQueryPiecesAction(std::move(request)));
    }

    // Runs the main thread's service steps until `count` pieces were published, then one more, so
    // that a piece sent twice would show.
    bool serveUntilSent(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (m_monitor->sent.size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            serviceStep();
            std::this_thread::sleep_for(1ms);
        }
        serviceStep();
        return true;
    }
    void serviceStep()
    {
        m_scheduler->sendPendingPieces();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    std::string cachedRows()
    {
        reopenDatabase();
        const auto found = rows("SELECT userId, value, createdAt FROM QueryPieces ORDER BY id");
        std::string text;
        for (const auto& row : found) {
            text += (text.empty() ? "" : "; ") + row;
        }
        return text;
    }

    environment_test::FakeOnlineState m_online;
    test_support::StandInClient m_client{test_support::BackendRoutes::userId};
    test_support::BackendRoutes m_routes{test_support::backendStandIn()};
    std::mutex m_localeMutex;
    fundamentals::Optional<website_data::StoreLocale> m_locale;
    std::unique_ptr<SentQueryPiecesMonitor> m_monitor;
    std::unique_ptr<QueryPiecesRequestScheduler> m_scheduler = std::make_unique<QueryPiecesRequestScheduler>(
        m_client.sender(), m_online, [] { return test_support::BackendRoutes::userId; },
        [] { return fundamentals::language::Language("en-US"); },
        [this] {
            const std::lock_guard lock(m_localeMutex);
            return m_locale;
        });
};

TEST_F(QueryPiecesSchedulerTest, TheStoreLocaleIsAnsweredLocallyForBothCommands)
{
    getCached(requestOf(1, "storeLocale"));
    ASSERT_TRUE(serveUntilSent(1));
    {
        const std::lock_guard lock(m_localeMutex);
        m_locale = website_data::StoreLocale{website_data::CountryCode("SE"), website_data::CurrencyCode("SEK")};
    }
    fetch(requestOf(2, "storeLocale"));
    ASSERT_TRUE(serveUntilSent(2));

    ASSERT_EQ(m_monitor->sent.size(), 2u);
    EXPECT_EQ(m_monitor->sent[0].requestId, 1u);
    EXPECT_EQ(m_monitor->sent[0].status, QueryPieceResponseStatus::InternalError);
    EXPECT_EQ(m_monitor->sent[0].value, "");
    EXPECT_EQ(m_monitor->sent[1].requestId, 2u);
    EXPECT_EQ(m_monitor->sent[1].status, QueryPieceResponseStatus::Ok);
    EXPECT_EQ(m_monitor->sent[1].value, R"({"country":"SE","currency":"SEK"})");
    EXPECT_EQ(m_routes.totalHits(), 0u);
    EXPECT_EQ(cachedRows(), "");
}

TEST_F(QueryPiecesSchedulerTest, GetCachedAnswersFromTheCacheWithoutWritingAndFetchAsksTheBackendAndStores)
{
    {
        internals::NewsQueryPiece cached(9, 2ULL);
        cached.setValue(*json::Array<json::Object>::parse(R"([{"id":"cached"}])"));
        cached.setResponseDate(fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(1700000000)));
        ASSERT_TRUE(internals::storeQueryPieceInDb(session(), static_cast<const internals::QueryPiece&>(cached)));
    }
    const std::string stored = cachedRows();
    ASSERT_EQ(stored, R"(<NULL>|{"items":[{"id":"cached"}]}|2023-11-14 22:13:20)");

    getCached(requestOf(3, "news", {{"limit", 2}}));
    ASSERT_TRUE(serveUntilSent(1));
    ASSERT_EQ(m_monitor->sent.size(), 1u);
    EXPECT_EQ(m_monitor->sent[0].status, QueryPieceResponseStatus::Ok);
    EXPECT_EQ(m_monitor->sent[0].value, R"({"items":[{"id":"cached"}]})");
    EXPECT_EQ(m_monitor->sent[0].date, fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(1700000000)));
    EXPECT_EQ(m_routes.totalHits(), 0u);
    EXPECT_EQ(cachedRows(), stored);

    fetch(requestOf(4, "news", {{"limit", 2}}));
    ASSERT_TRUE(serveUntilSent(2));
    ASSERT_EQ(m_monitor->sent.size(), 2u);
    EXPECT_EQ(m_monitor->sent[1].requestId, 4u);
    EXPECT_EQ(m_monitor->sent[1].status, QueryPieceResponseStatus::Ok);
    EXPECT_EQ(m_monitor->sent[1].value, R"({"items":[{"id":1},{"id":2}]})");
    EXPECT_GE(m_routes.hits("news"), 1u);
    // The backend's answer replaced the cached text of the same query.
    EXPECT_THAT(cachedRows(), ::testing::StartsWith(R"(<NULL>|{"items":[{"id":1},{"id":2}]}|)"));
}

TEST_F(QueryPiecesSchedulerTest, AQueryNobodyAnswersComesBackOnceWithoutValue)
{
    getCached(requestOf(7, "weather"));
    fetch(requestOf(8, "scoreboards"));  // no "period": the factory makes an unknown piece
    ASSERT_TRUE(serveUntilSent(2));
    ASSERT_EQ(m_monitor->sent.size(), 2u);
    for (const auto& piece : m_monitor->sent) {
        SCOPED_TRACE(piece.name);
        EXPECT_EQ(piece.status, QueryPieceResponseStatus::NotImplemented);
        EXPECT_EQ(piece.value, "");
    }
    EXPECT_EQ(m_monitor->sent[0].name, "weather");
    EXPECT_EQ(m_monitor->sent[0].requestId, 7u);
    EXPECT_EQ(m_monitor->sent[1].requestId, 8u);
    EXPECT_EQ(m_routes.totalHits(), 0u);
}

TEST_F(QueryPiecesSchedulerTest, PendingPiecesAreAllPublishedInOneStepInTheirOrder)
{
    serviceStep();
    EXPECT_TRUE(m_monitor->sent.empty());
    for (const unsigned id : {5u, 2u, 9u}) {
        internals::QueryPiecesCollection collection;
        collection.add(std::make_unique<internals::UnknownQueryPiece>("q" + std::to_string(id), id));
        m_scheduler->addQueryPiecesToPending(collection);
        EXPECT_TRUE(collection.empty());
    }
    m_scheduler->sendPendingPieces();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    ASSERT_EQ(m_monitor->sent.size(), 3u);
    EXPECT_EQ(m_monitor->sent[0].requestId, 5u);
    EXPECT_EQ(m_monitor->sent[1].requestId, 2u);
    EXPECT_EQ(m_monitor->sent[2].requestId, 9u);
}

TEST_F(QueryPiecesSchedulerTest, TheRoutesAndThreadsAreThoseOfTheTable)
{
    const auto cached = m_scheduler->createGetCachedFillerDependencies();
    ASSERT_EQ(cached.firstStageRoutes.size(), 2u);
    EXPECT_EQ(cached.firstStageRoutes[0].second.puller, std::type_index(typeid(internals::CachedQueryPiecesPuller)));
    EXPECT_EQ(cached.firstStageRoutes[1].second.puller, std::type_index(typeid(internals::LocalQueryPiecesPuller)));
    EXPECT_TRUE(cached.dependentRoutes.empty());
    const auto fetching = m_scheduler->createFetchFillerDependencies();
    ASSERT_EQ(fetching.firstStageRoutes.size(), 2u);
    EXPECT_EQ(fetching.firstStageRoutes[0].second.puller, std::type_index(typeid(internals::BackendQueryPiecesPuller)));
    EXPECT_THAT(fetching.firstStageRoutes[0].first, ::testing::ElementsAre("news", "recentlyPopular", "scoreboards"));
    EXPECT_THAT(fetching.firstStageRoutes[1].first, ::testing::ElementsAre("storeLocale"));

    internals::QueryPiecesFiller::Dependencies dependencies;
    EXPECT_THROW(m_scheduler->createPullerDependencyEntry(dependencies, typeid(int), fundamentals::nullOpt),
                 std::out_of_range);
    EXPECT_EQ(m_scheduler->name(), "query pieces");
}

}  // namespace
}  // namespace tolvan::user_library
