#include "website_data/ProductImagesManager.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/UserData.h"
#include "website_data/WebCacheDownloaderInterface.h"
#include "website_data/WebCachePaths.h"
#include "website_data/WebCacheResource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

namespace fs = std::filesystem;
using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using communication::MessageQueueId;
using communication::MessageQueueRegisteringGuard;

// Records what the manager asks of the downloader.
class ImagesRecordingDownloader : public WebCacheDownloaderInterface {
public:
    explicit ImagesRecordingDownloader(std::string root) : m_root(std::move(root)) {}
    void requestUserDataResources(const UserData&) override {}
    void requestProductResources(unsigned long long userId, const fundamentals::GameReleaseKey& releaseKey,
                                 const std::map<std::string, std::string>& resources,
                                 const fundamentals::Optional<std::string>& path) override
    {
        requests.push_back({userId, releaseKey, resources, path});
    }
    std::string webCacheRootPath() const override { return m_root; }

    struct Request {
        unsigned long long userId;
        fundamentals::GameReleaseKey releaseKey;
        std::map<std::string, std::string> resources;
        fundamentals::Optional<std::string> path;
    };
    std::vector<Request> requests;

private:
    std::string m_root;
};

class ProductImagesManagerTest : public test_support::MainDatabaseTest {
protected:
    std::string root() const { return (cacheDirectory / "webcache").string(); }
    std::string folder() const { return webCachePathForProduct(root(), 42, releaseKey); }

    void drain()
    {
        while (!executor.empty()) {
            executor.runConsumers();
        }
    }

    test_support::TemporaryDirectory cacheDirectory;
    const fundamentals::GameReleaseKey releaseKey{"qov_1"};
    ImagesRecordingDownloader downloader{root()};
    scheduling::OperationExecutor executor{"Images verification test", 1};
    ProductImagesManager manager{downloader, executor};
};

TEST_F(ProductImagesManagerTest, CachedTellsNeverLookedAfterFromEmptyAndDeleteRemovesRowsWithoutAFolder)
{
    EXPECT_FALSE(manager.cached(session(), 42, releaseKey).hasValue());

    storeEmptyWebCache(session(), releaseKey, 42);
    const auto empty = manager.cached(session(), 42, releaseKey);
    ASSERT_TRUE(empty.hasValue());
    EXPECT_TRUE(empty->empty());
    manager.deleteCached(session(), 42, releaseKey);

    fs::create_directories(folder());
    std::ofstream(folder() + "/bg.png") << "x";
    ASSERT_TRUE(storeResourceInDb(session(), releaseKey, 42,
                                  ResourceInfo{"background", "bg.png", folder() + "/bg.png", "https://cdn/bg.png"}));
    const auto one = manager.cached(session(), 42, releaseKey);
    ASSERT_TRUE(one.hasValue());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->begin()->first, "background");
    EXPECT_EQ(one->begin()->second.rfind("file://", 0), 0u);

    // The folder is gone already: the records go all the same.
    fs::remove_all(folder());
    manager.deleteCached(session(), 42, releaseKey);
    EXPECT_FALSE(manager.cached(session(), 42, releaseKey).hasValue());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM WebCache;"), std::vector<std::string>{"0"});

    manager.fetchAndSerialize(42, releaseKey, {{"background", "https://cdn/bg.png"}});
    ASSERT_EQ(downloader.requests.size(), 1u);
    EXPECT_EQ(downloader.requests[0].resources.at("background"), "https://cdn/bg.png");
    EXPECT_FALSE(downloader.requests[0].path.hasValue());
    EXPECT_EQ(manager.webCacheRootPath(), root());
}

TEST_F(ProductImagesManagerTest, VerificationStopsAtTheFirstProblemAndQueuesOneFetch)
{
    const MessageQueueRegisteringGuard<GameDataChangedEvent> queue(MessageQueueId::GameDataChanged);
    service_library::LogCapture log;
    fs::create_directories(folder());
    const std::string good = folder() + "/good.png";
    const std::string empty = folder() + "/empty.png";
    const std::string missing = folder() + "/missing.png";
    std::ofstream(good) << "x";
    std::ofstream{empty};

    manager.verifyCacheIntegrity(releaseKey, {});
    EXPECT_TRUE(executor.empty());
    manager.verifyCacheIntegrity(releaseKey, {{"a", "file://" + good}, {"b", empty}, {"c", missing}});
    drain();

    EXPECT_EQ(log.count("File '" + empty + "' is empty."), 1u);
    EXPECT_EQ(log.count("Web cache verification found problems for 'qov_1'. Triggering fetch."), 1u);
    EXPECT_FALSE(log.contains(missing));
    EXPECT_TRUE(log.contains("Finished web-cache verification of 'qov_1'."));
    std::vector<GameDataChangedEvent> events;
    while (auto event = queue.queue()->tryPop()) {
        events.push_back(std::move(*event));
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].gameReleaseKeys, std::set<fundamentals::GameReleaseKey>{releaseKey});
    EXPECT_EQ(events[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::WebCacheVerificationFailed});

    // Every file in place: no problem and no event.
    log.clear();
    manager.verifyCacheIntegrity(releaseKey, {{"a", "file://" + good}});
    drain();
    EXPECT_FALSE(log.contains("Triggering fetch"));
    EXPECT_FALSE(queue.queue()->tryPop());
}

}  // namespace
}  // namespace tolvan::website_data
