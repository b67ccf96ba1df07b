/*
 * Tests how the native event handlers turn desktop and game requests into calls on the core,
 * folders opened on the desktop, external events, dialogs and log lines. Most tests build a rig
 * that wires the handlers to headless panels and a recording core, call one handler, then compare
 * the recorded calls as plain strings. Tests that need installed games use a fixture that seeds a
 * main database and resets the process-wide product registry before and after. The folder watch
 * and work put off to a later turn arrive through the Qt event loop, so those steps pump events
 * until their result shows.
 */
#include "app/NativeEventHandlers.h"
#include "app/tests/ApplicationTestSupport.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"

#include "error_handling/TracedError.h"
#include "operating_system/DialogDisplayer.h"
#include "operating_system/FileSystemNotifier.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using testing_support::LoopbackCoreProxy;

// A core that writes down the native handlers' answers.
class NativeHandlersCore : public LoopbackCoreProxy {
public:
    void scanAndImport(const fundamentals::Optional<std::string>& folder) override
    {
        // An empty optional is written as "none", so a missing folder stays distinct from an empty
        // string in the expected calls.
        calls.push_back("scanAndImport(" + (folder ? *folder : std::string("none")) + ")");
    }
    void installGameInSelectedLocation(const std::string& path, const ProductId& productId,
                                       const std::string& gameTitle) override
    {
        // The path stands in quotes because a cancelled choice arrives as an empty string, which
        // would otherwise be invisible in the recorded call.
        calls.push_back("installGameInSelectedLocation('" + path + "', " + productId.str() + ", " + gameTitle + ")");
    }
    void onPlayTaskExecutableFound(const GameReleaseKey& key, const fundamentals::Optional<unsigned int>& playTaskId,
                                   const fundamentals::Optional<std::string>& executablePath) override
    {
        calls.push_back("onPlayTaskExecutableFound(" + fundamentals::string_algorithms::toString(key) + ", " +
                        (playTaskId ? std::to_string(*playTaskId) : std::string("none")) + ", " +
                        (executablePath ? *executablePath : std::string("none")) + ")");
    }
    void handleTolvanProtocolGameViewRequest(const GameReleaseKey& key) override
    {
        calls.push_back("gameView(" + fundamentals::string_algorithms::toString(key) + ")");
    }
    void handleOpenStoreUrlRequest(const std::string& url) override { calls.push_back("storeUrl(" + url + ")"); }
    void handleLanguageChanged(const fundamentals::language::Language& language) override
    {
        calls.push_back("language(" + language.code() + ")");
    }

    std::vector<std::string> calls;
};

// The handlers with the headless panels, a recording core and the external events they pass on.
class NativeHandlersRig {
public:
    // The first callback gives the address of the rig's own core. The second owns the event it
    // gets and destroys it on return, so the path of a removed folder is stored as a string; other
    // kinds of event leave no trace here. Both callbacks capture this, so a rig must stay where it
    // was built.
    NativeHandlersRig()
        : handlers(panels,
                   {[this]() -> CoreProxyHandle* { return &core; },
                    [this](std::unique_ptr<ExternalEvent> event) {
                        if (const auto* removed = dynamic_cast<const ExternalEventBundleRemoved*>(event.get())) {
                            removedFolders.push_back(removed->path());
                        }
                    }})
    {
    }

    HeadlessNativePanels panels;
    NativeHandlersCore core;
    std::vector<std::string> removedFolders;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the
    // panels, the core and the folder list exist for the whole life of the handlers that refer to
    // them.
    NativeEventHandlers handlers;
};

// With headless panels no choice is ever made, yet the core still hears of each of the first three
// requests: no folder for the scan, an empty path for the install and no executable for the play
// task. Browsing for an install path differs: its callback is not called at all.
TEST(NativeEventHandlersTest, HeadlessPanelsTakeEachHandlersCancelBranch)
{
    NativeHandlersRig rig;
    const service_library::LogCapture log;
    rig.handlers.onAddOfflineGame();
    rig.handlers.onImportFolderEvent(ProductId("12"), "Harbour Lights");
    rig.handlers.onFindExecutableEvent(GameReleaseKey(ProductId("5")), 3u);
    EXPECT_EQ(rig.core.calls,
              (std::vector<std::string>{"scanAndImport(none)", "installGameInSelectedLocation('', 12, Harbour Lights)",
                                        "onPlayTaskExecutableFound(qov_5, 3, none)"}));

    // Kinds 0 and 1 pass without the nil-window error, while 7 and -1 are expected to log it.
    struct BrowseCase {
        int windowKind;
        bool windowIsNil;
    };
    for (const BrowseCase row :
         {BrowseCase{0, false}, BrowseCase{1, false}, BrowseCase{7, true}, BrowseCase{-1, true}}) {
        // A fresh capture for each row keeps the error line of one row from counting for the next.
        const service_library::LogCapture browseLog;
        bool called = false;
        auto request = std::make_shared<frontend_communication::BrowsePathRequest>();
        request->callback = [&called](const std::string&) { called = true; };
        request->parentWindow = row.windowKind;
        request->title = "Choose a folder";
        rig.handlers.onInstallGameBrowsePath(request);
        EXPECT_FALSE(called) << row.windowKind;
        // Comparing with the flag checks both directions: the line must be there for 7 and -1 and
        // must be absent for 0 and 1.
        EXPECT_EQ(test_support::loggedAt(browseLog, service_library::Logger::PriorityError, "Window is nil."),
                  row.windowIsNil)
            << row.windowKind;
    }
}

TEST(NativeEventHandlersTest, GameRequestsReachTheCoreAndAFocusRequestFindsNoWindow)
{
    NativeHandlersRig rig;
    const service_library::LogCapture log;
    rig.handlers.onOpenGameView(GameReleaseKey(ProductId("123")));
    rig.handlers.onOpenStoreUrl("https://store.example.invalid/game/harbour");
    // The language goes in through its weak qovLanguage form and must come out at the core as the
    // full code, de-DE.
    rig.handlers.setLanguage(fundamentals::language::toWeak(fundamentals::language::Language("de-DE").qovLanguage()));
    rig.handlers.onInstallGame(ProductId("7"), fundamentals::language::Language("fr-FR"));
    EXPECT_EQ(rig.core.calls,
              (std::vector<std::string>{"gameView(qov_123)", "storeUrl(https://store.example.invalid/game/harbour)",
                                        "language(de-DE)"}));
    // The install is missing from calls because the recording core does not override it; it is
    // read from the base proxy's installs instead. The size is asserted because front() on an
    // empty vector is undefined.
    ASSERT_EQ(rig.core.installs.size(), 1u);
    const auto& install = rig.core.installs.front();
    EXPECT_EQ(install.productId(), ProductId("7"));
    EXPECT_TRUE(install.dlcIds().empty());
    EXPECT_EQ(install.language().code(), "fr-FR");
    // The request names no folder, so the install is expected in the library path of the
    // preferences.
    EXPECT_EQ(install.installationPath(), preferences::Preferences::Instance().libraryPath());
    EXPECT_TRUE(install.desktopShortcut());
    EXPECT_TRUE(install.autoUpdate());
    EXPECT_FALSE(install.repairRequested());

    rig.handlers.onFocusGame(GameReleaseKey(ProductId("5")), {4242});
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityWarning,
                                       "Couldn't find a running application for game 'qov_5'."));
}

// Records what the desktop is asked to open.
class NativeHandlersOpenedUrls : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    // Qt finds this slot by its name and calls it with the URL. toLocalFile drops the file scheme,
    // so the tests can compare plain paths.
    void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

TEST(NativeEventHandlersTest, AnExistingFolderIsOpenedAndAnythingElseThroughItsFolder)
{
    const test_support::TemporaryDirectory root;
    std::filesystem::create_directories(root / "Game" / "Data");
    {
        // The unnamed stream is destroyed at the end of the statement, which writes out and closes
        // the file before any handler looks at it.
        std::ofstream(root / "Game" / "start.sh") << "#!/bin/sh\n";
    }
    struct LocationCase {
        std::string path;
        std::string opened;
    };
    const std::string game = (root / "Game").string();
    // A trailing slash is dropped, a file gives way to its folder, and a path that does not exist
    // gives its parent, even though "missing" does not exist either.
    const std::vector<LocationCase> cases = {
        {game, game},
        {game + "/Data/", game + "/Data"},
        {game + "/start.sh", game},
        {game + "/missing/file", game + "/missing"},
    };
    NativeHandlersRig rig;
    NativeHandlersOpenedUrls urls;
    // The handler is set for the whole process and takes file URLs away from the real desktop, so
    // it has to be unset at the end of the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    for (const auto& row : cases) {
        // Cleared for each row, so the comparison also proves that exactly one folder was opened.
        urls.opened.clear();
        rig.handlers.onGoToLocationRequestedEvent(row.path);
        EXPECT_EQ(urls.opened, std::vector<std::string>{row.opened}) << row.path;
    }
    // A leading tilde is the home folder.
    std::filesystem::create_directories(operating_system::FileSystemNotifier::standardizedPath("~"));
    urls.opened.clear();
    rig.handlers.onGoToLocationRequestedEvent("~");
    EXPECT_EQ(urls.opened, std::vector<std::string>{operating_system::FileSystemNotifier::standardizedPath("~")});
    // The expected value above comes from standardizedPath too, so this line checks separately
    // that the tilde was really replaced.
    EXPECT_NE(urls.opened.front().front(), '~');
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// A real main database with installed games whose folders are real folders of the test.
class NativeHandlersInstalledGames : public test_support::MainDatabaseTest {
protected:
    NativeHandlersInstalledGames()
    {
        // These are the ids the tests install or add as DLCs. Each gets build 55 in pl-PL, the
        // same build and language that install() stores; a new test that installs another id has
        // to add it here.
        for (const char* id : {"5", "8", "9", "11"}) {
            execute(std::string("INSERT INTO Products (id) VALUES (") + id + ")");
            // The language id is looked up by its code, so the statement adds no row if Languages
            // lacks pl-PL.
            execute(std::string("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT ") + id +
                    ", 55, id FROM Languages WHERE code = 'pl-PL'");
        }
        reopenDatabase();
        // InstalledProducts is a singleton that outlives each test. It is reset here and again in
        // the destructor, so no game leaks from one test into another.
        installedProducts().resetForTesting();
    }
    ~NativeHandlersInstalledGames() override { installedProducts().resetForTesting(); }

    static product_management::InstalledProducts& installedProducts()
    {
        return product_management::InstalledProducts::Instance();
    }

    // Stores an installed game under the product's lock, which is held until the method returns.
    // Only the record is written: a test that needs the folder on disk must create it itself.
    void install(const std::string& id, const std::string& folder, std::set<ProductId> dlcs = {})
    {
        const ProductId productId(id);
        product_management::InstalledProduct product(
            product_management::ProductBuildIdentification(
                productId, 55ULL, std::move(dlcs), fundamentals::language::Language("pl-PL"), std::string("main"), {}),
            2, folder, product_management::ProductSettings(GameReleaseKey(productId), true),
            product_management::ProductConfiguration(productId), {});
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(productId, "test install");
        installedProducts().store(product, lock, session());
        reopenDatabase();
    }

    test_support::TemporaryDirectory games;
    // Like the folder above, this guard is a member, so it is still there for the test body and
    // for the reset in the destructor, which runs before members are destroyed.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

// Installed DLC 8 and requested DLC 9 must arrive together as {8, 9}. Language and path come from
// the installed game, not from the preferences as for a new install.
TEST_F(NativeHandlersInstalledGames, DlcsJoinTheInstalledOnesAndAGameThatIsNotInstalledIsAWarning)
{
    install("5", (games / "Five").string(), {ProductId("8")});
    NativeHandlersRig rig;
    const service_library::LogCapture log;
    rig.handlers.onInstallDlcs(ProductId("5"), {ProductId("9")});
    ASSERT_EQ(rig.core.installs.size(), 1u);
    // This refers into the vector of installs, which may move its elements when it grows, so it is
    // read only before the next request.
    const auto& request = rig.core.installs.front();
    EXPECT_EQ(request.productId(), ProductId("5"));
    EXPECT_EQ(request.dlcIds(), (std::set<ProductId>{ProductId("8"), ProductId("9")}));
    EXPECT_EQ(request.language().code(), "pl-PL");
    EXPECT_EQ(request.installationPath(), (games / "Five").string());
    EXPECT_TRUE(request.desktopShortcut());
    EXPECT_TRUE(request.autoUpdate());
    EXPECT_FALSE(request.repairRequested());

    rig.handlers.onInstallDlcs(ProductId("6"), {ProductId("9")});
    // Still one: the request for game 6 stops at the warning and adds no install.
    EXPECT_EQ(rig.core.installs.size(), 1u);
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityWarning,
                                       "Product with specified productId is not installed 6"));
}

TEST_F(NativeHandlersInstalledGames, ARemovedGameFolderIsPassedOnByItsExactPath)
{
    const std::string five = (games / "Five").string();
    const std::string eleven = (games / "Eleven").string();
    std::filesystem::create_directories(five);
    std::filesystem::create_directories(eleven);
    install("5", five);
    install("11", eleven);
    NativeHandlersRig rig;
    const service_library::LogCapture log(8, {"FileSystem"});
    // Both games are stored and their folders exist by now, since the watch is expected to cover
    // the games installed at this moment.
    rig.handlers.onApplicationInitialized();
    ASSERT_NE(rig.handlers.notifier(), nullptr);
    EXPECT_TRUE(log.contains("File system is now observing " + five));
    EXPECT_TRUE(log.contains("File system is now observing " + eleven));

    // The same folder in other letter case is another folder: nothing is passed on.
    std::string otherCase = five;
    // "Five" has four letters, so replacing the last four characters turns ".../Five" into
    // ".../FIVE" and leaves the rest of the path alone.
    otherCase.replace(otherCase.size() - 4, 4, "FIVE");
    rig.handlers.fileSystemEventReceivedWithPath(otherCase, "Root");
    rig.handlers.fileSystemEventReceivedWithPath(five, "Removed");
    // Neither event counts: "Root" came with a path that is not watched, and "Removed" came for
    // the watched one while its folder still exists.
    EXPECT_TRUE(rig.removedFolders.empty());

    std::filesystem::remove_all(five);
    // The real removal is reported through the event loop, so the test has to turn it until the
    // event arrives.
    ASSERT_TRUE(test_support::processEventsUntil([&rig] { return !rig.removedFolders.empty(); }));
    EXPECT_EQ(rig.removedFolders, std::vector<std::string>{five});

    // A game installed later joins the watch on a later turn of the main loop.
    const std::string later = (games / "Later").string();
    std::filesystem::create_directories(later);
    rig.handlers.onGameInstalled(later);
    // The removal below must wait for this: a folder deleted before it is watched would go
    // unnoticed. The paths are read anew on each turn.
    ASSERT_TRUE(test_support::processEventsUntil([&rig, &later] {
        const auto& paths = rig.handlers.notifier()->paths();
        return std::find(paths.begin(), paths.end(), later) != paths.end();
    }));
    std::filesystem::remove_all(later);
    ASSERT_TRUE(test_support::processEventsUntil([&rig] { return rig.removedFolders.size() == 2; }));
    EXPECT_EQ(rig.removedFolders.back(), later);
    // Once passed on, a folder is no longer watched: its late events send nothing.
    rig.handlers.fileSystemEventReceivedWithPath(five, "Root");
    EXPECT_EQ(rig.removedFolders.size(), 2u);
    rig.handlers.destroyNotifier();
}

// Keeps the dialogs it is asked to show.
class NativeHandlersDialogs : public operating_system::DialogDisplayer {
public:
    // Keeps a reference, because the displayer itself is handed over to DialogDisplayer; the list
    // must outlive the time it is current.
    explicit NativeHandlersDialogs(std::vector<std::string>& shown) : m_shown(shown) {}
    void displayDialog(operating_system::DialogSeverity, const std::string& title, const std::string& message) override
    {
        m_shown.push_back(title + ": " + message);
    }
    fundamentals::Optional<std::int32_t> displayOkCancelDialog(operating_system::DialogSeverity, const std::string&,
                                                               const std::string&) override
    {
        // An empty answer means that neither button was chosen.
        return fundamentals::nullOpt;
    }

private:
    std::vector<std::string>& m_shown;
};

TEST(NativeEventHandlersTest, TheErrorWindowShowsTheLocalisedTitleAndTheMessage)
{
    std::vector<std::string> shown;
    operating_system::DialogDisplayer::setCurrent(std::make_unique<NativeHandlersDialogs>(shown));
    NativeHandlersRig rig;
    rig.handlers.showErrorModalWindow(error_handling::NonRecoverableErrorNotification("The library cannot be read."));
    // Takes the test's displayer out again before the list it refers to goes out of scope, so no
    // later dialog can write to it.
    operating_system::DialogDisplayer::setCurrent(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    // Only the end is compared, which leaves the first part of the title open; the colon is the
    // one displayDialog puts between title and message.
    EXPECT_TRUE(shown.front().ends_with(" - Error: The library cannot be read.")) << shown.front();
}

}  // namespace
}  // namespace tolvan::client_application

#include "NativeEventHandlersTest.moc"
