/*
 * Runs cache wiping and cached-game refreshing against a test database and checks what each leaves
 * behind. Both tests fill the cache through the same fixture helper. The wipe test then compares
 * the remaining rows and web cache entries, while the refresh test reads the event that arrives on
 * a registered queue. The log captures and the queue registration come before the calls they
 * observe.
 */
#include "user_library/CacheManagement.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"

#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "website_data/ProductImagesManager.h"
#include "website_data/WebCacheResource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;

class CacheManagementTest : public test_support::MainDatabaseTest {
protected:
    // Stores two pieces for one release and user, so each call with a new pair adds two rows to
    // cachedPieces(). A failed ASSERT_TRUE returns only from this helper; the calling test carries
    // on and would fail later on its row comparison.
    void cacheTitleAndSummary(const std::string& key, unsigned long long userId)
    {
        internals::TitleGamePiece title(GameReleaseKey(key), userId);
        title.setValue(fundamentals::Optional<std::string>("Title"));
        ASSERT_TRUE(internals::storeGamePieceInDb(session(), title));
        internals::SummaryGamePiece summary(GameReleaseKey(key), userId);
        summary.setValue(fundamentals::Optional<std::string>("Summary"));
        ASSERT_TRUE(internals::storeGamePieceInDb(session(), summary));
    }

    // Gives one string per stored piece, in the form "steam_4|title|31". A piece without a user
    // shows 0 in the last column, and sorting on all three columns lets tests compare against a
    // fixed list regardless of insertion order.
    std::vector<std::string> cachedPieces()
    {
        return rows("SELECT gp.releaseKey, t.type, IFNULL(gp.userId, 0) FROM GamePieces gp JOIN GamePieceTypes t ON "
                    "t.id = gp.gamePieceTypeId ORDER BY 1, 2, 3");
    }

    environment_test::FakeWebCacheDownloader downloader{m_folder.string() + "/webcache"};
    scheduling::OperationExecutor executor{"cache management test", 1};
    // Declared last because it is constructed from the two members above; members are built in
    // declaration order and destroyed in reverse.
    website_data::ProductImagesManager images{downloader, executor};
};

TEST_F(CacheManagementTest, TheWipeDeletesTheChosenPiecesOfTheUserAndWithImagesTheCachedImages)
{
    cacheTitleAndSummary("steam_4", 31);
    cacheTitleAndSummary("steam_4", 32);
    cacheTitleAndSummary("steam_5", 31);
    website_data::storeEmptyWebCache(session(), GameReleaseKey("steam_4"), 31);
    website_data::storeEmptyWebCache(session(), GameReleaseKey("steam_5"), 31);
    reopenDatabase();

    const service_library::LogCapture log(6);
    // Of the six rows, only the steam_4 title of user 31 goes, leaving five. The summary of the
    // same user, the title of user 32 and everything of steam_5 must survive.
    cache_management::wipeSelectedCache(31, GameReleaseKey("steam_4"), images, {"title", "images"});
    EXPECT_EQ(log.count("Starting deletion of cache of selected cached release: steam_4"), 1u);
    reopenDatabase();
    EXPECT_EQ(cachedPieces(), (std::vector<std::string>{"steam_4|summary|31", "steam_4|summary|32", "steam_4|title|32",
                                                        "steam_5|summary|31", "steam_5|title|31"}));
    EXPECT_FALSE(website_data::isWebCacheStored(session(), GameReleaseKey("steam_4"), 31));
    EXPECT_TRUE(website_data::isWebCacheStored(session(), GameReleaseKey("steam_5"), 31));

    // Without "images" the cached images stay.
    reopenDatabase();
    cache_management::wipeSelectedCache(31, GameReleaseKey("steam_5"), images, {"summary"});
    reopenDatabase();
    EXPECT_EQ(cachedPieces(), (std::vector<std::string>{"steam_4|summary|31", "steam_4|summary|32", "steam_4|title|32",
                                                        "steam_5|title|31"}));
    EXPECT_TRUE(website_data::isWebCacheStored(session(), GameReleaseKey("steam_5"), 31));
}

// A changed library at the service refreshes every cached game from the backends in one event; with
// nothing cached there is nothing to ask for.
TEST_F(CacheManagementTest, AChangedLibraryRefreshesEveryCachedGameInOneEvent)
{
    using client_base::GameDataChangedReason;
    // Registered before the first call, so the check for an empty queue covers the case with
    // nothing cached too.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> events(
        communication::MessageQueueId::GameDataChanged);
    const fundamentals::language::Language english("en-US");
    const service_library::LogCapture log(6);
    cache_management::updateCachedGamesFromBackends(english);
    EXPECT_EQ(log.count("There are no cached games to update from backend."), 1u);
    EXPECT_EQ(events.queue()->size(), 0u);

    cacheTitleAndSummary("steam_4", 31);
    // A different user from the first game, to show that the refresh is not limited to one user's
    // pieces.
    cacheTitleAndSummary("qov_7", 32);
    reopenDatabase();
    cache_management::updateCachedGamesFromBackends(english);
    const auto event = events.queue()->tryPop();
    ASSERT_TRUE(event.hasValue());
    // Four stored pieces give just two keys, one for each game.
    EXPECT_EQ(event.value().gameReleaseKeys,
              (std::set<GameReleaseKey>{GameReleaseKey("qov_7"), GameReleaseKey("steam_4")}));
    EXPECT_EQ(event.value().reasons,
              (std::set<GameDataChangedReason>{GameDataChangedReason::GamePlay, GameDataChangedReason::GamesDbBackend,
                                               GameDataChangedReason::LibraryReleaseDataChanged,
                                               GameDataChangedReason::ProductApiChanged}));
    // The single event was already popped, so an empty queue here proves that no second one was
    // posted.
    EXPECT_EQ(events.queue()->size(), 0u);
}

}  // namespace
}  // namespace tolvan::user_library
