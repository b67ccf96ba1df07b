#include "test_support/PageDriver.h"
#include "test_support/local_services/SampleCatalogue.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"
#include "test_support/local_services/tests/acceptance/PagesCase.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

constexpr std::chrono::seconds navigationStepTimeout{240};

// What a start of the client asks, and what the page shows after it.
struct NavigationRow {
    const char* name;
    std::vector<std::string> arguments;
    std::string view;
    // The game view's game title and tab, for a game view.
    std::string gameTitle;
};

// The hand-overs of a second start: links and views, each moving the page away from the settings.
std::vector<NavigationRow> navigationRows()
{
    const std::string small = services::sampleOlderGameName;
    const std::string sample = services::sampleGameName;
    return {
        {"a link to a game view", {"--urlProtocol=qovtolvan://openGameView/qov_1801"}, "game activity", small},
        {"a link to a game view by its number",
         {"--urlProtocol=qovtolvan://openGameView/1701"},
         "game activity",
         sample},
        {"the downloads", {"--showView=downloads"}, "downloads", ""},
        {"the library", {"--showView=library"}, "library", ""},
        {"the store", {"--showView=store"}, "store", ""},
    };
}

// The client with its pages offscreen, signed in against the local services: the page driven
// through the client's page-driving channel shows the views that links and second starts ask for,
// whether the window was shown or hidden (closed by its title bar) when they came.
class PagesNavigationTest : public PagesCase {
protected:
    PagesNavigationTest() : PagesCase(8) {}

    // Starts the client and waits until its page takes messages.
    void startClient(const std::vector<std::string>& arguments = {})
    {
        ASSERT_NO_FATAL_FAILURE(PagesCase::startClient(arguments));
        ASSERT_TRUE(
            m_page->waitUntil("document.body.getAttribute('data-view') !== null && typeof window.tolvanPage === "
                              "'object'",
                              navigationStepTimeout));
    }

    // The page's view, as "game TAB" for a game's view; the game's title in `title`.
    std::string shown(std::string* title = nullptr)
    {
        const auto text = m_page->evaluate(
            "(function () { var view = document.body.getAttribute('data-view'); return view === 'game' ? "
            "'game ' + document.getElementById('view-game').getAttribute('data-tab') + '|' + "
            "document.getElementById('game-title').textContent : view + '|'; })()");
        if (!text || text->size() < 2) {
            return "no answer";
        }
        const std::string value = text->substr(1, text->size() - 2);
        const auto bar = value.find('|');
        if (title != nullptr) {
            *title = value.substr(bar + 1);
        }
        return value.substr(0, bar);
    }

    // Waits until the page shows the row's view (and game).
    bool reaches(const NavigationRow& row, const std::string& how)
    {
        noteCaseWait("the page to show " + std::string(row.name) + " " + how, m_root.logFile());
        const auto end = std::chrono::steady_clock::now() + navigationStepTimeout;
        std::string title;
        std::string view;
        do {
            view = shown(&title);
            if (view == row.view && (row.gameTitle.empty() || title == row.gameTitle)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        ADD_FAILURE() << row.name << " " << how << ": the page shows '" << view << "' (" << title << ")";
        return false;
    }

    bool click(const std::string& selector)
    {
        return m_page->evaluate("(function () { var node = document.querySelector('" + selector +
                                "'); if (!node) { return false; } node.click(); return true; })()") ==
               std::optional<std::string>("true");
    }

    // Closes the main window by its title bar (offscreen, the window is hidden); whether the page
    // was hidden.
    bool hide()
    {
        return click("#titlebar .titlebar-close") &&
               m_page->waitUntil("document.visibilityState === 'hidden'", navigationStepTimeout);
    }
};

TEST_F(PagesNavigationTest, PagesLinksAndSecondStartsMoveThePageWithTheWindowShownOrHidden)
{
    startClient();
    for (const bool hidden : {false, true}) {
        const std::string how = hidden ? "with the window hidden" : "with the window shown";
        for (const NavigationRow& row : navigationRows()) {
            // Away from where the row goes first: the settings.
            ASSERT_TRUE(click("#nav-settings"));
            ASSERT_TRUE(
                m_page->waitUntil("document.body.getAttribute('data-view') === 'settings'", navigationStepTimeout));
            if (hidden) {
                ASSERT_TRUE(hide()) << "the window was not hidden";
            }
            ASSERT_EQ(m_root.runClient(row.arguments), 0) << row.name;
            EXPECT_TRUE(reaches(row, how));
            // The window is shown with the view it asked for.
            EXPECT_TRUE(m_page->waitUntil("document.visibilityState === 'visible'", navigationStepTimeout))
                << row.name << " " << how;
        }
    }

    // Every other message of where the page goes, delivered as the client's bridge does, and what
    // the page then shows.
    const std::string view = "document.body.getAttribute('data-view') === ";
    const std::string frame = "document.querySelector('#view-store iframe').getAttribute('src')";
    const std::string tab = "document.getElementById('view-game').getAttribute('data-tab') === ";
    const std::string tiles = "document.querySelectorAll('#library .tile').length";
    const std::vector<std::pair<std::string, std::string>> messages{
        {R"({"Command": "ShowSettingsWindow", "Arguments": {}})", view + "'settings'"},
        {R"({"Command": "ShowFriendsWindow", "Arguments": {}})", view + "'friends'"},
        {R"({"Command": "ShowMessagesWindow", "Arguments": {}})", view + "'messages'"},
        {R"({"Command": "ShowDownloads", "Arguments": {}})", view + "'downloads'"},
        {R"({"Command": "ShowGameView", "Arguments": {"GameReleaseKey": "qov_1801", "TabId": "extras"}})",
         view + "'game' && " + tab + "'extras' && !document.getElementById('game-tab-extras').hidden && " +
             "document.getElementById('game-tab-activity').hidden"},
        {R"({"Command": "ShowGameView", "Arguments": {"GameReleaseKey": "qov_1701", "TabId": "shortcuts"}})",
         view + "'game' && " + tab + "'shortcuts' && document.getElementById('game-title').textContent === '" +
             services::sampleGameName + "'"},
        {R"({"Command": "ShowGameView", "Arguments": {"GameReleaseKey": "qov_1701", "TabId": "no such tab"}})",
         view + "'game' && " + tab + "'activity'"},
        {R"({"Command": "ShowLibrary", "Arguments": {}})", view + "'library'"},
        {R"({"Command": "ShowStoreUrl", "Arguments": {"Url": "https://127.0.0.1:9/game/1701"}})",
         view + "'store' && " + frame + " === 'https://127.0.0.1:9/game/1701'"},
        {R"({"Command": "FrameLoadEvent", "Arguments": {"Event": "LoadEnd", "FrameId": 3, "FrameName": "webContent",)"
         R"( "Url": "https://127.0.0.1:9/game/1701", "HttpStatusCode": 404}})",
         "document.getElementById('store-state').textContent.indexOf('(status 404)') >= 0"},
        {R"({"Command": "ShowStoreUrl", "Arguments": {"Url": "file:///etc/hosts"}})",
         view + "'store' && " + frame + " === 'https://127.0.0.1:9/game/1701' && " +
             "document.getElementById('store-state').textContent === 'The store cannot show this address.'"},
        {R"({"Command": "ShowRedeemPage", "Arguments": {}})",
         view + "'store' && /^https:\\/\\/[^/]/.test(" + frame + ")"},
        {R"({"Command": "ToggleSearch", "Arguments": {}})",
         view + "'library' && !document.getElementById('library-search').hidden"},
        {"", "(function () { var field = document.getElementById('library-search'); field.value = 'tiny';" +
                 std::string(" field.dispatchEvent(new Event('input')); return ") + tiles + " === 1 && " +
                 "document.querySelector('#library .tile .title').textContent === '" + services::sampleOlderGameName +
                 "'; })()"},
        {R"({"Command": "ToggleSearch", "Arguments": {}})",
         "document.getElementById('library-search').hidden && " + tiles + " > 1"},
        {R"({"Command": "ShowOfflinePage", "Arguments": {}})", "!document.getElementById('offline').hidden"},
        {R"({"Command": "SetOnlineState", "Arguments": {"State": "online", "AccessToken": null}})",
         "document.getElementById('offline').hidden"},
        {R"({"Command": "ShowLoginForm", "Arguments": {}})", "!document.getElementById('signed-out').hidden"},
    };
    for (const auto& [message, shows] : messages) {
        // The page takes a message at once: what it shows is read in the same turn of its scripts,
        // before anything else (the frame's own loads) comes; what it must ask the client first is
        // waited for.
        const std::string deliver = message.empty() ? std::string() : pagesDeliver(message) + "; ";
        const auto shownAtOnce = m_page->evaluate("(function () { " + deliver + "return " + shows + "; })()");
        if (shownAtOnce != std::optional<std::string>("true")) {
            EXPECT_TRUE(m_page->waitUntil(shows, navigationStepTimeout)) << message << " does not show: " << shows;
        }
    }
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

// A first start that asks for a view or a link opens the page there.
TEST_F(PagesNavigationTest, PagesAFirstStartOpensThePageOnTheViewOrLinkItAsksFor)
{
    const std::vector<NavigationRow> rows = navigationRows();
    for (const NavigationRow& row : {rows[0], rows[2]}) {
        startClient(row.arguments);
        EXPECT_TRUE(reaches(row, "at the first start"));
        ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
        EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
        m_page.reset();
    }
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
