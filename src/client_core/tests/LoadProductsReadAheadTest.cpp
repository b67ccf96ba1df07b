#include "client_core/tasks/LoadProductsTask.h"
#include "client_core/tasks/internals/MiniManifestReadAhead.h"

#include "analytics/InitializationSampleRegistrar.h"
#include "file_system/FileSystemChannel.h"
#include "service_library/LogCapture.h"

#include "StartUpTasksTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductLocker;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::task::internals::MiniManifestReadAhead;

constexpr int readAheadTestProducts = 12;

std::string readAheadTestId(int index)
{
    return std::to_string(1300 + index);
}

// A lock of another holder that the test drops when it likes.
struct ReadAheadTestHolder {
    explicit ReadAheadTestHolder(const ProductId& productId) : lock(ProductLocker::Instance().lock(productId, "Holder"))
    {
    }
    tolvan::product_management::ProductLock lock;
};

// Enough installed games for the mini-manifests to be read ahead.
class LoadProductsReadAheadTest : public StartUpTaskTest {
protected:
    LoadProductsReadAheadTest() { forgetReadAheadProducts(); }
    ~LoadProductsReadAheadTest() override { forgetReadAheadProducts(); }

    static void forgetReadAheadProducts()
    {
        for (int index = 0; index < readAheadTestProducts; ++index) {
            tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId(readAheadTestId(index)));
        }
    }

    fs::path manifestOf(int index) const
    {
        return gameFolder("Game " + readAheadTestId(index)) / "Contents" / "Resources" /
               ("qovgame-" + readAheadTestId(index) + ".info");
    }
};

// Every product is examined in order as the loop alone would: missing mini-manifests forget idle
// products only, each game's redistributables go, and no lock is left.
TEST_F(LoadProductsReadAheadTest, ManyProductsLoadInOrderWithTheLoopsDecisions)
{
    for (int index = 0; index < readAheadTestProducts; ++index) {
        const std::string id = readAheadTestId(index);
        const fs::path folder = gameFolder("Game " + id);
        writeGame(folder, id, index % 4 != 3);
        tolvan::test_support::writeFileContents(folder / "__redist" / "setup.pkg", "redistributable");
        storeInstalled(id, folder.string(), ProductInstallationState::Installed,
                       index == 7 ? ProductOperationState::Repairing : ProductOperationState::Nothing);
    }
    const tolvan::analytics::SampleRecording samples;
    const tolvan::service_library::LogCapture capture;
    Poco::AutoPtr<tolvan::task::LoadProductsTask> task(
        new tolvan::task::LoadProductsTask(ProductId::Empty, "", sender));
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    std::vector<std::string> expectedOrder;
    for (const auto& product : tolvan::product_management::InstalledProducts::Instance().products()) {
        expectedOrder.push_back(product.productId().str());
    }
    std::vector<std::string> examined;
    for (const auto& sample : samples.samples()) {
        if (sample.tags.count("step") != 0 && sample.tags.at("step") == "loadedMiniManifest") {
            examined.push_back(sample.tags.at("product"));
        }
    }
    EXPECT_EQ(examined, expectedOrder);
    for (int index = 0; index < readAheadTestProducts; ++index) {
        const std::string id = readAheadTestId(index);
        SCOPED_TRACE(id);
        const bool withManifest = index % 4 != 3;
        EXPECT_EQ(capture.contains("Found 1 tasks for game '" + id + "'."), withManifest);
        EXPECT_EQ(storedState(id).installationState(), withManifest || index == 7
                                                           ? ProductInstallationState::Installed
                                                           : ProductInstallationState::MissingMinimanifest);
        EXPECT_FALSE(fs::exists(gameFolder("Game " + id) / "__redist"));
        EXPECT_FALSE(ProductLocker::Instance().isLocked(ProductId(id)));
    }
    EXPECT_TRUE(capture.contains("Found 12 games"));
}

// The folders read ahead and the loop's own looks find the same: every game's redistributables
// go, a game without any is deleted from as a missing folder, and no folder is made.
TEST_F(LoadProductsReadAheadTest, RedistributablesGoWhetherOrNotTheFoldersWereReadAhead)
{
    for (int index = 0; index < readAheadTestProducts; ++index) {
        const std::string id = readAheadTestId(index);
        const fs::path folder = gameFolder("Game " + id);
        writeGame(folder, id, true);
        if (index % 2 == 0) {
            tolvan::test_support::writeFileContents(folder / "__redist" / "setup.pkg", "redistributable");
        }
        storeInstalled(id, folder.string(), ProductInstallationState::Installed, ProductOperationState::Nothing);
    }
    const tolvan::service_library::LogCapture capture(8, {std::string(tolvan::file_system::fileSystemChannel)});
    Poco::AutoPtr<tolvan::task::LoadProductsTask> task(
        new tolvan::task::LoadProductsTask(ProductId::Empty, "", sender));
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    for (int index = 0; index < readAheadTestProducts; ++index) {
        const std::string id = readAheadTestId(index);
        SCOPED_TRACE(id);
        const fs::path redist = gameFolder("Game " + id) / "__redist";
        EXPECT_FALSE(fs::exists(redist));
        EXPECT_EQ(capture.count("Attempted to delete a non-existent file or directory. Acting as if delete was "
                                "successful: " +
                                redist.string()),
                  index % 2 == 0 ? 0U : 1U);
        EXPECT_EQ(storedState(id).installationState(), ProductInstallationState::Installed);
    }
    EXPECT_TRUE(capture.contains("Found 12 games"));
}

// Each position is handed out once in order with the folder's files; a product under a lock is
// not read ahead, and a reading the loop would use (its lock count is the next lock's generation)
// always holds the files as they are when the loop locks the product, also after another holder
// changed them.
TEST_F(LoadProductsReadAheadTest, AReadingIsUsableOnlyWhenNoLockCameBetween)
{
    for (int index = 0; index < readAheadTestProducts; ++index) {
        const std::string id = readAheadTestId(index);
        writeGame(gameFolder("Game " + id), id, true);
        storeInstalled(id, gameFolder("Game " + id).string(), ProductInstallationState::Installed,
                       ProductOperationState::Nothing);
    }
    const auto products = tolvan::product_management::InstalledProducts::Instance().products();
    auto held = std::make_unique<ReadAheadTestHolder>(products[2].productId());
    MiniManifestReadAhead readAhead(products);
    for (std::size_t position = 0; position < products.size(); ++position) {
        const auto& product = products[position];
        const fs::path manifest = fs::path(product.installPath()) / "Contents" / "Resources" /
                                  ("qovgame-" + product.productId().str() + ".info");
        SCOPED_TRACE(product.productId().str());
        if (position == 2) {
            // Whoever read it did so while another held the lock.
            EXPECT_FALSE(readAhead.take(position).hasValue());
            held.reset();
            continue;
        }
        if (position % 3 == 1) {
            // Another operation changes the game under its own lock before the loop gets to it.
            const auto other = ProductLocker::Instance().lock(product.productId(), "Updater");
            tolvan::test_support::writeFileContents(manifest, startUpMiniManifest(product.productId().str(), "New"));
        }
        const auto lock = ProductLocker::Instance().lock(product.productId(), "LoadProductsTask");
        auto reading = readAhead.take(position);
        if (!reading || reading->lockCount != lock.generation()) {
            continue;
        }
        ASSERT_EQ(reading->files.miniManifests.size(), 1U);
        EXPECT_EQ(reading->files.miniManifests[0].path.string(), manifest.string());
        ASSERT_TRUE(reading->files.miniManifestTexts[0].hasValue());
        EXPECT_EQ(*reading->files.miniManifestTexts[0], tolvan::test_support::readFileContents(manifest));
        ASSERT_EQ(reading->files.plainRecords.size(), 1U);
        ASSERT_TRUE(reading->files.plainRecords[0].has_value());
        EXPECT_EQ(reading->files.plainRecords[0]->name,
                  position % 3 == 1 ? std::string("New") : "Game " + product.productId().str());
        EXPECT_TRUE(reading->redistributablesMissing);
    }
    EXPECT_FALSE(readAhead.take(products.size()).hasValue());
}

// Fewer products than make threads worth starting are read by the loop itself.
TEST_F(LoadProductsReadAheadTest, AFewProductsAreNotReadAhead)
{
    for (int index = 0; index < 3; ++index) {
        const std::string id = readAheadTestId(index);
        writeGame(gameFolder("Game " + id), id, true);
        storeInstalled(id, gameFolder("Game " + id).string(), ProductInstallationState::Installed,
                       ProductOperationState::Nothing);
    }
    const auto products = tolvan::product_management::InstalledProducts::Instance().products();
    MiniManifestReadAhead readAhead(products);
    for (std::size_t position = 0; position < products.size(); ++position) {
        EXPECT_FALSE(readAhead.take(position).hasValue());
    }
}

}  // namespace
}  // namespace TolvanClient::tasks_test
