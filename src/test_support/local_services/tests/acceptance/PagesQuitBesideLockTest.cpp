#include "test_support/FileContents.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/PageDriver.h"
#include "test_support/local_services/tests/acceptance/PagesCase.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/local_services/tests/acceptance/StopBound.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every way to stop the client beside another program that holds the main database (the sqlite3
// shell in an exclusive transaction), at every moment the main thread would wait for that lock:
// the stop is taken at once and the client ends within 5 s, and the next start keeps what was kept.
//
// | moment                                   | the window's quit | the menu's quit | SIGTERM       | shutdown command |
// | during the start (lock before)           | 1 s               | past the stop   | 1 s           | past the stop    |
// | idle, signed in (lock after the start)   | past the stop     | 1 s             | past the stop | 1 s              |
// | a play's end, in the sync result's store | past the stop     | 1 s             | 1 s           | past the stop    |
//
// "1 s": the other program commits a second after the stop was asked; "past the stop": it holds the
// file until the client has ended (so a hold of 30 s or 300 s is the same row). The window's quit is
// its title bar's close with the setting that ends the client; the menu's quit the page's
// "ExitTolvanClient". The tray's Quit asks the same stop on the same thread as they do.
enum class Moment { DuringTheStart, Idle, PlaysEnd };
enum class QuitBy { WindowQuit, MenuQuit, Signal, ShutdownCommand };
enum class Hold { OneSecond, PastTheStop };

struct QuitRow {
    Moment moment;
    QuitBy stop;
    Hold hold;
};

std::string rowText(const QuitRow& row)
{
    static const char* const moments[] = {"during the start", "idle", "at a play's end"};
    static const char* const stops[] = {"the window's quit", "the menu's quit", "SIGTERM", "the shutdown command"};
    return std::string(stops[static_cast<int>(row.stop)]) + " " + moments[static_cast<int>(row.moment)] +
           (row.hold == Hold::OneSecond ? ", the lock held 1 s" : ", the lock held past the stop");
}

const std::string sessionRecords = "session 1701 ";

fs::path gameData(const RunRoot& root)
{
    return root.home() / ".local/share/Harbour Lights";
}

class PagesQuitBesideLockTest : public testing::TestWithParam<std::vector<QuitRow>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start";
        ASSERT_EQ(m_root.signIn(), 0);
        // The title bar's close ends the client, as the user's setting says.
        const fs::path settings = m_root.home() / ".local/share/Qovcorp/Tolvan/Configuration/config.json";
        fs::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::trunc) << R"({"whenClosingMainWindow": "exitTolvan"})";
        // A first start makes the database that the other program then holds.
        startClient();
    }

    void TearDown() override { keepLogOfFailingCase(m_root); }

    void startClient(const std::string& readyLine = {})
    {
        m_page.reset();
        ASSERT_EQ(m_root.startInteractiveClient({}, readyLine), "");
    }

    // Connects to the main page and waits until it takes messages (the client initialized it).
    void connectPage()
    {
        if (m_page == nullptr) {
            m_page = PageDriver::connect(m_root.pageDrivingSocket(), "/main.html", 240s);
        }
        ASSERT_NE(m_page, nullptr) << "the main page did not open";
        ASSERT_TRUE(m_page->waitUntil(
            "document.body.getAttribute('data-view') !== null && typeof window.tolvanPage === 'object'", 240s))
            << "the main page was not initialized";
    }

    // Asks the stop; `asked` becomes the moment the client had the request. For the shutdown
    // command that is when the client said it took it: the start of the command's own program (a
    // sanitizer build's libraries loaded on a busy machine, seconds at times) is no part of the
    // stop's bound, as in the stop acceptance cases.
    void askStop(QuitBy stop, std::chrono::steady_clock::time_point& asked)
    {
        switch (stop) {
        case QuitBy::WindowQuit:
            EXPECT_EQ(m_page->evaluate("(function () { var b = document.querySelector('#titlebar .titlebar-close');"
                                       " if (!b) { return false; } b.click(); return true; })()"),
                      std::optional<std::string>("true"));
            break;
        case QuitBy::MenuQuit:
            EXPECT_TRUE(m_page->evaluate("window.tolvanPage.send('ExitTolvanClient', {}), true").has_value());
            break;
        case QuitBy::Signal:
            m_root.interactiveClient()->kill(SIGTERM);
            break;
        case QuitBy::ShutdownCommand: {
            const RunRoot::ShutdownAsked shutdown = m_root.shutdownByCommand();
            EXPECT_EQ(shutdown.status, 0);
            EXPECT_TRUE(shutdown.taken.has_value()) << "the client did not say it took the command";
            asked = shutdown.taken.value_or(asked);
            break;
        }
        }
    }

    // The sample game installed, once; then launched, a minute played and quit: returns once the main
    // thread stores the result of the save's synchronisation after it, with the lock held.
    void playAMinuteAndQuit(std::unique_ptr<ForeignDatabaseLock>& lock)
    {
        if (!m_installed) {
            ASSERT_EQ(m_root.handInstall(m_root.gamesFolder()), 0);
            const std::string end = m_root.waitForJobEnd();
            ASSERT_NE(end.find("state: Completed"), std::string::npos) << end;
            m_installed = true;
        }
        std::size_t from = m_root.logLineCount();
        fs::remove(gameData(m_root) / "control/running");
        ASSERT_EQ(m_root.runClient({"--command=runGame", "--gameId=1701"}), 0);
        ASSERT_TRUE(m_root.waitForLog("Tracking game session for 'Harbour Lights' (qov_1701) under PID ", from))
            << "the client did not track the game";
        ASSERT_TRUE(waitUntilExists(gameData(m_root) / "control/running"));
        m_root.movePlayClock(1min);
        lock =
            std::make_unique<ForeignDatabaseLock>(m_root.mainDatabase().string(), ForeignDatabaseLock::Kind::Exclusive);
        ASSERT_TRUE(lock->holds());
        from = m_root.logLineCount();
        std::ofstream(gameData(m_root) / "control/quit") << "";
        // Logged on the main thread right before the store that waits for the other program.
        ASSERT_TRUE(m_root.waitForLog("Saving last success timestamp", from)) << m_root.logText();
        ++m_plays;
    }

    void runRow(const QuitRow& row)
    {
        SCOPED_TRACE(rowText(row));
        std::unique_ptr<ForeignDatabaseLock> lock;
        if (row.moment == Moment::DuringTheStart) {
            lock = std::make_unique<ForeignDatabaseLock>(m_root.mainDatabase().string(),
                                                         ForeignDatabaseLock::Kind::Exclusive);
            ASSERT_TRUE(lock->holds());
            const std::size_t from = m_root.logLineCount();
            // Up as far as taking commands: the start's stores wait for the other program. A person's
            // quit comes as soon as the page takes it, the signal and the command once the main
            // thread is at the start's stores.
            startClient("Inter-process connection open");
            ASSERT_FALSE(HasFatalFailure());
            if (row.stop == QuitBy::WindowQuit || row.stop == QuitBy::MenuQuit) {
                connectPage();
                ASSERT_FALSE(HasFatalFailure());
            } else {
                // Logged on the main thread right before one of the start's stores.
                ASSERT_TRUE(m_root.waitForLog("Updating recently used Client language", from)) << m_root.logText();
            }
        } else {
            startClient();
            ASSERT_FALSE(HasFatalFailure());
            connectPage();
            ASSERT_FALSE(HasFatalFailure());
            if (row.moment == Moment::PlaysEnd) {
                playAMinuteAndQuit(lock);
                ASSERT_FALSE(HasFatalFailure());
            } else {
                lock = std::make_unique<ForeignDatabaseLock>(m_root.mainDatabase().string(),
                                                             ForeignDatabaseLock::Kind::Exclusive);
                ASSERT_TRUE(lock->holds());
            }
        }

        StopWatch stopWatch(m_root);
        askStop(row.stop, stopWatch.asked);
        if (row.hold == Hold::OneSecond) {
            std::this_thread::sleep_until(stopWatch.asked + 1s);
            lock->release();
        }
        EXPECT_EQ(m_root.interactiveClient()->wait(), 0) << readFileContents(m_root.root() / "client.err");
        // The bound a stop keeps whatever another program holds, told from the client's own
        // account of its steps.
        const auto took = stopWatch.expectWithinBound();
        std::cout << rowText(row) << ": ended " << took.count() << " ms after the stop was asked" << std::endl;
        if (row.hold == Hold::PastTheStop) {
            EXPECT_TRUE(lock->holds());
            lock->release();
        }
    }

    RunRoot m_root;
    std::unique_ptr<PageDriver> m_page;
    bool m_installed = false;
    std::size_t m_plays = 0;
};

TEST_P(PagesQuitBesideLockTest,
       PagesEveryStopBesideAnotherProgramsLockEndsWithinItsBoundAndTheNextStartKeepsWhatWasKept)
{
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    for (const QuitRow& row : GetParam()) {
        runRow(row);
        if (HasFatalFailure()) {
            return;
        }
    }
    // The next start, the file free again: signed in, its page up, and every minute played stored
    // and uploaded once.
    startClient();
    ASSERT_FALSE(HasFatalFailure());
    connectPage();
    ASSERT_FALSE(HasFatalFailure());
    if (m_plays > 0) {
        EXPECT_EQ(m_root.waitForServedRecords(sessionRecords, m_plays).size(), m_plays);
        const std::string minutes = "SELECT minutesInGame FROM GameTimes WHERE releaseKey = 'qov_1701'";
        EXPECT_TRUE(waitForDatabaseState([&] {
            return queryNumber(m_root.mainDatabase(), minutes).value_or(0) >= static_cast<std::int64_t>(m_plays);
        })) << m_root.logText();
    }
    EXPECT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    EXPECT_EQ(m_root.servedRecords(sessionRecords).size(), m_plays);
}

INSTANTIATE_TEST_SUITE_P(
    PagesQuits, PagesQuitBesideLockTest,
    testing::Values(std::vector<QuitRow>{{Moment::DuringTheStart, QuitBy::WindowQuit, Hold::OneSecond},
                                         {Moment::DuringTheStart, QuitBy::MenuQuit, Hold::PastTheStop},
                                         {Moment::DuringTheStart, QuitBy::Signal, Hold::OneSecond},
                                         {Moment::DuringTheStart, QuitBy::ShutdownCommand, Hold::PastTheStop},
                                         {Moment::Idle, QuitBy::WindowQuit, Hold::PastTheStop},
                                         {Moment::Idle, QuitBy::MenuQuit, Hold::OneSecond},
                                         {Moment::Idle, QuitBy::Signal, Hold::PastTheStop},
                                         {Moment::Idle, QuitBy::ShutdownCommand, Hold::OneSecond}},
                    std::vector<QuitRow>{{Moment::PlaysEnd, QuitBy::WindowQuit, Hold::PastTheStop},
                                         {Moment::PlaysEnd, QuitBy::MenuQuit, Hold::OneSecond},
                                         {Moment::PlaysEnd, QuitBy::Signal, Hold::OneSecond},
                                         {Moment::PlaysEnd, QuitBy::ShutdownCommand, Hold::PastTheStop}}),
    [](const testing::TestParamInfo<std::vector<QuitRow>>& info) {
        return std::string(info.param.front().moment == Moment::PlaysEnd ? "AtAPlaysEnd" : "DuringTheStartAndIdle");
    });

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
