#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/PageDriver.h"
#include "test_support/local_services/SampleCatalogue.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"
#include "test_support/local_services/tests/acceptance/LocalReach.h"
#include "test_support/local_services/tests/acceptance/PagesCase.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

// Generous: a page's state follows the client's messages, on a loaded machine too.
constexpr std::chrono::seconds pagesStepTimeout{240};

// The tile's texts of the library page, by the game's title.
std::string pagesTile(const std::string& title, const std::string& part)
{
    return "(function () { var tiles = Array.prototype.slice.call(document.querySelectorAll('#library .tile'));"
           " var tile = tiles.filter(function (t) { return t.querySelector('.title').textContent === '" +
           title + "'; })[0]; return tile ? tile.querySelector('." + part + "').textContent : null; })()";
}

// The job ids the downloads list shows, as a JSON array of texts.
constexpr const char* pagesJobIds =
    "Array.prototype.slice.call(document.querySelectorAll('#downloads li')).map(function (row) {"
    " return row.getAttribute('data-job'); })";

std::string pagesClick(const std::string& selector)
{
    return "(function () { var node = document.querySelector('" + selector +
           "'); if (!node || node.disabled) { return false; } node.click(); return true; })()";
}

// The client with its windows drawn offscreen in a root of its own, signed in against the local
// services; its main page is driven through the client's page-driving channel as a user clicks.
class PagesEndToEndTest : public PagesCase {
protected:
    PagesEndToEndTest() : PagesCase(48) {}

    // Waits for the page's state; on a time-out the page is saved as a screenshot beside the root.
    bool step(const std::string& what, const std::string& script)
    {
        noteCaseWait("the page to reach: " + what, m_root.logFile());
        if (m_page->waitUntil(script, pagesStepTimeout)) {
            return true;
        }
        const fs::path shot = fs::current_path() / ("pages-end-to-end-" + std::to_string(++m_failures) + ".png");
        const auto png = m_page->screenshot();
        std::ofstream(shot, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        ADD_FAILURE() << "the page did not reach: " << what << " (screenshot " << shot << ")";
        return false;
    }

    bool click(const std::string& what, const std::string& selector) { return step(what, pagesClick(selector)); }

    // The release's tile, for clicking.
    static std::string tileOf(const std::string& releaseKey)
    {
        return "#library .tile[data-key=\"" + releaseKey + "\"]";
    }

    // Installs through the game view's install dialog into its first folder; the folder, empty when
    // a step failed. The downloads list shows the job until the tile says installed.
    std::string installByDialog(const std::string& title)
    {
        if (!click("install is clicked", "#game-install") ||
            !step("the install dialog offers a folder and a language",
                  "!document.getElementById('install-dialog').hidden && "
                  "document.getElementById('install-path').options.length > 0 && "
                  "document.getElementById('install-language').options.length > 0")) {
            return {};
        }
        const auto folder = m_page->evaluate("document.getElementById('install-path').value");
        if (!folder || folder->size() < 2 || !click("the install is confirmed", "#install-confirm") ||
            !step("the downloads list shows the job", "!document.getElementById('view-downloads').hidden && "
                                                      "document.querySelectorAll('#downloads li').length > 0") ||
            !click("back to the library", "#nav-library") ||
            !step("the tile says installed", pagesTile(title, "state") + " === 'Installed'")) {
            return {};
        }
        return folder->substr(1, folder->size() - 2);
    }

    // Waits until the file is gone: the page can say so before the last files are removed.
    static bool waitUntilGone(const fs::path& file)
    {
        const auto end = std::chrono::steady_clock::now() + pagesStepTimeout;
        while (fs::exists(file) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !fs::exists(file);
    }

    fs::path gameFolder() const { return m_root.gamesFolder() / services::sampleGameName; }

    int m_failures = 0;
};

TEST_F(PagesEndToEndTest, PagesAUserUninstallsInstallsAndUninstallsTheGameByClicking)
{
    startClient();
    // The game was installed before: the library shows it installed.
    const std::size_t from = m_root.logLineCount();
    ASSERT_EQ(m_root.handInstall(m_root.gamesFolder()), 0);
    ASSERT_THAT(m_root.waitForJobEnd(from), testing::HasSubstr("Completed"));
    const std::string title = services::sampleGameName;
    ASSERT_TRUE(step("the tile says installed", pagesTile(title, "state") + " === 'Installed'"));

    // Its game view: uninstall.
    ASSERT_TRUE(click("the tile opens the game view", "#library .tile"));
    ASSERT_TRUE(step("the game view shows the game", "document.getElementById('game-title').textContent === '" + title +
                                                         "' && !document.getElementById('view-game').hidden"));
    ASSERT_TRUE(click("uninstall is enabled", "#game-uninstall"));
    ASSERT_TRUE(step("the tile says not installed", pagesTile(title, "state") + " === 'Not installed'"));
    ASSERT_TRUE(step("install is enabled again", "!document.getElementById('game-install').disabled"));

    // Install through the install dialog: the downloads list shows the job's percent until it is done.
    ASSERT_TRUE(click("install is clicked", "#game-install"));
    ASSERT_TRUE(step("the install dialog offers a folder and a language",
                     "!document.getElementById('install-dialog').hidden && "
                     "document.getElementById('install-path').options.length > 0 && "
                     "document.getElementById('install-language').options.length > 0"));
    const auto folder = m_page->evaluate("document.getElementById('install-path').value");
    ASSERT_TRUE(folder.has_value());
    const auto jobsBefore = m_page->evaluate(pagesJobIds);
    ASSERT_TRUE(jobsBefore.has_value());
    ASSERT_TRUE(click("the install is confirmed", "#install-confirm"));
    // A job of its own in the downloads list, whose percent only rises until the game is installed.
    const std::string newJob = "(function () { var before = " + *jobsBefore +
                               "; var rows = Array.prototype.slice.call(document.querySelectorAll('#downloads li'));"
                               " return rows.filter(function (row) { return before.indexOf(row.getAttribute("
                               "'data-job')) < 0; })[0] || null; })()";
    ASSERT_TRUE(step("the downloads list shows a new job with its percent",
                     "!document.getElementById('view-downloads').hidden && " + newJob + " !== null"));
    // The percent of each phase the row shows (downloading, then placing the files) only rises.
    std::vector<std::pair<std::string, int>> percents;
    const auto installedState = pagesTile(title, "state") + " === 'Installed'";
    const auto end = std::chrono::steady_clock::now() + pagesStepTimeout;
    while (m_page->evaluate(installedState) != std::optional<std::string>("true") &&
           std::chrono::steady_clock::now() < end) {
        const auto shown = m_page->evaluate("(function () { var row = " + newJob +
                                            "; return row ? row.querySelector('.job-state').textContent + '|' + "
                                            "parseInt(row.querySelector('.percent').textContent, 10) : null; })()");
        if (!shown || *shown == "null" || shown->size() < 2) {
            continue;
        }
        const std::string text = shown->substr(1, shown->size() - 2);
        const auto bar = text.rfind('|');
        if (bar == std::string::npos || text.substr(bar + 1) == "NaN") {
            continue;
        }
        const std::pair<std::string, int> entry(text.substr(0, bar), std::stoi(text.substr(bar + 1)));
        if (percents.empty() || percents.back() != entry) {
            percents.push_back(entry);
        }
    }
    ASSERT_FALSE(percents.empty());
    for (std::size_t index = 1; index < percents.size(); ++index) {
        if (percents[index].first == percents[index - 1].first) {
            EXPECT_GE(percents[index].second, percents[index - 1].second) << testing::PrintToString(percents);
        }
    }
    ASSERT_TRUE(click("back to the library", "#nav-library"));
    ASSERT_TRUE(step("the tile says installed", pagesTile(title, "state") + " === 'Installed'"));
    const fs::path installed = fs::path(folder->substr(1, folder->size() - 2)) / title;
    const auto [status, output] = m_root.checkInstall(installed, services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << output;

    // Play: the sample game's process starts, the tile says it runs; a minute of play later the game
    // quits, the tile says it ended and shows the play time.
    const fs::path control = m_root.home() / ".local/share/Harbour Lights/control";
    fs::remove(control / "running");
    ASSERT_TRUE(click("the tile opens the game view", tileOf("qov_1701")));
    ASSERT_TRUE(click("play is enabled", "#game-play"));
    ASSERT_TRUE(
        step("the game view says the game runs", "document.getElementById('game-session').textContent === 'Running'"));
    ASSERT_TRUE(waitUntilExists(control / "running")) << "the sample game did not start";
    ASSERT_TRUE(click("back to the library", "#nav-library"));
    ASSERT_TRUE(step("the tile says the game runs", pagesTile(title, "session") + " === 'Running'"));
    // The play itself: the client counts whole minutes and shows no shorter session. Its play time
    // clock is moved a minute on while the game runs (the session started with the game).
    m_root.movePlayClock(std::chrono::minutes(1));
    std::ofstream(control / "quit") << "";
    ASSERT_TRUE(step("the tile says the game ended", pagesTile(title, "session") + " === 'Ended'"));
    ASSERT_TRUE(step("the tile shows the play time", pagesTile(title, "playtime") + " === 'Played 1 min'"));

    // Uninstall again: the files are gone.
    ASSERT_TRUE(click("the tile opens the game view", tileOf("qov_1701")));
    ASSERT_TRUE(
        step("uninstall is enabled after the game's session", "!document.getElementById('game-uninstall').disabled"));
    ASSERT_TRUE(click("uninstall is enabled", "#game-uninstall"));
    ASSERT_TRUE(step("the tile says not installed", pagesTile(title, "state") + " === 'Not installed'"));
    // The page can say so before the last files are removed: the folder is looked at until then.
    const auto gone = std::chrono::steady_clock::now() + pagesStepTimeout;
    while (fs::exists(installed / "bin") && std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(fs::exists(installed / "bin")) << installed;

    // The settings page shows the client's settings, each a control that sends "UpdateSetting".
    ASSERT_TRUE(click("the settings open", "#nav-settings"));
    ASSERT_TRUE(step("the settings are shown", "document.querySelectorAll('#settings input').length > 0"));
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

// The user's owned games come from the library service: both sample games show as tiles, not
// installed (the DLC is shown with its game only), and the small one is installed and uninstalled
// by clicking.
TEST_F(PagesEndToEndTest, PagesTheOwnedSmallGameIsInstalledAndUninstalledByClicking)
{
    startClient();
    const std::string small = services::sampleOlderGameName;
    ASSERT_TRUE(step("the owned games show, not installed", pagesTile(services::sampleGameName, "state") +
                                                                " === 'Not installed' && " + pagesTile(small, "state") +
                                                                " === 'Not installed'"));
    EXPECT_EQ(m_page->evaluate(pagesTile(services::sampleDlcName, "title")), std::optional<std::string>("null"));
    ASSERT_TRUE(click("the tile opens the game view", tileOf("qov_1801")));
    ASSERT_TRUE(step("the game view shows the game, install enabled",
                     "document.getElementById('game-title').textContent === '" + small +
                         "' && !document.getElementById('game-install').disabled"));
    const std::string folder = installByDialog(small);
    ASSERT_FALSE(folder.empty());
    // A generation-1 game lies in its bundle, named after its install directory.
    const fs::path installed = fs::path(folder) / (small + ".app");
    const auto [status, output] =
        m_root.checkInstall(installed, services::sampleOlderGameBuildId, {}, services::sampleOlderGameId);
    EXPECT_EQ(status, 0) << output;

    ASSERT_TRUE(click("the tile opens the game view", tileOf("qov_1801")));
    ASSERT_TRUE(click("uninstall is enabled", "#game-uninstall"));
    ASSERT_TRUE(step("the tile says not installed", pagesTile(small, "state") + " === 'Not installed'"));
    EXPECT_TRUE(waitUntilGone(installed / "Contents")) << installed;
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

TEST_F(PagesEndToEndTest, PagesAClientKilledDuringAnInstallResumesTheJobOnItsPage)
{
    // The services hold back the answer to their third object request: the install is under way,
    // whatever the machine's speed, when the client is killed.
    m_root.stopServices();
    ASSERT_TRUE(m_root.startServices({"--fault=stall:3"}));
    startClient();
    const std::string title = services::sampleGameName;
    ASSERT_EQ(m_root.handInstall(m_root.gamesFolder()), 0);
    m_root.waitForServed(3);
    ASSERT_TRUE(click("the downloads list opens", "#nav-downloads"));
    ASSERT_TRUE(step("the downloads list shows the running job",
                     "Array.prototype.slice.call(document.querySelectorAll('#downloads li .job-state')).some("
                     "function (state) { return /^Running/.test(state.textContent); })"));

    m_root.interactiveClient()->kill(SIGKILL);
    m_root.interactiveClient()->wait();
    m_page.reset();

    // Started again, the page shows the job resuming, and the game completes.
    startClient();
    ASSERT_TRUE(click("the downloads list opens", "#nav-downloads"));
    ASSERT_TRUE(step("the job is shown again", "document.querySelectorAll('#downloads li').length > 0"));
    ASSERT_TRUE(click("back to the library", "#nav-library"));
    ASSERT_TRUE(step("the tile says installed", pagesTile(title, "state") + " === 'Installed'"));
    const auto [status, output] = m_root.checkInstall(gameFolder(), services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << output;

    // A later start with nothing to do: the page knows the installed game from its start.
    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    m_page.reset();
    startClient();
    ASSERT_TRUE(step("the tile says installed after a start", pagesTile(title, "state") + " === 'Installed'"));
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

// A save changed on this computer and in the cloud since their last synchronisation: the launch
// waits, before the game starts, until the user answers the page's conflict dialog, and the side
// the user clicked wins.
class PagesCloudConflictTest : public PagesEndToEndTest, public testing::WithParamInterface<std::string> {};

TEST_P(PagesCloudConflictTest, PagesAConflictBeforeTheGameStartsWaitsForTheDialogsAnswer)
{
    const std::string side = GetParam();
    // No periodic sync meets the conflict before the launch does.
    std::ofstream(m_root.clientRoot() / "config.json", std::ios::trunc)
        << R"({"periodicCloudSyncDelaySeconds": 86400})";
    startClient();
    ASSERT_EQ(m_root.handInstall(m_root.gamesFolder()), 0);
    ASSERT_THAT(m_root.waitForJobEnd(), testing::HasSubstr("Completed"));
    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    m_page.reset();

    // Another computer stored the save meanwhile, and this one has a save of its own.
    const std::string saveName = std::string(services::sampleGameClientId) + "/saves/slot-1.sav";
    const std::string syncedPrefix = "cloud synced " + std::string(services::sampleGameClientId) + " ";
    m_root.stopServices();
    ASSERT_TRUE(m_root.startServices({"--cloud-conflict=" + saveName}));
    // The served log starts afresh with the services.
    const std::size_t successes = m_root.servedRecords(syncedPrefix + "success").size();
    const fs::path gameData = m_root.home() / ".local/share/Harbour Lights";
    const fs::path save = gameData / "saves/slot-1.sav";
    fs::create_directories(save.parent_path());
    std::ofstream(save, std::ios::trunc) << "Harbour Lights save\nstarts=5\n";
    fs::remove(gameData / "control/running");

    startClient();
    const std::string title = services::sampleGameName;
    ASSERT_TRUE(step("the tile says installed", pagesTile(title, "state") + " === 'Installed'"));
    ASSERT_TRUE(click("the tile opens the game view", "#library .tile"));
    const std::size_t launched = m_root.logLineCount();
    ASSERT_TRUE(click("play is enabled", "#game-play"));
    ASSERT_TRUE(step("the conflict dialog shows the game",
                     std::string("(function () { var dialog = document.getElementById('cloud-conflict-dialog');"
                                 " return !!dialog && !dialog.hidden && dialog.getAttribute('data-game') === '") +
                         services::sampleGameId +
                         "' && document.getElementById('cloud-conflict-text').textContent.indexOf('" + title +
                         "') >= 0; })()"));
    // The game waits for the answer: not started, the save as this computer left it.
    EXPECT_FALSE(fs::exists(gameData / "control/running"));
    EXPECT_EQ(m_root.logText().find("Tracking game session for 'Harbour Lights'", 0), std::string::npos);
    {
        std::ifstream stream(save);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()),
                  "Harbour Lights save\nstarts=5\n");
    }

    ASSERT_TRUE(click("the side is clicked", "#cloud-conflict-" + side));
    ASSERT_TRUE(step("the dialog is closed", "document.getElementById('cloud-conflict-dialog').hidden"));
    ASSERT_TRUE(m_root.waitForLog("Tracking game session for 'Harbour Lights' (qov_1701) under PID ", launched));
    ASSERT_TRUE(waitUntilExists(gameData / "control/running"));
    // The game read the save of the side that won: this computer's counted five starts, the
    // cloud's none.
    {
        std::ifstream stream(save);
        const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        EXPECT_THAT(text, testing::HasSubstr(side == "local" ? "starts=6\n" : "starts=1\n"));
    }
    const std::size_t quit = m_root.logLineCount();
    std::ofstream(gameData / "control/quit") << "";
    ASSERT_TRUE(m_root.waitForLog("The game 'qov_1701' is closed.", quit));
    // The answer's sync and the one after the game succeeded, with no other conflict, and the save
    // the game left reached the cloud.
    EXPECT_EQ(m_root.waitForServedRecords(syncedPrefix + "success", successes + 2).size(), successes + 2);
    EXPECT_EQ(m_root.servedRecords(syncedPrefix + "conflict").size(), 1U);
    EXPECT_FALSE(m_root.waitForServedRecords("cloud stored " + saveName + " ", 1).empty());
    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(PagesSides, PagesCloudConflictTest, testing::Values("local", "cloud"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The run command's screenshot: a PNG of the main window drawn offscreen, at least 800 x 600, taken
// once its library shows the installed sample game. While the script drives the page, no port of
// the client's engine answers and another local user cannot drive the page; what the run writes in
// its root is the user's alone.
TEST(PagesRunCommandTest, PagesTheRunCommandWritesAScreenshotOfTheLibrary)
{
    RunRoot root;
    const fs::path output = root.root() / "screenshot.txt";
    const fs::path png = root.root() / "shots" / "main.png";
    const fs::path runRoot = root.root() / "run";
    std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    ClientReachWatch watch(root.root(), runRoot);
    ChildProgram script({"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--screenshot=" + png.string()},
                        environment, output, output);
    const int status = script.wait();
    watch.expectOthersKeptOut();
    // The root and the console copies of the client's log and of its hand-overs: the user's alone.
    for (const char* name : {"", "client.err", "handover.out", "handover.err", "services.err", "services.out"}) {
        const fs::path file = runRoot / name;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << file;
    }
    std::ifstream printed(output);
    const std::string text{std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>()};
    ASSERT_EQ(status, 0) << text;
    // Taken once every tile had its title (never a release key) and its cover.
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex(
            R"(Screenshot of the library page: .*main\.png \(every tile titled [0-9.]+ s after the page asked\))")))
        << text;
    std::ifstream file(png, std::ios::binary);
    std::vector<unsigned char> header(24);
    file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    ASSERT_TRUE(file.good()) << png;
    // The PNG signature, then the header chunk with its width and height (big-endian).
    ASSERT_EQ(std::vector<unsigned char>(header.begin(), header.begin() + 8),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    const auto number = [&header](std::size_t at) {
        return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
               (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
    };
    EXPECT_GE(number(16), 800U);
    EXPECT_GE(number(20), 600U);
    // The engine's debugger was never turned on.
    std::ifstream config(root.root() / "run" / "home" / ".local" / "share" / "Qovcorp" / "Tolvan" / "Shared" /
                         "config.json");
    const std::string settings{std::istreambuf_iterator<char>(config), std::istreambuf_iterator<char>()};
    EXPECT_EQ(settings.find("cefDebug"), std::string::npos) << settings;
}

// Two runs side by side, each in a root of its own: each drives the pages of its own client through
// the channel in its own root, opens no debugger of the engine and photographs its own client.
TEST(PagesRunCommandTest, PagesTwoRunsSideBySideEachDriveTheirOwnClient)
{
    const auto text = [](const fs::path& file) {
        std::ifstream stream(file);
        return std::string{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    };
    RunRoot roots[2];
    std::vector<std::unique_ptr<ChildProgram>> scripts;
    for (RunRoot& root : roots) {
        std::map<std::string, std::string> environment = runCommandEnvironment(root, root.root() / "run");
        environment.erase("TOLVAN_PAGE_DRIVING_SOCKET");
        scripts.push_back(std::make_unique<ChildProgram>(
            std::vector<std::string>{"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run",
                                     "--screenshot=" + (root.root() / "main.png").string()},
            environment, root.root() / "screenshot.txt", root.root() / "screenshot.txt"));
    }
    for (std::size_t side = 0; side < 2; ++side) {
        const RunRoot& root = roots[side];
        ASSERT_EQ(scripts[side]->wait(), 0) << text(root.root() / "screenshot.txt");
        EXPECT_TRUE(fs::exists(root.root() / "main.png"));
        // One client of the run had its pages driven, through the channel of its own root.
        const std::string errors = text(root.root() / "run" / "client.err");
        const std::string driven =
            "Page driving is on at " + (root.root() / "run" / "runtime" / "page-driving.sock").string() + ": ";
        std::size_t count = 0;
        for (std::size_t at = errors.find("Page driving is on at "); at != std::string::npos;
             at = errors.find("Page driving is on at ", at + 1)) {
            EXPECT_EQ(errors.compare(at, driven.size(), driven), 0) << errors.substr(at, 200);
            ++count;
        }
        EXPECT_EQ(count, 1U) << errors;
        EXPECT_EQ(errors.find("Remote debugging"), std::string::npos);
        const fs::path settings =
            root.root() / "run" / "home" / ".local" / "share" / "Qovcorp" / "Tolvan" / "Shared" / "config.json";
        EXPECT_EQ(text(settings).find("cefDebug"), std::string::npos) << text(settings);
    }
}

// The processes below the client that run a page's renderer: the engine forks them from its zygote
// (the one of the sandboxed kind, "--type=zygote" without "--no-zygote-sandbox"), whose command
// line they keep. The engine rewrites its processes' titles: their command lines then read as one
// text whose arguments are separated by spaces instead of the kernel's NULs.
std::vector<pid_t> pagesRenderersBelow(pid_t client)
{
    // Read in blocks: a character iterator lets the read error of a program that ended meanwhile
    // ("No such process") out as an exception.
    const auto commandOf = [](pid_t pid) {
        std::string command = readFileContents("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(command.begin(), command.end(), ' ', '\0');
        return command + '\0';
    };
    const auto has = [](const std::string& command, const std::string& argument) {
        return command.find('\0' + argument + '\0') != std::string::npos;
    };
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::string text = readFileContents(entry.path() / "stat");
        // The command's name is in parentheses and may hold spaces: the fields after it are plain.
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        parents[static_cast<pid_t>(std::stol(name))] = parent;
    }
    std::vector<pid_t> zygotes;
    for (const auto& [pid, parent] : parents) {
        const std::string command = commandOf(pid);
        if (parent == client && has(command, "--type=zygote") && !has(command, "--no-zygote-sandbox")) {
            zygotes.push_back(pid);
        }
    }
    std::vector<pid_t> renderers;
    for (const auto& [pid, parent] : parents) {
        if (std::find(zygotes.begin(), zygotes.end(), parent) != zygotes.end()) {
            renderers.push_back(pid);
        }
    }
    return renderers;
}

// Every tile of the library with its texts, in the page's order, as JSON; empty while a tile still
// waits for its title.
constexpr const char* pagesEveryTile =
    "(function () { var tiles = Array.prototype.slice.call(document.querySelectorAll('#library .tile'));"
    " if (tiles.some(function (t) { return t.classList.contains('pending'); })) { return ''; }"
    " return JSON.stringify(tiles.map(function (t) { return [t.getAttribute('data-key')].concat("
    "['title', 'state', 'size', 'playtime', 'session'].map(function (part) {"
    " return t.querySelector('.' + part).textContent; })); })); })()";

// A page whose renderer ends is a new document: the library it shows again is the one it showed,
// every tile with its title and state (the owned games, not only the installed one).
TEST_F(PagesEndToEndTest, PagesTheLibraryComesBackWholeAfterItsRendererIsKilledTwice)
{
    startClient();
    const std::size_t from = m_root.logLineCount();
    ASSERT_EQ(m_root.handInstall(m_root.gamesFolder()), 0);
    ASSERT_THAT(m_root.waitForJobEnd(from), testing::HasSubstr("Completed"));
    ASSERT_TRUE(step("the installed and the owned game show",
                     pagesTile(services::sampleGameName, "state") + " === 'Installed' && " +
                         pagesTile(services::sampleOlderGameName, "state") + " === 'Not installed'"));
    const auto before = m_page->evaluate(pagesEveryTile);
    // The page's text as a script's string literal, a tile at least.
    ASSERT_TRUE(before.has_value() && before->size() > 6) << before.value_or("no answer");
    for (int kill = 1; kill <= 2; ++kill) {
        const std::vector<pid_t> renderers = pagesRenderersBelow(m_root.interactiveClient()->pid());
        ASSERT_FALSE(renderers.empty()) << "no renderer below the client";
        // A mark of this document: the one reached after the kill is new when it has none.
        ASSERT_TRUE(m_page->evaluate("window.pagesBeforeKill = true"));
        for (const pid_t renderer : renderers) {
            ::kill(renderer, SIGKILL);
        }
        ASSERT_TRUE(
            step("the library shows every tile it showed, in a new document, after kill " + std::to_string(kill),
                 "window.pagesBeforeKill === undefined && " + std::string(pagesEveryTile) + " === " + *before));
    }
    EXPECT_THAT(pageErrors(), testing::IsEmpty());
}

TEST_F(PagesEndToEndTest, PagesScriptsParseAndShowCatalogueTextsAsTextAndSurviveAnAnswerThatIsNotJson)
{
    startClient();
    // Every script of the pages parses in the engine itself.
    const fs::path web = fs::path(TOLVAN_SOURCE_DIR) / "web";
    for (const auto& entry : fs::directory_iterator(web)) {
        if (entry.path().extension() != ".js") {
            continue;
        }
        std::ifstream file(entry.path());
        const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(m_page->evaluate("(function () { try { new Function(" + pagesLiteral(source) +
                                   "); return 'parsed'; } catch (e) { return String(e); } })()"),
                  std::optional<std::string>("\"parsed\""))
            << entry.path();
    }

    // A title with markup and quotes from the catalogue is shown as it is, and nothing of it runs.
    const std::string title = "<script>window.pagesRan = 1</script><img src=x onerror=\"window.pagesRan = 2\">\"";
    const std::string titleJson = pagesLiteral(title);
    // The releases of this case are the test's own, never asked of the client (which knows nothing of
    // them and would answer that it knows nothing): no answer of its can overwrite the texts given.
    ASSERT_TRUE(m_page->evaluate(
        "(function () { var page = window.tolvanPage, send = page.send; page.send = function (command, args) {"
        " if (args && Array.isArray(args.gameReleaseKeys)) { args.gameReleaseKeys = args.gameReleaseKeys.filter("
        "function (key) { return ['qov_999', 'qov_998', 'qov_997'].indexOf(key) < 0; });"
        " if (args.gameReleaseKeys.length === 0) { return; } } return send.apply(page, arguments); }; return true;"
        " })()"));
    ASSERT_TRUE(m_page->evaluate(
        pagesDeliver(R"({"Command": "GamesPiecesData", "Arguments": {"qov_999": {"title": {"title": )" + titleJson +
                     R"(}, "isDlc": {"isDlc": false}}, "qov_998": {"title": {"title": "Before"}, "isDlc": )"
                     R"({"isDlc": false}}}})")));
    ASSERT_TRUE(m_page->evaluate(pagesDeliver(
        R"({"Command": "InstalledGameReleaseKeys", "Arguments": {"GameReleaseKeys": ["qov_999", "qov_998"],)"
        R"( "UpdateType": "add"}})")));
    ASSERT_TRUE(step("the tile shows the title as text", pagesTile(title, "title") + " === " + titleJson));
    EXPECT_EQ(m_page->evaluate("typeof window.pagesRan"), std::optional<std::string>("\"undefined\""));
    EXPECT_EQ(m_page->evaluate("document.querySelectorAll('#library script, #library img[onerror]').length"),
              std::optional<std::string>("0"));

    // An answer that is not JSON is one Error; the page goes on with the next message.
    const std::size_t from = m_root.logLineCount();
    ASSERT_TRUE(m_page->evaluate(pagesDeliver("this is not JSON")));
    ASSERT_TRUE(m_page->evaluate(pagesDeliver(
        R"({"Command": "GamesPiecesData", "Arguments": {"qov_998": {"title": {"title": "Still Shown"}}}})")));
    ASSERT_TRUE(step("the next message is shown", pagesTile("Still Shown", "title") + " === 'Still Shown'"));
    ASSERT_TRUE(m_root.waitForLog("A message of the client is not JSON", from));
    std::size_t errors = 0;
    for (const std::string& line : pageErrors()) {
        errors += line.find("[Error]") != std::string::npos && line.find("is not JSON") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(errors, 1U) << testing::PrintToString(pageErrors());

    // An owned release whose title and kind do not come is drawn all the same after a bounded wait,
    // as an unknown game, and a later answer completes its tile.
    ASSERT_TRUE(m_page->evaluate(pagesDeliver(
        R"({"Command": "OwnedGameReleaseKeys", "Arguments": {"GameReleaseKeys": ["qov_997"], "UpdateType": "add"}})")));
    const std::string unknownTile = "document.querySelector('" + tileOf("qov_997") + "')";
    ASSERT_TRUE(step("the release's tile shows it as an unknown game",
                     unknownTile + " !== null && " + unknownTile +
                         ".querySelector('.title').textContent === 'Unknown game' && " + unknownTile +
                         ".classList.contains('pending')"));
    ASSERT_TRUE(m_page->evaluate(pagesDeliver(R"({"Command": "GamesPiecesData", "Arguments": {"qov_997": {"title": )"
                                              R"({"title": "Found Later"}, "isDlc": {"isDlc": false}}}})")));
    ASSERT_TRUE(step("the tile is completed by the later answer", pagesTile("Found Later", "title") +
                                                                      " === 'Found Later' && !" + unknownTile +
                                                                      ".classList.contains('pending')"));
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
