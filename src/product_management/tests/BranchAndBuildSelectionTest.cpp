#include "product_management/BranchAndBuildSelection.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "service_library/LogCapture.h"

#include "test_support/MainDatabaseTest.h"

namespace tolvan::product_management {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using fundamentals::language::Language;

const ProductId selectionInstalled("1207");
const ProductId selectionNotInstalled("1208");

class BranchAndBuildSelectionTest : public test_support::MainDatabaseTest {
protected:
    BranchAndBuildSelectionTest()
    {
        execute("INSERT INTO Products (id) VALUES (1207)");
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 55, id FROM Languages "
                "WHERE code = 'en-US'");
        InstalledProduct record(ProductBuildIdentification(selectionInstalled, 55ULL, {}, Language("en-US"), {}, {}), 1,
                                "/games/halvorn", ProductSettings(GameReleaseKey(selectionInstalled)),
                                ProductConfiguration(selectionInstalled), {});
        {
            const ProductLock lock = ProductLocker::Instance().lock(selectionInstalled, "install");
            session() << record;
        }
        reopenDatabase();
        InstalledProducts::Instance().resetForTesting();
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(BranchAndBuildSelectionTest, InstalledProductPinsTheBuild)
{
    const ProductLock lock = ProductLocker::Instance().lock(selectionInstalled, "rollback");
    service_library::LogCapture capture;
    EXPECT_TRUE(storeProductBranchAndTimestamp(selectionInstalled, std::string("beta"), 44ULL, lock));
    EXPECT_TRUE(capture.contains("Disabling auto-updates for 1207 because rollback 44 was selected"));
    const InstalledProduct held = InstalledProducts::Instance().product(selectionInstalled);
    EXPECT_EQ(held.settings.selectedBuildId.value(), 44ULL);
    EXPECT_EQ(held.settings.selectedBranch.value(), "beta");
    EXPECT_FALSE(held.settings.autoUpdateEnabled);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT selectedBuildId, branch, autoUpdate FROM ProductSettings"),
              std::vector<std::string>{"44|beta|false"});

    // No build: the pin goes, automatic updates keep their value.
    capture.clear();
    EXPECT_TRUE(storeProductBranchAndTimestamp(selectionInstalled, {}, {}, lock));
    EXPECT_FALSE(capture.contains("Disabling auto-updates"));
    reopenDatabase();
    EXPECT_EQ(rows("SELECT selectedBuildId, branch, autoUpdate FROM ProductSettings"),
              std::vector<std::string>{"<NULL>|<NULL>|false"});
    EXPECT_EQ(InstalledProducts::Instance().product(selectionInstalled).settings,
              ProductSettings(GameReleaseKey(selectionInstalled), false));
}

TEST_F(BranchAndBuildSelectionTest, NotInstalledProductGetsASettingsRow)
{
    const ProductLock lock = ProductLocker::Instance().lock(selectionNotInstalled, "branch");
    service_library::LogCapture capture;
    EXPECT_TRUE(storeProductBranchAndTimestamp(selectionNotInstalled, std::string("beta"), 44ULL, lock));
    EXPECT_FALSE(capture.contains("Disabling auto-updates"));
    reopenDatabase();
    EXPECT_EQ(rows("SELECT gameReleaseKey, selectedBuildId, branch, autoUpdate, cloudStorage FROM ProductSettings "
                   "WHERE gameReleaseKey = 'qov_1208'"),
              std::vector<std::string>{"qov_1208|44|beta|true|true"});
    EXPECT_FALSE(InstalledProducts::Instance().hasProduct(selectionNotInstalled));
}

TEST_F(BranchAndBuildSelectionTest, LockOfAnotherProductIsRefusedOnBothPaths)
{
    const ProductLock otherLock = ProductLocker::Instance().lock(ProductId("9"), "other");
    for (const ProductId& productId : {selectionInstalled, selectionNotInstalled}) {
        try {
            storeProductBranchAndTimestamp(productId, std::string("beta"), 44ULL, otherLock);
            ADD_FAILURE() << "a foreign lock was taken for " << productId.str();
        } catch (const ProductLockError& error) {
            EXPECT_EQ(error.message(), "An invalid lock, other (ID: " + otherLock.lockId().toString() +
                                           "), was provided when storing installed product '" + productId.str() +
                                           "' in memory and database.");
        }
    }
    EXPECT_EQ(rows("SELECT selectedBuildId, branch, autoUpdate FROM ProductSettings"),
              std::vector<std::string>{"<NULL>|<NULL>|true"});
    EXPECT_TRUE(InstalledProducts::Instance().product(selectionInstalled).settings.autoUpdateEnabled);
}

// The choice of a product that is not installed is committed by the store: a commit that cannot
// finish reaches the caller and no row is left.
TEST_F(BranchAndBuildSelectionTest, AFailedCommitOfTheChoiceReachesTheCaller)
{
    const ProductLock lock = ProductLocker::Instance().lock(selectionNotInstalled, "branch");
    std::unique_ptr<Poco::Data::Session> reader = readerBlockingCommits();
    EXPECT_ANY_THROW((void)storeProductBranchAndTimestamp(selectionNotInstalled, std::string("beta"), 44ULL, lock));
    reader->commit();
    reader.reset();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductSettings WHERE gameReleaseKey = 'qov_1208'"),
              std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace tolvan::product_management
