#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/TestBuild.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/ProductOperationType.h"

#include "ProxyStoreFixture.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::user_library::ProductOperationResultStorage;
using tolvan::user_library::ProductOperationType;

const ProductId importedGame("1207");

// The reasons of the product checks the core asked for, from any thread.
class CheckReasons {
public:
    void add(const std::string& reason)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_reasons.push_back(reason);
    }
    std::vector<std::string> reasons() const
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_reasons;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_reasons;
};

// The paths of the proxy's game-installed events.
struct InstalledPaths {
    void onInstalled(const void*, const std::string& path) { paths.push_back(path); }
    std::vector<std::string> paths;
};

// Imports of game 1207 from folders on disk, through the proxy and the core with the real main
// database; the store and the builds of the game come from the local CDN.
class ClientCoreImportTest : public proxy_test::ProxyStoreFixture {
protected:
    ClientCoreImportTest()
    {
        ProductOperationResultStorage::Instance().removeResultsForGame(GameReleaseKey(importedGame));
        // The mini-manifests are cached per product for the whole process.
        tolvan::offline_products::MiniManifestContents::removeFromCache(importedGame);
        for (const std::string name : {"a.bin", "b.bin", "c.bin"}) {
            repository.depots[0].files.push_back({name, "bytes of " + name});
        }
        m_build = std::make_unique<tolvan::test_support::TestBuild>(cdn, repository);
        serve(*m_build);
        serveStoreDetailsOf1207();
        startProxy({}, {}, [this](ClientCoreProxyParts& parts) {
            parts.coreParts.singleCheck = [checks = checks](const std::string& reason, const ProductId&,
                                                            tolvan::product_management::UpdateCheckMode) {
                checks->add(reason);
            };
        });
        proxy->enableDesktopNotifications();
        proxy->gameInstalledEvent += Poco::delegate(&installedPaths, &InstalledPaths::onInstalled);
    }
    ~ClientCoreImportTest() override
    {
        tolvan::offline_products::MiniManifestContents::removeFromCache(importedGame);
        proxy->gameInstalledEvent -= Poco::delegate(&installedPaths, &InstalledPaths::onInstalled);
        ProductOperationResultStorage::Instance().removeResultsForGame(GameReleaseKey(importedGame));
    }

    // A copy of the game as another machine left it: its mini-manifest and its files.
    std::filesystem::path gameFolder(const std::string& name)
    {
        const auto folder = m_folder / "Copies" / name;
        tolvan::test_support::writeFileContents(folder / "Contents" / "Resources" / "qovgame-1207.info",
                                                tasks_test::taskTestMiniManifest("1207", "Tolvan Game"));
        tolvan::test_support::writeFileContents(folder / "game.dat", gameBytes);
        return folder;
    }

    // Every file of the build: a copy that the file check takes for the game.
    std::filesystem::path fullCopy(const std::string& name)
    {
        const auto folder = gameFolder(name);
        for (const auto& file : repository.depots[0].files) {
            tolvan::test_support::writeFileContents(folder / file.path, file.bytes);
        }
        return folder;
    }

    std::filesystem::path emptyFolder(const std::string& name)
    {
        const auto folder = m_folder / "Copies" / name;
        std::filesystem::create_directories(folder);
        return folder;
    }

    // Imports from the folder and waits until the import's result is stored and the pages heard of it.
    tolvan::product_management::ProductOperationResultWithParam importFrom(const std::filesystem::path& folder)
    {
        ProductOperationResultStorage::Instance().removeResultsForGame(GameReleaseKey(importedGame));
        const auto announced = recorder.actions.size();
        proxy->installGameInSelectedLocation(folder.string(), importedGame, "Tolvan Game");
        const auto stored = [] {
            return ProductOperationResultStorage::Instance()
                .resultForOperationType(GameReleaseKey(importedGame), ProductOperationType::Import)
                .hasValue();
        };
        EXPECT_TRUE(pump([&] { return stored() && recorder.actions.size() > announced; }));
        return *ProductOperationResultStorage::Instance().resultForOperationType(GameReleaseKey(importedGame),
                                                                                 ProductOperationType::Import);
    }

    std::vector<std::string> rows(const std::string& query)
    {
        reopenDatabase();
        Poco::Data::Statement select(session());
        select << query;
        select.execute();
        Poco::Data::RecordSet records(select);
        return tolvan::test_support::joinedRecordRows(records);
    }

    bool installed() const
    {
        return tolvan::product_management::InstalledProducts::Instance().hasProduct(importedGame);
    }

    std::size_t gameNotices(bool success) const
    {
        std::size_t count = 0;
        using tolvan::desktop_notifications::NotificationType;
        for (const auto& card : notices->cards) {
            count +=
                card->type() == (success ? NotificationType::GameImportSuccess : NotificationType::GameImportFailure);
        }
        return count;
    }

    std::unique_ptr<tolvan::test_support::TestBuild> m_build;
    // Shared with the core, which may still check while the fixture ends.
    std::shared_ptr<CheckReasons> checks = std::make_shared<CheckReasons>();
    InstalledPaths installedPaths;
};

TEST_F(ClientCoreImportTest, AFolderWithoutTheGameFailsAndWithdrawsTheGameFromThePages)
{
    const auto folder = emptyFolder("Nothing");
    tolvan::service_library::LogCapture log;
    const auto result = importFrom(folder);

    EXPECT_EQ(result.result, ProductOperationResult::FailImportGame);
    ASSERT_EQ(result.params.count("path"), 1U);
    EXPECT_EQ(result.params.at("path").convert<std::string>(), folder.string());
    EXPECT_EQ(log.count("Failed importing single game 1207 from " + folder.string() +
                        ". Failed during the verification that an import is possible for '1207'."),
              1U);
    EXPECT_FALSE(installed());
    const auto withdrawn = recorder.all<tolvan::communication::NotifyGameUninstalledAction>();
    ASSERT_EQ(withdrawn.size(), 1U);
    EXPECT_EQ(withdrawn[0]->key().str(), "qov_1207");
    EXPECT_EQ(withdrawn[0]->allKeys(), std::vector<GameReleaseKey>{GameReleaseKey(importedGame)});
    EXPECT_TRUE(recorder.all<tolvan::communication::NotifyGameInstalledAction>().empty());
    EXPECT_TRUE(installedPaths.paths.empty());
    ASSERT_TRUE(pump([this] { return gameNotices(false) == 1; }));
}

TEST_F(ClientCoreImportTest, AnImportedGameIsRecordedInOneTransactionAndAnnounced)
{
    const auto folder = gameFolder("Tolvan Game");
    const auto result = importFrom(folder);

    EXPECT_EQ(result.result, ProductOperationResult::Success);
    EXPECT_TRUE(installed());
    EXPECT_EQ(tolvan::product_management::InstalledProducts::Instance().product(importedGame).installPath(),
              folder.string());
    EXPECT_EQ(rows("SELECT id, name FROM Products WHERE id = 1207"), std::vector<std::string>{"1207|Tolvan Game"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductStates WHERE productId = 1207"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows("SELECT buildId FROM AvailableLanguages WHERE productId = 1207"), std::vector<std::string>{"5117"});
    EXPECT_EQ(rows("SELECT installationPath FROM BaseModificationTargets WHERE productId = 1207"),
              std::vector<std::string>{folder.string()});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM PlayTasks WHERE gameReleaseKey = 'qov_1207'"), std::vector<std::string>{"1"});
    const auto announced = recorder.all<tolvan::communication::NotifyGameInstalledAction>();
    ASSERT_EQ(announced.size(), 1U);
    EXPECT_EQ(announced[0]->allKeys(), std::vector<GameReleaseKey>{GameReleaseKey(importedGame)});
    EXPECT_TRUE(recorder.all<tolvan::communication::NotifyGameUninstalledAction>().empty());
    EXPECT_EQ(installedPaths.paths, std::vector<std::string>{folder.string()});
    ASSERT_TRUE(pump([this] { return gameNotices(true) == 1; }));
    // The imported game's folder is made playable first, then checked.
    ASSERT_TRUE(pump([this] { return !checks->reasons().empty(); }));
    EXPECT_EQ(checks->reasons(), std::vector<std::string>{"fixed privileges for offline game's directory"});
}

// A failed import takes back only what it stored: a game installed before keeps its records, its
// state and its files whatever made the new import fail.
// The store's details, fetched for the pages, may record a game by its id alone; an import then
// gives it the name of its own mini-manifest, and a name already there stays.
struct ImportNameRow {
    const char* stored;
    std::string expected;
};

class ClientCoreImportNameTest : public ClientCoreImportTest, public testing::WithParamInterface<ImportNameRow> {};

TEST_P(ClientCoreImportNameTest, AGameRecordedWithoutANameGetsItsOwnNameAndANamedOneKeepsIt)
{
    {
        Poco::Data::Statement store(session());
        store << "INSERT INTO Products (id, name) VALUES (1207, " << GetParam().stored << ")";
        store.execute();
    }
    reopenDatabase();
    EXPECT_EQ(importFrom(gameFolder("Tolvan Game")).result, ProductOperationResult::Success);
    EXPECT_EQ(rows("SELECT id, name FROM Products WHERE id = 1207"), std::vector<std::string>{GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(StoredNames, ClientCoreImportNameTest,
                         testing::Values(ImportNameRow{"NULL", "1207|Tolvan Game"},
                                         ImportNameRow{"'Tolvan Game: Store Edition'",
                                                       "1207|Tolvan Game: Store Edition"}));

TEST_F(ClientCoreImportTest, AFailedImportKeepsAGameInstalledBefore)
{
    const auto folder = gameFolder("Tolvan Game");
    ASSERT_EQ(importFrom(folder).result, ProductOperationResult::Success);
    ASSERT_TRUE(pump([this] { return !checks->reasons().empty(); }));
    const auto products = rows("SELECT id, name FROM Products WHERE id = 1207");
    const auto states = rows("SELECT productId, installation, operation FROM ProductStates WHERE productId = 1207");
    ASSERT_EQ(states.size(), 1U);

    enum class Held { Nothing, Lock, Uninstall };
    struct Row {
        std::string name;
        std::filesystem::path folder;
        Held held;
    };
    // Decided through what holds the game, as `installed` is: a game installed already keeps its
    // record and its folder, whatever the folder holds, also while its uninstall waits (which
    // then removes the folder it was decided for, never the copy named here).
    const std::vector<Row> cases = {
        {"no game in the folder", emptyFolder("Nothing"), Held::Nothing},
        {"a full copy of the game installed", fullCopy("Full copy"), Held::Nothing},
        {"a full copy while the game is locked", fullCopy("Locked copy"), Held::Lock},
        {"a full copy while its uninstall waits", fullCopy("Waiting copy"), Held::Uninstall},
    };
    for (const auto& row : cases) {
        tolvan::service_library::LogCapture log;
        const auto result = [&] {
            switch (row.held) {
            case Held::Lock: {
                const auto lock = tolvan::product_management::ProductLocker::Instance().lock(importedGame, "the test");
                return importFrom(row.folder);
            }
            case Held::Uninstall: {
                const auto files = tolvan::product_management::GameFileWriters::Instance().tryClaim(
                    importedGame, tolvan::product_management::GameFileWriter::Uninstall, [] { return false; });
                EXPECT_TRUE(files);
                return importFrom(row.folder);
            }
            case Held::Nothing:
                break;
            }
            return importFrom(row.folder);
        }();
        EXPECT_EQ(result.result, ProductOperationResult::FailImportGame) << row.name;
        EXPECT_EQ(log.count("Product '1207' in '" + row.folder.string() + "' is not imported: it is "), 1U) << row.name;
        EXPECT_EQ(tolvan::product_management::InstalledProducts::Instance().product(importedGame).installPath(),
                  folder.string())
            << row.name;
        EXPECT_TRUE(installed()) << row.name;
        EXPECT_EQ(rows("SELECT id, name FROM Products WHERE id = 1207"), products) << row.name;
        EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates WHERE productId = 1207"), states)
            << row.name;
        EXPECT_EQ(tolvan::test_support::readFileContents(folder / "game.dat"), gameBytes) << row.name;
    }
}

TEST_F(ClientCoreImportTest, AddingASingleProductImportsOnlyAGameNotInstalledFromAGivenFolder)
{
    const auto folder = gameFolder("Tolvan Game");
    using tolvan::client_application::SingleProductAdding;
    EXPECT_EQ(core().handleAddSingleProduct(importedGame, ""), SingleProductAdding::NothingToAdd);
    EXPECT_EQ(core().handleAddSingleProduct(importedGame, folder.string()), SingleProductAdding::Added);
    ASSERT_TRUE(pump([] {
        return ProductOperationResultStorage::Instance()
            .resultForOperationType(GameReleaseKey(importedGame), ProductOperationType::Import)
            .hasValue();
    }));
    EXPECT_TRUE(installed());
    // The import's worker stores its result before it lets the product's lock go: a second adding
    // asked before that would fail on the lock. Asked once the lock is free, it has nothing to add.
    ASSERT_TRUE(pump([] { return !tolvan::product_management::ProductLocker::Instance().isLocked(importedGame); }));
    EXPECT_EQ(core().handleAddSingleProduct(importedGame, folder.string()), SingleProductAdding::NothingToAdd)
        << "installed already";
}

}  // namespace
}  // namespace TolvanClient
