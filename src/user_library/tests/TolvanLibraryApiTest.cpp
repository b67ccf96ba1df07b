#include "user_library/internals/TolvanLibraryApi.h"

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db_data/GamesDbIds.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/CanonicalJson.h"
#include "test_support/ErrorMessageOf.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/tests/LibraryLockWaiting.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using test_support::BackendRoutes;
using Action = GameReleaseInformation::Action;

using tests::libraryLockIsFree;
using tests::waitForLibraryLock;

GameReleaseInformation hiddenRelease(const char* key)
{
    GameReleaseInformation information{GameReleaseKey(key)};
    information.hidden = {false, Action::Set};
    return information;
}

class TolvanLibraryApiTest : public testing::Test {
protected:
    TolvanLibraryApiTest()
    {
        backend_apis::LibraryCertificateStorage::Instance().clearAllCertficates();
        backend_apis::CachedItemsProviders::Instance().removeAll();
        initializeAllCachedItemsProviders(
            m_client->sender(), [] { return BackendRoutes::userId; }, fundamentals::nullOpt);
    }
    ~TolvanLibraryApiTest() override { backend_apis::CachedItemsProviders::Instance().removeAll(); }

    test_support::StandInETagStorage m_eTagStorage;
    std::unique_ptr<test_support::StandInClient> m_client =
        std::make_unique<test_support::StandInClient>(BackendRoutes::userId, true);
    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
    TolvanLibraryApi m_api{m_client->sender(), m_abort};
};

TEST_F(TolvanLibraryApiTest, EveryWriteSendsItsRequestAndAcceptsOnlyItsStatus)
{
    const std::vector<GameReleaseKey> four{GameReleaseKey("steam_4")};
    const std::vector<GameReleaseKey> fourAndFive{GameReleaseKey("steam_4"), GameReleaseKey("steam_5")};
    const std::string fourId = R"({"platform_id":"steam","external_id":"4"})";
    const std::string fiveId = R"({"platform_id":"steam","external_id":"5"})";
    const struct {
        const char* name;
        std::function<void(TolvanLibraryApi&)> write;
        std::string route;
        std::string body;
        int failingStatus;
        std::string failingBody;
        std::string message;
    } cases[] = {
        {"update record",
         [](TolvanLibraryApi& api) { api.update(hiddenRelease("steam_4"), GameInformationSource::Manual); },
         "updateRelease", R"({"hidden":false})", 200, "",
         "Failed updating 1 release(s) ('steam_4') in Tolvan Library with error code '200 - OK'."},
        {"update keys",
         [&fourAndFive](TolvanLibraryApi& api) {
             api.update(fourAndFive, hiddenRelease("steam_4"), GameInformationSource::Imported);
         },
         "updateReleases", R"({"release_per_platform_ids":[)" + fourId + "," + fiveId + R"(],"data":{"hidden":false}})",
         404, "",
         "Failed updating 2 release(s) ('steam_4', 'steam_5') in Tolvan Library with error code '404 - Not Found'."},
        {"update no keys",
         [](TolvanLibraryApi& api) { api.update({}, hiddenRelease("steam_4"), GameInformationSource::Imported); },
         "updateReleases", R"({"release_per_platform_ids":[],"data":{"hidden":false}})", 201, "",
         "Failed updating 0 release(s) ('') in Tolvan Library with error code '201 - Created'."},
        {"update another single key",
         [](TolvanLibraryApi& api) {
             api.update({GameReleaseKey("steam_5")}, hiddenRelease("steam_4"), GameInformationSource::Imported);
         },
         "updateReleases", R"({"release_per_platform_ids":[)" + fiveId + R"(],"data":{"hidden":false}})", 200, "",
         "Failed updating 1 release(s) ('steam_5') in Tolvan Library with error code '200 - OK'."},
        {"add",
         [](TolvanLibraryApi& api) { api.add(fundamentals::SupportedPlatform("steam"), hiddenRelease("steam_4")); },
         "addReleases", R"([{"external_id":"4","data":{"hidden":false}}])", 200, "x",
         "Failed adding batch release for platform 'steam' in Tolvan Library with error code '200 - OK', 'x'."},
        {"add list",
         [](TolvanLibraryApi& api) {
             const std::vector<GameReleaseInformation> releases{hiddenRelease("steam_4"), hiddenRelease("steam_5")};
             api.add(fundamentals::SupportedPlatform("steam"), releases);
         },
         "addReleases", R"([{"external_id":"4","data":{"hidden":false}},{"external_id":"5","data":{"hidden":false}}])",
         409, R"({"error":"conflict","certificate":"cert-a1b2c3d4e5f6-secret"})",
         "Failed adding batch release for platform 'steam' in Tolvan Library with error code '409 - Conflict', "
         R"('{"certificate":"cert...cret","error":"conflict"}'.)"},
        {"remove one", [](TolvanLibraryApi& api) { api.remove(GameReleaseKey("steam_4")); }, "removeRelease", "", 200,
         "", "Failed deleting release 'steam_4' from Tolvan Library with error code '200 - OK'."},
        {"remove list of one", [&four](TolvanLibraryApi& api) { api.remove(four); }, "removeReleases",
         R"({"release_per_platform_ids":[)" + fourId + "]}", 404, "",
         "Failed deleting 1 releases from Tolvan Library with error code '404 - Not Found'."},
        {"delete image",
         [](TolvanLibraryApi& api) { api.deleteImage(GameReleaseKey("steam_4"), OverridableImage::Background); },
         "removeImage", "", 200, "",
         "Failed deleting release 'steam_4' background from Tolvan Library with error code '200 - OK'."},
        {"delete images",
         [&fourAndFive](TolvanLibraryApi& api) { api.deleteImages(fourAndFive, OverridableImage::Background); },
         "removeImages", R"({"release_per_platform_ids":[)" + fourId + "," + fiveId + "]}", 403, "",
         "Failed deleting release 'steam_4', 'steam_5' background from Tolvan Library with error code '403 - "
         "Forbidden'."},
    };
    for (const auto& testCase : cases) {
        const std::size_t before = m_routes.totalHits();
        const std::size_t routeBefore = m_routes.hits(testCase.route);
        testCase.write(m_api);
        EXPECT_EQ(m_routes.totalHits(), before + 1) << testCase.name;
        ASSERT_EQ(m_routes.hits(testCase.route), routeBefore + 1) << testCase.name;
        const test_support::RecordedRequest request = m_routes.requestsOf(testCase.route).back();
        EXPECT_EQ(test_support::canonicalJson(request.body), test_support::canonicalJson(testCase.body))
            << testCase.name;
        if (!testCase.body.empty()) {
            EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("application/json")) << testCase.name;
        }

        m_routes.answer(testCase.route, testCase.failingStatus, testCase.failingBody);
        EXPECT_EQ(test_support::errorMessageOf([&testCase, this] { testCase.write(m_api); }), testCase.message)
            << testCase.name;
        // Nothing stays held after a failure.
        EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState())) << testCase.name;
        m_routes.restore();
    }
}

TEST_F(TolvanLibraryApiTest, AnAddAnsweredWithTheUpdateStatusQuotesTheAnswer)
{
    // HTTP gives a 204 answer no body, so the body the service meant to send never arrives; the
    // quote of a body that does arrive is in the table of every write.
    m_routes.answer("addReleases", 204, "x");
    EXPECT_EQ(test_support::errorMessageOf(
                  [this] { m_api.add(fundamentals::SupportedPlatform("steam"), hiddenRelease("steam_4")); }),
              "Failed adding batch release for platform 'steam' in Tolvan Library with error code '204 - No "
              "Content', ''.");
}

TEST_F(TolvanLibraryApiTest, AReadStartedDuringAWriteReachesTheServiceOnlyAfterTheWriteIsAnswered)
{
    std::atomic<bool> writeAnswered{false};
    std::atomic<bool> readArrivedAfterWrite{false};
    // The write's answer is held until the read is waiting for the lock.
    m_routes.onArrival("updateRelease", [&writeAnswered](const test_support::RecordedRequest&) {
        waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingReaders == 1; });
        writeAnswered = true;
    });
    m_routes.onArrival("friendsOwning", [&writeAnswered, &readArrivedAfterWrite](const test_support::RecordedRequest&) {
        const ReaderWriterGuard::State state = TolvanLibraryApi::lockState();
        readArrivedAfterWrite = writeAnswered.load() && !state.writer && state.readers == 1;
    });
    std::thread writer([this] { m_api.update(hiddenRelease("steam_4"), GameInformationSource::Manual); });
    while (m_routes.hits("updateRelease") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fundamentals::AbortSignal readerAbort;
    TolvanLibraryApi reader(m_client->sender(), readerAbort);
    EXPECT_EQ(reader.fetchFriendsOwning(games_db_data::GameId(BackendRoutes::gameId)),
              BackendRoutes::defaultBody("friendsOwning"));
    writer.join();
    EXPECT_TRUE(readArrivedAfterWrite);
    EXPECT_EQ(m_routes.hits("friendsOwning"), 1u);
    EXPECT_EQ(m_routes.hits("updateRelease"), 1u);
}

TEST_F(TolvanLibraryApiTest, TokenFormsTakeNoLockAndKeepReadsOutUntilTheHoldEnds)
{
    TolvanLibraryWriteLock hold = TolvanLibraryApi::lockForWriting();
    TolvanLibraryWriteLockToken token(std::move(hold));
    const std::vector<GameReleaseInformation> releases{hiddenRelease("steam_4")};
    m_api.add(fundamentals::SupportedPlatform("steam"), releases, token);
    m_api.update({GameReleaseKey("steam_4")}, hiddenRelease("steam_4"), GameInformationSource::Manual, token);
    m_api.remove({GameReleaseKey("steam_4")}, token);
    EXPECT_EQ(m_routes.hits("addReleases") + m_routes.hits("updateRelease") + m_routes.hits("removeReleases"), 3u);

    std::promise<std::string> friends;
    std::thread reader([this, &friends] { friends.set_value(m_api.fetchFriendsOwning(games_db_data::GameId("g1"))); });
    waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingReaders == 1; });
    EXPECT_EQ(m_routes.hits("friendsOwning"), 0u);
    // The token releases the hold when it goes, here by moving its lock out.
    TolvanLibraryWriteLock released = std::move(token).get_value();
    released.unlock();
    EXPECT_EQ(friends.get_future().get(), BackendRoutes::defaultBody("friendsOwning"));
    reader.join();
}

TEST_F(TolvanLibraryApiTest, ReadsGiveTheEntriesAndTheFriendsAnswer)
{
    const auto release = m_api.fetchRelease(GameReleaseKey("steam_4"));
    ASSERT_TRUE(release.hasValue());
    EXPECT_EQ(release->certificate(), fundamentals::Optional<std::string>("certificate-single"));
    EXPECT_EQ(m_api.fetchRelease(GameReleaseKey("steam_4"))->gameReleaseKey(), GameReleaseKey("steam_4"));
    // Fetched afresh each time, never from the cache.
    EXPECT_EQ(m_routes.hits("ownedRelease"), 2u);
    m_routes.answer("ownedRelease", 404, "");
    EXPECT_FALSE(m_api.fetchRelease(GameReleaseKey("steam_4")).hasValue());

    std::vector<std::string> keys;
    for (const auto& object : m_api.fetchLibraryReleases()) {
        keys.push_back(object.gameReleaseKey().str());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"steam_4", "steam_5", "steam_4", "steam_6"}));
    EXPECT_EQ(m_routes.hits("ownedReleases"), 2u);

    EXPECT_EQ(m_api.fetchFriendsOwning(games_db_data::GameId("g1")), BackendRoutes::defaultBody("friendsOwning"));
    m_routes.answer("friendsOwning", 404, "{}");
    EXPECT_THAT([this] { (void)m_api.fetchFriendsOwning(games_db_data::GameId("g1")); },
                testing::ThrowsMessage<http::ResponseFetcherError>(testing::HasSubstr(
                    "Failed performing request 'users/31/games/g1/friends_owning_game'. Error: 404")));
    EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState()));
}

TEST_F(TolvanLibraryApiTest, AnAbortedWriteReturnsQuietlyAndAbortedReadsSendNothing)
{
    // Raised while the service holds its error answer.
    m_routes.answer("updateRelease", 500, "");
    m_routes.onArrival("updateRelease", [this](const test_support::RecordedRequest&) {
        m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    });
    m_api.update(hiddenRelease("steam_4"), GameInformationSource::Manual);
    EXPECT_EQ(m_routes.hits("updateRelease"), 1u);

    const std::size_t before = m_routes.totalHits();
    EXPECT_FALSE(m_api.fetchRelease(GameReleaseKey("steam_4")).hasValue());
    EXPECT_TRUE(m_api.fetchLibraryReleases().empty());
    EXPECT_THROW((void)m_api.fetchFriendsOwning(games_db_data::GameId("g1")), http::ResponseFetcherError);
    EXPECT_EQ(m_routes.totalHits(), before);
    EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState()));
}

TEST_F(TolvanLibraryApiTest, AWriteWaitingForTheLockGivesUpQuietlyWhenAborted)
{
    TolvanLibraryReadLock reading = TolvanLibraryApi::lockForReading();
    std::promise<std::string> outcome;
    std::thread writer([this, &outcome] {
        outcome.set_value(test_support::errorMessageOf([this] { m_api.remove(GameReleaseKey("steam_4")); }));
    });
    waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingWriters == 1; });
    m_abort.signal(fundamentals::AbortReason::AuthLost);
    EXPECT_EQ(outcome.get_future().get(), "no error");
    writer.join();
    EXPECT_EQ(m_routes.totalHits(), 0u);
    reading.unlock();
    EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState()));
}

TEST_F(TolvanLibraryApiTest, IdsFromOutsideStayInsideTheirPathSegmentOnTheWire)
{
    test_support::HttpsStandIn& standIn = test_support::backendStandIn();
    const struct {
        const char* id;
        const char* target;
    } cases[] = {
        {"../../x", "/users/31/platforms/steam/external_releases/..%2F..%2Fx"},
        {"a/b", "/users/31/platforms/steam/external_releases/a%2Fb"},
        {"50%", "/users/31/platforms/steam/external_releases/50%25"},
        {"%2e%2e", "/users/31/platforms/steam/external_releases/%252e%252e"},
    };
    for (const auto& testCase : cases) {
        standIn.clearRequests();
        const GameReleaseKey key(fundamentals::SupportedPlatform("steam"), testCase.id);
        // No route answers these paths: the stand-in answers 404 and the write fails.
        EXPECT_THAT(test_support::errorMessageOf([this, &key] { m_api.remove(key); }),
                    testing::HasSubstr("with error code '404 - Not Found'"))
            << testCase.id;
        const auto requests = standIn.requests();
        ASSERT_EQ(requests.size(), 1u) << testCase.id;
        EXPECT_EQ(requests.front().target, testCase.target) << testCase.id;
        EXPECT_EQ(requests.front().method, "DELETE") << testCase.id;
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
