#include "test_support/ForeignDatabaseLock.h"
#include "test_support/PageDriver.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/local_services/tests/acceptance/StopBound.h"
#include "test_support/local_services/tests/acceptance/TestDesktop.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

struct DesktopCase {
    const char* name;
    bool tray;
    std::vector<std::string> secondStart;
};

void PrintTo(const DesktopCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The client on a real X display with a window manager: its main window closed by the title bar's
// button is put away (hidden to the tray where there is one, minimised where there is none), and a
// second start of the client shows it again, visible and focused, whatever it asks besides.
class PagesDesktopTest : public testing::TestWithParam<DesktopCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.problem().empty()) << m_desktop.problem();
        ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start";
        ASSERT_EQ(m_root.signIn(), 0);
        const std::string failure = m_client.start();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            std::ofstream(fs::current_path() / ("pages-" + name + ".log"), std::ios::trunc) << m_root.logText();
        }
    }

    bool closeByTitleBar() { return m_client.closeByTitleBar(GetParam().tray); }

    RunRoot m_root{48};
    TestDesktop m_desktop{m_root.root() / "desktop", GetParam().tray};
    DesktopClient m_client{m_root, m_desktop};
};

TEST_P(PagesDesktopTest, PagesASecondStartShowsTheClosedMainWindowFocused)
{
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away";
    const auto asked = std::chrono::steady_clock::now();
    const RunRoot::ClientRun second = m_root.runClientCapturing(GetParam().secondStart);
    ASSERT_EQ(second.status, 0) << second.errors;
    noteCaseWait("the main window shown and focused", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return m_client.shownAndFocused(); })) << "the main window did not come back";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    // Not a condition of the case (the machine may be busy), but what was seen.
    std::cout << "shown and focused " << took.count() << " ms after the second start was asked" << std::endl;
    // A start that only hands its arguments over opens no pages: the page-driving channel is the
    // first start's alone, which said so once.
    const std::string debugging = "Page driving is on at ";
    const std::string log = m_root.logText();
    EXPECT_EQ(log.find(debugging), log.rfind(debugging));
    EXPECT_NE(log.find(debugging), std::string::npos);
    EXPECT_THAT(second.errors + second.output, testing::Not(testing::HasSubstr(debugging)));
}

INSTANTIATE_TEST_SUITE_P(PagesDesktops, PagesDesktopTest,
                         testing::Values(DesktopCase{"WithoutATrayNoArguments", false, {}},
                                         DesktopCase{"WithoutATrayShowWindow", false, {"--showWindow=mainWindow"}},
                                         DesktopCase{"WithoutATrayShowView", false, {"--showView=library"}},
                                         DesktopCase{"WithATrayNoArguments", true, {}},
                                         DesktopCase{"WithATrayShowWindow", true, {"--showWindow=mainWindow"}}),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

// The tray's icon and its menu as a user uses them: "Show" brings the closed main window back,
// "Quit" ends the client.
class PagesTrayTest : public PagesDesktopTest {};

TEST_P(PagesTrayTest, PagesTheTrayIconsShowBringsTheWindowBackAndQuitEndsTheClient)
{
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away";
    ASSERT_TRUE(m_client.choose(1)) << "the menu did not open";
    noteCaseWait("the main window shown and focused from the tray", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return m_client.shownAndFocused(); })) << "Show did not bring the window back";
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away again";
    ASSERT_TRUE(m_client.choose(2)) << "the menu did not open again";
    noteCaseWait("the client to end from the tray's Quit", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return m_root.interactiveClient()->ended(); })) << "Quit did not end it";
}

// The tray's Quit while another program (the sqlite3 shell, in an exclusive transaction) holds the
// main database: the menu opens and the quit is taken at once, the client ends within 5 s as every
// stop does, and the next start, the file free again, shows its window.
TEST_P(PagesTrayTest, PagesTheTraysQuitBesideAnotherProgramsLockEndsTheClientWithinItsBound)
{
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away";
    auto lock =
        std::make_unique<ForeignDatabaseLock>(m_root.mainDatabase().string(), ForeignDatabaseLock::Kind::Exclusive);
    ASSERT_TRUE(lock->holds());
    // Made before the Quit is chosen, so that the stop's first line comes after it.
    StopWatch stopWatch(m_root);
    ASSERT_TRUE(m_client.choose(2)) << "the menu did not open";
    stopWatch.asked = std::chrono::steady_clock::now();
    noteCaseWait("the client to end from the tray's Quit beside the lock", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return m_root.interactiveClient()->ended(); })) << "Quit did not end it";
    // The bound a stop keeps whatever another program holds, told from the client's own account of
    // its steps.
    stopWatch.expectWithinBound();
    EXPECT_TRUE(lock->holds());
    lock->release();
    lock.reset();
    const std::string failure = m_client.start();
    ASSERT_TRUE(failure.empty()) << failure;
}

INSTANTIATE_TEST_SUITE_P(PagesTray, PagesTrayTest, testing::Values(DesktopCase{"WithATray", true, {}}),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
