#include "user_library/AllCachedItemsProviders.h"

#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/GamesDbReleaseProvider.h"
#include "http/SynchronousRequest.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/internals/library/LibraryObject.h"

#include <gmock/gmock.h>

#include <atomic>
#include <memory>

namespace tolvan::user_library {
namespace {

using backend_apis::AchievementCountEntry;
using backend_apis::CachedItemsPolicy;
using backend_apis::CachedItemsProviders;
using backend_apis::GameTimeTrackingEntry;
using backend_apis::GameTouchEntry;
using fundamentals::GameReleaseKey;
using internals::library::LibraryObject;
using test_support::BackendRoutes;
using Identifier = CachedItemsProviders::RequestIdentifier;
using OwnedReleases = backend_apis::PaginatedCachedItemsProvider<GameReleaseKey, LibraryObject>;
using OwnedRelease = backend_apis::SingleItemCachedItemsProvider<GameReleaseKey, LibraryObject>;

class AllCachedItemsProvidersTest : public testing::Test {
protected:
    AllCachedItemsProvidersTest()
    {
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
        CachedItemsProviders::Instance().removeAll();
    }
    ~AllCachedItemsProvidersTest() override { CachedItemsProviders::Instance().removeAll(); }

    void registerAll(fundamentals::Optional<GameReleaseKey> singleGame = fundamentals::nullOpt)
    {
        initializeAllCachedItemsProviders(
            m_client->sender(), [user = m_user] { return user->load(); }, singleGame);
    }

    test_support::StandInETagStorage m_eTagStorage;
    std::unique_ptr<test_support::StandInClient> m_client =
        std::make_unique<test_support::StandInClient>(BackendRoutes::userId, true);
    std::shared_ptr<std::atomic<std::uint64_t>> m_user =
        std::make_shared<std::atomic<std::uint64_t>>(BackendRoutes::userId);
    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
    backend_apis::GamePlayApi m_gamePlay{m_abort, m_client->sender()};
};

TEST_F(AllCachedItemsProvidersTest, SixProvidersServeTheirCollectionsOverTwoPagesAndTheFirstItemOfAKeyWins)
{
    service_library::LogCapture log;
    registerAll();
    for (const Identifier identifier :
         {Identifier::LibraryOwnedProducts, Identifier::LibraryOwnedProduct, Identifier::GamesDbReleases,
          Identifier::AchievementsCounts, Identifier::GameTimes, Identifier::GameTouches}) {
        EXPECT_TRUE(CachedItemsProviders::Instance().hasProvider(identifier)) << identifier;
    }
    EXPECT_FALSE(CachedItemsProviders::Instance().hasProvider(Identifier::AchievementsDetails));

    const GameReleaseKey four("steam_4"), five("steam_5"), six("steam_6");
    EXPECT_EQ(
        m_gamePlay.achievements().allAchievementCounts(),
        (std::unordered_map<GameReleaseKey, AchievementCountEntry>{{four, {1, 10}}, {five, {2, 10}}, {six, {4, 10}}}));
    EXPECT_EQ(m_gamePlay.gameTime().totalPlayTimes(CachedItemsPolicy::UseCache),
              (std::unordered_map<GameReleaseKey, GameTimeTrackingEntry>{
                  {four, {std::chrono::minutes(30)}}, {five, {}}, {six, {std::chrono::minutes(120)}}}));
    const auto touchedAt = [](long long seconds) {
        return GameTouchEntry{backend_apis::GameTimePoint(std::chrono::seconds(seconds))};
    };
    EXPECT_EQ(m_gamePlay.gameTime().allTouchEntries(CachedItemsPolicy::UseCache),
              (std::unordered_map<GameReleaseKey, GameTouchEntry>{
                  {four, touchedAt(1700000001)}, {five, {}}, {six, touchedAt(1700000004)}}));

    // The owned releases keep each release's certificate for the user.
    auto& owned = CachedItemsProviders::Instance().provider<OwnedReleases>(Identifier::LibraryOwnedProducts);
    const auto releases = owned.allKnownItems(m_abort);
    ASSERT_EQ(releases.size(), 3U);
    EXPECT_EQ(releases.at(four).certificate(), fundamentals::Optional<std::string>("certificate-1"));
    const auto& certificates = backend_apis::LibraryCertificateStorage::Instance();
    EXPECT_EQ(certificates.certificate(31, six), fundamentals::Optional<std::string>("certificate-4"));
    EXPECT_FALSE(certificates.certificate(31, five).hasValue());
    EXPECT_EQ(log.count("Creating owned release request for user '31'."), 2U);
    EXPECT_FALSE(log.contains("certificate-4"));
    for (const char* route : {"achievementCounts", "gameTimes", "touches", "ownedReleases"}) {
        EXPECT_EQ(m_routes.hits(route), 2U) << route;
    }

    // Cached reads send nothing; a forced one refetches both pages and asks whether they changed.
    m_gamePlay.gameTime().totalPlayTimes(CachedItemsPolicy::UseCache);
    m_gamePlay.gameTime().allTouchEntries(CachedItemsPolicy::UseCache);
    owned.hasItem(m_abort, four);
    EXPECT_EQ(m_routes.hits("gameTimes"), 2U);
    EXPECT_EQ(m_routes.hits("touches"), 2U);
    EXPECT_EQ(m_routes.hits("ownedReleases"), 2U);
    EXPECT_EQ(m_gamePlay.gameTime().allTouchEntries(CachedItemsPolicy::ForceRefresh).size(), 3U);
    m_gamePlay.achievements().allAchievementCounts();
    for (const char* route : {"achievementCounts", "touches"}) {
        const auto sent = m_routes.requestsOf(route);
        ASSERT_EQ(sent.size(), 4U) << route;
        EXPECT_EQ(sent[0].header("If-None-Match").value_or(""), "") << route;
        EXPECT_THAT(sent[2].header("If-None-Match").value_or(""), testing::StartsWith("W/\"")) << route;
        EXPECT_EQ(sent[3].query, "page_token=page2") << route;
    }
    EXPECT_EQ(m_routes.requestsOf("gameTimes")[0].query, "_version=2");
}

TEST_F(AllCachedItemsProvidersTest, ASingleGameNobodySignedInAndAFailedPageLeaveNoMoreThanTheyShould)
{
    registerAll(GameReleaseKey("steam_6"));
    EXPECT_EQ(m_gamePlay.gameTime().totalPlayTimes(CachedItemsPolicy::ForceRefresh),
              (std::unordered_map<GameReleaseKey, GameTimeTrackingEntry>{
                  {GameReleaseKey("steam_6"), {std::chrono::minutes(120)}}}));

    // A failed page gives its error once; the collection is then empty without another request.
    m_routes.answer("touches", 500, "second page broken", 2);
    EXPECT_THAT([this] { m_gamePlay.gameTime().allTouchEntries(CachedItemsPolicy::UseCache); },
                testing::ThrowsMessage<std::exception>(testing::HasSubstr("500")));
    EXPECT_TRUE(m_gamePlay.gameTime().allTouchEntries(CachedItemsPolicy::UseCache).empty());
    EXPECT_EQ(m_routes.hits("touches"), 2U);

    // Without a signed-in user nothing is sent.
    CachedItemsProviders::Instance().removeAll();
    test_support::StandInClient signedOut;
    initializeAllCachedItemsProviders(
        signedOut.sender(), [] { return std::uint64_t(0); }, fundamentals::nullOpt);
    backend_apis::GameTimeTrackingApi anonymous(m_abort, signedOut.sender());
    EXPECT_TRUE(anonymous.allTouchEntries(CachedItemsPolicy::ForceRefresh).empty());
    EXPECT_TRUE(anonymous.totalPlayTimes(CachedItemsPolicy::UseCache).empty());
    EXPECT_EQ(m_routes.hits("touches"), 2U);
    EXPECT_EQ(m_routes.hits("gameTimes"), 2U);
}

TEST_F(AllCachedItemsProvidersTest, AFetchAbortedAfterTheFirstPageKeepsThatPage)
{
    registerAll();
    using Touches = backend_apis::PaginatedCachedItemsProvider<GameReleaseKey, GameTouchEntry>;
    auto& touches = CachedItemsProviders::Instance().provider<Touches>(Identifier::GameTouches);
    fundamentals::AbortSignal stopping;
    int seen = 0;
    touches.invalidateCache(stopping, [&stopping, &seen](const GameTouchEntry&) {
        if (++seen == 2) {
            stopping.signal(fundamentals::AbortReason::ClientShutdown);
        }
    });
    EXPECT_EQ(seen, 2);
    const auto kept = touches.allKnownItems(m_abort);
    EXPECT_EQ(kept.size(), 2U);
    EXPECT_TRUE(kept.contains(GameReleaseKey("steam_5")));
    EXPECT_EQ(m_gamePlay.gameTime().allTouchEntries(CachedItemsPolicy::UseCache), kept);
    EXPECT_EQ(m_routes.hits("touches"), 1U);
}

TEST_F(AllCachedItemsProvidersTest, SingleReleasesOfTheLibraryAndTheGamesDatabase)
{
    registerAll();
    const GameReleaseKey four("steam_4");
    const auto& unpaused = fundamentals::PauseSignal::nonPauseable_;
    auto& owned = CachedItemsProviders::Instance().provider<OwnedRelease>(Identifier::LibraryOwnedProduct);
    const LibraryObject entry = owned.item(four, m_abort, unpaused, CachedItemsPolicy::ForceRefresh);
    EXPECT_EQ(entry.gameReleaseKey(), four);
    EXPECT_EQ(backend_apis::LibraryCertificateStorage::Instance().certificate(31, four),
              fundamentals::Optional<std::string>("certificate-single"));

    // The games-database request carries the stored certificate, and with it the user's token.
    auto& releases = games_db::gamesDbReleaseCachedItemProvider();
    const games_db::GamesDbRelease release = releases.item(four, m_abort, unpaused, CachedItemsPolicy::UseCache);
    EXPECT_EQ(release.gameReleaseKey(), four);
    EXPECT_EQ(release.title(), fundamentals::Optional<std::string>("Four"));
    EXPECT_EQ(release.game().backendId(), fundamentals::Optional<games_db_data::GameId>(games_db_data::GameId("g1")));
    EXPECT_EQ(releases.item(four, m_abort, unpaused, CachedItemsPolicy::UseCache), release);
    const auto sent = m_routes.requestsOf("gamesDbExternalRelease");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].header("X-QOV-Library-Cert"), "certificate-single");
    EXPECT_EQ(sent[0].query, "");
    // A cached release is served without a request; a forced one carries the user's no-cache text.
    EXPECT_TRUE(releases.item(four).hasValue());
    preferences::Preferences::Instance().setGamesDbNoCacheParam(std::string("now"));
    releases.item(four, m_abort, unpaused, CachedItemsPolicy::ForceRefresh);
    preferences::Preferences::Instance().removeGamesDbNoCacheParam();
    ASSERT_EQ(m_routes.hits("gamesDbExternalRelease"), 2U);
    EXPECT_EQ(m_routes.requestsOf("gamesDbExternalRelease")[1].query, "_nocache=now");

    // A release outside the library is an entry without data; other answers fail.
    service_library::LogCapture log;
    m_routes.answer("ownedRelease", 404, "");
    EXPECT_EQ(owned.item(four, m_abort, unpaused, CachedItemsPolicy::ForceRefresh), LibraryObject());
    m_routes.answer("ownedRelease", 200, R"({"platform_id": "steam", "external_id": "4"})");
    owned.item(four, m_abort, unpaused, CachedItemsPolicy::ForceRefresh);
    EXPECT_EQ(log.count("Library object for 'steam_4' is missing 'certificate' field."), 1U);
    m_routes.answer("ownedRelease", 500, "down");
    EXPECT_THROW(owned.item(four, m_abort, unpaused, CachedItemsPolicy::ForceRefresh),
                 http::synchronous_request::UnexpectedHttpStatus);
    // Malformed games-database answers fail with the project's errors only, and nothing is cached.
    for (const char* body : {"null", "[1]", R"({"platform_id": "steam", "external_id": "4"})",
                             R"({"platform_id": "steam", "external_id": "4", "game": {}, "background": 3})"}) {
        m_routes.answer("gamesDbExternalRelease", 200, body);
        EXPECT_THROW(releases.item(four, m_abort, unpaused, CachedItemsPolicy::ForceRefresh),
                     error_handling::TracedError)
            << body;
    }
    m_routes.answer("gamesDbExternalRelease", 503, "down");
    EXPECT_THROW(releases.item(GameReleaseKey("steam_4"), m_abort, unpaused, CachedItemsPolicy::ForceRefresh),
                 http::synchronous_request::UnexpectedHttpStatus);
}

}  // namespace
}  // namespace tolvan::user_library
