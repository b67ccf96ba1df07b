#include "client_core/ClientCore.h"
#include "client_core/jobs/JobQueue.h"
#include "frontend_communication/DownloadGoodiesAction.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"
#include "service_library/LogCapture.h"
#include "user_library/ReleaseKeyTranslator.h"

#include "ProxyStoreFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::client_base::ExtrasId;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;

const GameReleaseKey otherPlatformGame("steam_9");

// Extras requests of a game of another platform, which stands for the store's products 1 and 2:
// product 2 has the DLC 3, whose downloads list the installer "g7". The store's expanded details come
// from the local CDN; the jobs go into the core's real job queue.
class ClientCoreExtrasTest : public proxy_test::ProxyStoreFixture {
protected:
    ClientCoreExtrasTest()
    {
        const std::string none = R"("bonus_content": [], "language_packs": [], "patches": [])";
        answerDetails("1", R"("downloads": {"installers": [], )" + none + R"(}, "expanded_dlcs": [])");
        answerDetails("2", R"("downloads": {"installers": [], )" + none +
                               R"(}, "expanded_dlcs": [{"id": 3, "downloads": {)" + none +
                               R"(, "installers": [{"id": "g7", "name": "Artbook", "files": [{"id": "f1"}, )"
                               R"({"id": "f2"}], "total_size": 4096}]}}])");
        startProxy();
        proxy->handleTopFrameLoadedEvent();
        EXPECT_TRUE(pump([this] { return core().isJobQueueInitialized(); }));
    }

    void answerDetails(const std::string& id, const std::string& downloads)
    {
        const std::string body = R"({"id": )" + id + R"(, "title": "Game )" + id +
                                 R"(", "game_type": "game", "links": {}, "images": {}, )" + downloads + "}";
        cdn.contentService().on("/products/" + id, [body](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(200, body);
        });
    }

    // Visits the request as the action bus would and waits for the end of its worker.
    void request(std::vector<ExtrasId> goodies, tolvan::service_library::LogCapture& log)
    {
        core().handleAction(
            tolvan::frontend_communication::DownloadGoodiesAction(otherPlatformGame, std::move(goodies)));
        ASSERT_TRUE(pump([&log] {
            return log.contains("All goodies scheduled for download.") ||
                   log.contains("Failure scheduling goodies job for the game");
        }));
    }
};

TEST_F(ClientCoreExtrasTest, AGoodyOfADlcIsOneJobOfTheBaseProductWithTheDlcAsItsSource)
{
    core().releaseKeyTranslator().setTranslationForTesting(
        otherPlatformGame, {GameReleaseKey(ProductId("1")), GameReleaseKey(ProductId("2"))});
    tolvan::service_library::LogCapture log;
    request({ExtrasId(ProductId("3"), "g7")}, log);

    EXPECT_EQ(log.count("Scheduled goody download result "), 1U);
    EXPECT_EQ(log.count("No matching base product"), 0U);
    // Details are collected once per translated product; the job reads those of its own product again.
    EXPECT_EQ(cdn.contentService().requestsTo("/products/1").size(), 1U);
    const tolvan::scheduling::JobClassification scheduled(tolvan::scheduling::JobType::ExtrasDownload, ProductId("3"),
                                                          ExtrasId(ProductId("3"), "g7"),
                                                          GameReleaseKey(ProductId("2")));
    // The queue answers from the list it last published.
    ASSERT_TRUE(pump([this, &scheduled] { return core().jobQueue()->findJob(scheduled) != nullptr; }));
    const auto job = core().jobQueue()->findJob(scheduled);
    EXPECT_EQ(job->progress.downloadSize, 4096U);
}

TEST_F(ClientCoreExtrasTest, RequestsThatCannotBeScheduledEndInTheirErrorLines)
{
    struct Row {
        std::vector<GameReleaseKey> translation;
        std::vector<ExtrasId> goodies;
        std::string line;
    };
    const std::vector<Row> rows = {
        {{},
         {ExtrasId(ProductId("1"), "g1"), ExtrasId(ProductId("2"), "g2")},
         "Failure scheduling goodies job for the game 'steam_9' with goodies 'g1 (1)', 'g2 (2)'. No translation for "
         "non-QOV key."},
        {{GameReleaseKey(ProductId("1"))},
         {ExtrasId(ProductId("3"), "g7")},
         "No matching base product for given goody g7 (3)"},
        {{GameReleaseKey(ProductId("2"))}, {}, "All goodies scheduled for download."},
    };
    for (const auto& row : rows) {
        core().releaseKeyTranslator().setTranslationForTesting(otherPlatformGame, row.translation);
        tolvan::service_library::LogCapture log;
        request(row.goodies, log);
        EXPECT_EQ(log.count(row.line), 1U) << row.line;
        EXPECT_EQ(log.count("Scheduled goody download result "), 0U) << row.line;
    }
}

}  // namespace
}  // namespace TolvanClient
