#include "product_modification/ManageProduct.h"

#include "content_system/ContentPaths.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/RetrievedContents.h"
#include "fundamentals/PauseSignal.h"
#include "operating_system/FileLocker.h"
#include "product_modification/ProductContentFileActions.h"
#include "product_modification/tests/ProductOperationsTestSupport.h"
#include "product_modification/tests/QuarantineTestSupport.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvan::product_modification {
namespace {

namespace fs = std::filesystem;
using content_system::RetrievedContents;
using fundamentals::ProductId;
using scheduling::ProductOperationPhase;
using test_support::readFileContents;
using test_support::writeFileContents;
using testing_support::contentsOf;
using testing_support::gameFile;

std::string manageProductManifest(const std::string& installDirectory)
{
    return R"({"baseProductId": "1", "installDirectory": ")" + installDirectory +
           R"(", "depots": [{"productId": "1", "manifest": "abc", "size": 1, "languages": ["*"]}], "products": []})";
}

// Product 1 installed in Games/G with DLC 3, which has a recorded uninstaller.
class ManageProductTest : public test_support::MainDatabaseTest {
protected:
    ManageProductTest()
    {
        execute("INSERT INTO Products (id) VALUES (1)");
        execute("INSERT INTO Products (id, parentId) VALUES (3, 1)");
        execute("INSERT INTO AvailableLanguages (id, productId, buildId, languageId) SELECT 1, 1, 77, id FROM "
                "Languages WHERE code = 'en-US'");
        execute("INSERT INTO InstalledProducts (productId) VALUES (1)");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId, buildId) SELECT 1, 2, id, '/G', 7, 77 FROM Languages WHERE code = 'en-US'");
        m_installed.addBaseContent(gameFile("moved", "N"));
        auto uninstaller = testing_support::executableSupportFile("uninstall", {});
        uninstaller->addChunk("c", "c", 3, "u", 4, 0, 0);
        m_installed.addDlcContent(ProductId("3"), std::move(uninstaller));
        content_system::serializeInstalledFiles(m_installed, *m_database);
        reopenDatabase();
        m_retrieved.targetContents.addBaseContent(gameFile("renamed", "N"));
        m_retrieved.targetContents.addBaseContent(std::make_unique<content_system_base::Directory>("saves/empty"));
        writeFileContents(m_game / "moved", "n");
        fs::create_directories(m_download);
    }

    std::string update(const content_system::RepositoryManifest& manifest)
    {
        ManageProduct manager;
        return manager.update(path(m_download), path(m_game), path(m_support), path(m_extras), path(m_folder / "deps"),
                              false, m_retrieved, m_installed, fundamentals::PauseSignal::nonPauseable_,
                              m_clientService, false, false, manifest);
    }

    static Poco::Path path(const fs::path& value) { return Poco::Path(value.string()); }

    const fs::path m_game = m_folder / "Games/G";
    const fs::path m_support = m_folder / "support";
    const fs::path m_extras = m_folder / "extras";
    const fs::path m_download = m_folder / "update";
    content_system::ProductContents m_installed = contentsOf("1");
    RetrievedContents m_retrieved{contentsOf("1"), contentsOf("1"), {}};
    service_message_interchange::ClientServiceInterface m_clientService;
};

TEST_F(ManageProductTest, ADroppedDlcIsUninstalledBeforeAnyMoveAndItsFailureIsPassedOver)
{
    // The uninstaller notes whether the file to be relocated was still at its old place.
    const fs::path log = m_folder / "uninstall.log";
    writeFileContents(m_support / "3/uninstall", "#!/bin/sh\nif [ -e '" + (m_game / "moved").string() +
                                                     "' ]; then echo before; else echo after; fi > '" + log.string() +
                                                     "'\n");
    fs::permissions(m_support / "3/uninstall", fs::perms::owner_all);
    service_library::LogCapture capture;
    update(content_system::RepositoryManifest(ProductId("1"), "", ""));
    EXPECT_EQ(readFileContents(log), "before\n");
    EXPECT_TRUE(capture.contains("1 DLC(s) of product 1 were marked to uninstall: 3"));
    EXPECT_TRUE(fs::exists(m_game / "renamed"));
    EXPECT_TRUE(capture.contains("Game manifest's install directory name is empty"));
    EXPECT_TRUE(fs::is_directory(m_game / "saves/empty"));

    fs::remove(m_game / "renamed");
    writeFileContents(m_game / "moved", "n");
    fs::create_directories(m_download);
    fs::remove(m_support / "3/uninstall");
    capture.clear();
    update(content_system::RepositoryManifest(ProductId("1"), "", ""));
    EXPECT_TRUE(capture.contains("Error while attempting to run DLC 3 uninstaller: Running the uninstaller for the "
                                 "product '3' is not possible. The system cannot find the command '" +
                                 (m_support / "3/uninstall").string() + "'.. Continuing..."));
    EXPECT_TRUE(fs::exists(m_game / "renamed"));
}

TEST_F(ManageProductTest, TheGameFolderTakesTheManifestsNameOnlyWhenItIsOneFreeFolderName)
{
    fs::remove(m_support / "3/uninstall");
    struct Row {
        std::string name;
        bool renamed;
    };
    const std::vector<Row> rows{{"New", true}, {"../x", false}, {"a/b", false},
                                {"..", false}, {".", false},    {"Taken", false}};
    fs::create_directories(m_folder / "Games/Taken");
    for (const Row& row : rows) {
        fs::remove_all(m_folder / "Games/New");
        fs::create_directories(m_game);
        writeFileContents(m_game / "moved", "n");
        fs::remove(m_game / "renamed");
        fs::create_directories(m_download);
        content_system::RepositoryManifest manifest(ProductId("1"), "", "");
        manifest.setManifest(manageProductManifest(row.name), "hash");
        service_library::LogCapture capture;
        // The folder answered is the one the game is in after the move, the one its record names.
        EXPECT_EQ(update(manifest), (row.renamed ? m_folder / "Games/New" : m_game).string()) << row.name;
        const fs::path wanted = m_folder / "Games/New/renamed";
        EXPECT_EQ(fs::exists(wanted), row.renamed) << row.name;
        EXPECT_EQ(fs::exists(m_game / "renamed"), !row.renamed) << row.name;
        EXPECT_FALSE(fs::exists(m_folder / "x")) << row.name;
        EXPECT_FALSE(fs::exists(m_folder / "Games/a")) << row.name;
        EXPECT_TRUE(fs::is_empty(m_folder / "Games/Taken")) << row.name;
        EXPECT_EQ(capture.contains("Game manifest's install directory name"), !row.renamed && row.name != "Taken")
            << row.name;
        if (row.renamed) {
            fs::rename(m_folder / "Games/New", m_game);
        }
    }
}

TEST_F(ManageProductTest, InstallReportsItsPhasesAndReleasesTheGameAndItsExtras)
{
    auto files = contentsOf("1");
    files.addBaseContent(gameFile("bin/game", "m"));
    files.addBaseContent(std::make_unique<content_system_base::ExtraFile>("manual.pdf", "e", fundamentals::nullOpt));
    writeFileContents(m_game / "bin/game", "game");
    writeFileContents(m_game / "manual.pdf", "pdf");
    const bool attributes = testing_support::markQuarantined(m_game.string()) &&
                            testing_support::markQuarantined((m_game / "manual.pdf").string());
    const RetrievedContents retrieved{files, files, {}};
    ManageProduct manager;
    testing_support::ProgressRecorder progress(manager);
    service_library::LogCapture capture;
    manager.install(path(m_game), path(m_game), path(m_support), path(m_extras), path(m_folder / "deps"), false,
                    retrieved, false, fundamentals::PauseSignal::nonPauseable_, m_clientService);
    std::vector<std::pair<ProductOperationPhase, float>> phases;
    for (const auto& update : progress.updates) {
        phases.emplace_back(update.phase, update.downloadProgress);
    }
    const std::vector<std::pair<ProductOperationPhase, float>> expected{
        {ProductOperationPhase::MovingFiles, 0},    {ProductOperationPhase::MovingFiles, 0.5F},
        {ProductOperationPhase::MovingFiles, 1},    {ProductOperationPhase::MovingFiles, 1},
        {ProductOperationPhase::ExecutingSetup, 0}, {ProductOperationPhase::Finalizing, 0}};
    EXPECT_EQ(phases, expected);
    EXPECT_EQ(readFileContents(m_extras / "manual.pdf"), "pdf");
    if (attributes) {
        EXPECT_FALSE(testing_support::isQuarantined(m_game.string()));
        EXPECT_FALSE(testing_support::isQuarantined((m_extras / "manual.pdf").string()));
        EXPECT_TRUE(capture.contains("Removed quarantine at path '" + (m_extras / "manual.pdf").string() + "'."));
    }
}

TEST_F(ManageProductTest, UninstallRemovesTheGameAndItsFoldersEvenWithoutADownloadFolder)
{
    writeFileContents(m_support / "1/readme", "r");
    writeFileContents(m_download / "part", "p");
    struct Row {
        fundamentals::Optional<Poco::Path> download;
        std::string logged;
    };
    const std::vector<Row> rows{
        {fundamentals::nullOpt, "Cannot delete download directory for product '1', because it does not exist."},
        {path(m_download), "Deleted download path (" + m_download.string() + ") for product '1'."},
    };
    for (const Row& row : rows) {
        fs::create_directories(m_game);
        fs::create_directories(m_support);
        markGameFolderAsOwn(ProductId("1"), m_game.string(), m_support.string(), true);
        service_library::LogCapture capture;
        EXPECT_EQ(ManageProduct().uninstall(ProductId("1"), path(m_game), row.download, path(m_support), false).kind,
                  GameFolderRemoval::Kind::Removed);
        EXPECT_TRUE(capture.contains(row.logged)) << row.logged;
        EXPECT_TRUE(capture.contains("Deleted support path (" + m_support.string() + ") for product '1'."));
        EXPECT_FALSE(fs::exists(m_game));
        EXPECT_FALSE(fs::exists(m_support));
    }
    EXPECT_FALSE(fs::exists(m_download));
}

TEST_F(ManageProductTest, AnUpdateWhoseGameFolderIsGoneWritesNothingAndNeverMakesItAgain)
{
    fs::remove(m_support / "3/uninstall");
    m_retrieved.downloadContents.addBaseContent(gameFile("fetched", "F"));
    writeFileContents(content_system::pathForDownloadedFile(m_download.string(), ProductId("1"), "fetched", false),
                      "f");
    fs::remove_all(m_game);
    content_system::RepositoryManifest manifest(ProductId("1"), "", "");
    manifest.setManifest(manageProductManifest("New"), "hash");
    EXPECT_THROW(update(manifest), GameFolderGoneError);
    EXPECT_FALSE(fs::exists(m_game));
    EXPECT_FALSE(fs::exists(m_folder / "Games/New"));

    // The placement itself, asked past that check (the folder went while it ran), makes no game
    // folder again: it fails instead.
    operating_system::FileLocker locker;
    ProductContentFileActions actions(m_clientService);
    EXPECT_ANY_THROW(actions.executeUpdate(path(m_download), path(m_game), path(m_support), path(m_extras), m_retrieved,
                                           m_installed, locker, fundamentals::PauseSignal::nonPauseable_, true));
    EXPECT_FALSE(fs::exists(m_game));
}

}  // namespace
}  // namespace tolvan::product_modification
