#include "test_support/PageDriver.h"
#include "test_support/local_services/SampleCatalogue.h"
#include "test_support/local_services/SamplePluginStore.h"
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
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;
using local_services::SamplePluginStore;

constexpr std::chrono::seconds playTimeStepTimeout{240};

// The play time the tiles of the library show, by release key, as JSON ("{"qov_1701": "Played 1
// min", ...}"); a tile without play time shows an empty text.
constexpr const char* playTimeTiles =
    "(function () { var shown = {}; Array.prototype.forEach.call(document.querySelectorAll('#library .tile'),"
    " function (tile) { shown[tile.getAttribute('data-key')] = tile.querySelector('.playtime').textContent; });"
    " return JSON.stringify(shown); })()";

// Each game of the root and the play time its tile and game view show.
struct PlayTimeRow {
    const char* key;
    const char* shown;
};

// The store's game played a minute through the client; the sample store's games imported with the
// time the plug-in reports (95 and 40 minutes, one never played); the store's other game never
// played.
const std::vector<PlayTimeRow> playTimeRows{
    {"qov_1701", "Played 1 min"},
    {"itch_101", "Played 1 h 35 min"},
    {"itch_102", "Played 40 min"},
    {"itch_103", ""},
    {"qov_1801", ""},
};

// The client with its pages offscreen, signed in against the local services, in a root where play
// time is recorded: a game of the store played through the client and the games of another store
// imported with their play time.
class PagesPlayTimeTest : public PagesCase {
protected:
    PagesPlayTimeTest() : PagesCase(8) {}

    // Starts the client and waits until its page takes commands.
    void startClient()
    {
        ASSERT_NO_FATAL_FAILURE(PagesCase::startClient());
        ASSERT_TRUE(m_page->waitUntil("typeof window.tolvanPage === 'object'", playTimeStepTimeout));
    }

    void send(const std::string& arguments)
    {
        std::string error;
        const auto sent = m_page->evaluate("window.tolvanPage.send(" + arguments + ")", &error);
        ASSERT_TRUE(sent.has_value()) << error;
        ASSERT_EQ(*sent, "true") << arguments;
    }

    // Waits until every tile of the rows shows its play time; what the tiles showed last otherwise.
    std::string tilesShow()
    {
        std::string expected = "{";
        std::vector<PlayTimeRow> rows = playTimeRows;
        std::sort(rows.begin(), rows.end(),
                  [](const PlayTimeRow& left, const PlayTimeRow& right) { return std::string(left.key) < right.key; });
        noteCaseWait("every tile to show its play time", m_root.logFile());
        const auto end = std::chrono::steady_clock::now() + playTimeStepTimeout;
        std::string last;
        do {
            const auto shown = m_page->evaluate(playTimeTiles);
            last = shown.value_or("no answer");
            bool all = shown.has_value();
            for (const PlayTimeRow& row : rows) {
                const std::string entry = std::string("\\\"") + row.key + "\\\":\\\"" + row.shown + "\\\"";
                all = all && last.find(entry) != std::string::npos;
            }
            if (all) {
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < end);
        return last;
    }
};

TEST_F(PagesPlayTimeTest, PagesAFreshStartShowsThePlayTimeRecordedOnEveryTileAndInTheGameView)
{
    startClient();
    // The sample store's games, imported with their play time, which the client uploads.
    ASSERT_TRUE(m_root.waitForLog("Trying to silently start trusted and known plugins.", 0));
    send("'StartPlugin', {pluginId: '" + std::string(SamplePluginStore::pluginGuid) + "', pluginPlatform: '" +
         SamplePluginStore::platform + "'}");
    ASSERT_TRUE(m_root.waitForLog("Plugin 'pluginID/" + std::string(SamplePluginStore::platform) + "_" +
                                      SamplePluginStore::pluginGuid + "', started successfully.",
                                  0));
    send("'StartPlatformImport', {Platform: '" + std::string(SamplePluginStore::platform) + "'}");
    ASSERT_TRUE(m_root.waitForLog("Successfully uploaded external platform game time data for itch_101.", 0));
    ASSERT_TRUE(m_root.waitForLog("Successfully uploaded external platform game time data for itch_102.", 0));

    // The store's game installed and played a minute (the client counts whole minutes).
    const std::size_t from = m_root.logLineCount();
    ASSERT_EQ(m_root.handInstall(m_root.gamesFolder()), 0);
    ASSERT_THAT(m_root.waitForJobEnd(from), testing::HasSubstr("Completed"));
    const fs::path control = m_root.home() / ".local/share/Harbour Lights/control";
    fs::remove(control / "running");
    const std::size_t launched = m_root.logLineCount();
    ASSERT_EQ(m_root.runClient({"--command=runGame", std::string("--gameId=") + services::sampleGameId}), 0);
    ASSERT_TRUE(m_root.waitForLog("Tracking game session for 'Harbour Lights' (qov_1701) under PID ", launched));
    ASSERT_TRUE(waitUntilExists(control / "running")) << "the sample game did not start";
    m_root.movePlayClock(std::chrono::minutes(1));
    std::ofstream(control / "quit") << "";
    ASSERT_EQ(m_root.waitForServedRecords("session 1701 ", 1).size(), 1U);
    // In this run already, each tile shows what was recorded.
    EXPECT_EQ(tilesShow(), "") << "in the run that recorded the time";

    // A fresh start of the root: the client and the services start again.
    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    m_page.reset();
    m_root.stopServices();
    ASSERT_TRUE(m_root.startServices());
    startClient();
    EXPECT_EQ(tilesShow(), "") << "after a fresh start";
    // The game view shows the same as the tile.
    for (const PlayTimeRow& row : playTimeRows) {
        ASSERT_TRUE(m_page->evaluate("(function () { var tile = document.querySelector('#library .tile[data-key=\"" +
                                     std::string(row.key) +
                                     "\"]'); if (!tile) { return false; } tile.click();"
                                     " return true; })()") == std::optional<std::string>("true"))
            << row.key;
        EXPECT_TRUE(m_page->waitUntil("!document.getElementById('view-game').hidden && "
                                      "document.getElementById('game-playtime').textContent === '" +
                                          std::string(row.shown) + "'",
                                      playTimeStepTimeout))
            << row.key << " shows '"
            << m_page->evaluate("document.getElementById('game-playtime').textContent").value_or("no answer") << "'";
        ASSERT_TRUE(m_page->evaluate("document.getElementById('nav-library').click(), true").has_value());
    }
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
