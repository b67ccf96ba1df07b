/*
 * Drives a started ClientCoreProxy through page loads and game view requests and checks what it
 * sends out in return. A test calls the proxy's handlers directly and compares three kinds of
 * result: Poco events counted by a small listener, Qt signals gathered in a vector, and actions
 * that arrive in the fixture's recorder. Actions are waited for with pump before they are counted,
 * whereas signals raised inside a call are compared without waiting.
 */
#include "client_core/ClientCoreProxy.h"
#include "communication/Actions.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "game_tracking/GamePlay.h"
#include "service_library/LogCapture.h"
#include "website_data_legacy/ProductDetails.h"

#include "ProxyTestSupport.h"
#include "TrackedTestGame.h"

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

namespace TolvanClient {
namespace {

using proxy_test::ProxyFixture;
using tolvan::frontend_communication::GameViewTabId;
using tolvan::frontend_communication::ShowGameViewAction;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;

// Counts how often contentPageLoadedEvent is raised. The delegate holds the counter's address, so
// it has to be removed from the event before the counter goes out of scope.
class ContentPageCounter {
public:
    void onLoaded(const void* /*sender*/, Poco::EventArgs& /*args*/) { ++count; }
    int count = 0;
};

class ClientCoreProxyPagesTest : public ProxyFixture {};

TEST_F(ClientCoreProxyPagesTest, TheFirstPageLoadStartsTheClientPageAndUsesTheUpdateCommandOnce)
{
    tolvan::ui::UpdateModeProduct update;
    update.productId = ProductId("1");
    startProxy({}, update);
    ContentPageCounter counter;
    proxy->contentPageLoadedEvent += Poco::delegate(&counter, &ContentPageCounter::onLoaded);
    const tolvan::service_library::LogCapture capture;

    proxy->handleTopFrameLoadedEvent();
    EXPECT_TRUE(proxy->isClientPageInitialized());
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(capture.count("onClientPageInitializationReady"), 1u);
    // The product is not installed, so the update command ends with its error, named as the
    // library names a game it has no name of.
    EXPECT_EQ(capture.count("The product product 1 (1) does not exist; will not schedule an update of it."), 1u);
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::FrontendInitializedAction>().empty(); }));

    proxy->handleContentPageLoaded();
    EXPECT_EQ(counter.count, 2);
    // Still one after the second load, as the command was spent on the first. The shorter text
    // finds the line captured earlier because count matches a part of a line.
    EXPECT_EQ(capture.count("does not exist; will not schedule an update of it."), 1u);
    proxy->contentPageLoadedEvent -= Poco::delegate(&counter, &ContentPageCounter::onLoaded);
}

// One launcher-mode start: the game's key, the run flag, and how many ShowGameViewAction the pages
// should receive for it.
struct LauncherRow {
    const char* key;
    bool runGame;
    std::size_t gameViews;
};

class ClientCoreProxyLauncherTest : public ProxyFixture, public testing::WithParamInterface<LauncherRow> {};

TEST_P(ClientCoreProxyLauncherTest, TheLauncherModeGameIsShownOnceUnlessItIsTheStoresOwn)
{
    tolvan::ui::LauncherModeProduct launcher;
    launcher.releaseKey = GameReleaseKey(std::string(GetParam().key));
    launcher.runGame = GetParam().runGame;
    startProxy(launcher);
    ContentPageCounter counter;
    proxy->contentPageLoadedEvent += Poco::delegate(&counter, &ContentPageCounter::onLoaded);

    proxy->handleTopFrameLoadedEvent();
    // The core prepares the game first; the page starts when its notification arrives.
    ASSERT_TRUE(pump([&] { return counter.count == 1; }));
    // Waited for before the game views are counted, so that an expected count of 0 is judged after
    // the page has started and not merely too early.
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::FrontendInitializedAction>().empty(); }));
    EXPECT_EQ(recorder.all<ShowGameViewAction>().size(), GetParam().gameViews);
    // For qov_1207 the list is empty and the loop has no turn; for steam_42 it holds one action,
    // whose key and tab are checked.
    for (const auto* action : recorder.all<ShowGameViewAction>()) {
        EXPECT_EQ(action->key(), launcher.releaseKey);
        EXPECT_EQ(action->tabId(), GameViewTabId::Activity);
    }
    // Used once: a second load starts the page at once and shows nothing more.
    proxy->handleTopFrameLoadedEvent();
    EXPECT_EQ(counter.count, 2);
    proxy->contentPageLoadedEvent -= Poco::delegate(&counter, &ContentPageCounter::onLoaded);
}

INSTANTIATE_TEST_SUITE_P(Keys, ClientCoreProxyLauncherTest,
                         testing::Values(LauncherRow{"qov_1207", false, 0}, LauncherRow{"steam_42", false, 1}));

}  // namespace
}  // namespace TolvanClient

namespace TolvanClient {
namespace {

TEST_F(ClientCoreProxyPagesTest, AGameViewRaisesTheWindowOnlyWhileNoGameRunsAndNoBaseGameShowsTheLibrary)
{
    startProxy();
    std::vector<bool> raised;
    QObject::connect(proxy.get(), &ClientCoreProxy::bringMainWindowToFrontRequested,
                     [&raised](bool makeTopMost) { raised.push_back(makeTopMost); });
    proxy->handleShowGameViewRequest(GameReleaseKey(ProductId("1")), GameViewTabId::Extras);
    // Lives until the end of the test, so the requests that follow are made while a game is
    // running.
    const proxy_test::TrackedTestGame running(proxy->gamePlay(), commService, GameReleaseKey(ProductId("2")),
                                              m_folder / "game2");
    proxy->handleShowGameViewRequest(GameReleaseKey(ProductId("1")), GameViewTabId::Activity);
    // The protocol's game view does not raise the window.
    proxy->handleTolvanProtocolGameViewRequest(GameReleaseKey(ProductId("3")));
    // The signal comes for both direct requests and only its flag differs: true before a game
    // runs, false once product 2 does. A third entry would mean that the protocol's request had
    // emitted it too.
    EXPECT_EQ(raised, (std::vector<bool>{true, false}));

    const tolvan::service_library::LogCapture capture;
    // Without a product ID and without details there is no game to show, so the Store tab passed
    // here has no effect.
    proxy->onBaseProductIdOrDetailsFetched(tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                           GameViewTabId::Store);
    EXPECT_EQ(capture.count("No product ID specified. Showing library."), 1u);
    // The three views are Extras and Activity of product 1 and the one of product 3; the fallback
    // to the library must not add a fourth.
    ASSERT_TRUE(pump([this] {
        return recorder.all<ShowGameViewAction>().size() == 3 &&
               recorder.all<tolvan::communication::ShowLibraryAction>().size() == 1;
    }));
    // The recorder keeps the order of arrival, so front is the first request made and back the
    // protocol's.
    EXPECT_EQ(recorder.all<ShowGameViewAction>().front()->tabId(), GameViewTabId::Extras);
    EXPECT_EQ(recorder.all<ShowGameViewAction>().back()->key().str(), "qov_3");
}

}  // namespace
}  // namespace TolvanClient
