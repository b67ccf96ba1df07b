#include "operating_system/SocketOwners.h"
#include "test_support/local_services/tests/acceptance/LocalReach.h"
#include "test_support/local_services/tests/acceptance/PagesCase.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

std::string pagesFileText(const fs::path& file)
{
    std::ifstream stream(file);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The client's pages, driven by the tests as the run command drives them.
class PagesDrivenByTheirUserTest : public PagesCase {
protected:
    PagesDrivenByTheirUserTest() : PagesCase(8) {}
};

// How another local user's program meets the page-driving channel: with the folders as the
// client keeps them (the way to the root open to all, the runtime folder the client's alone), and
// with the channel's folder and socket opened to everyone, as a mistake of the user's would.
struct OtherUserRow {
    const char* name;
    bool channelOpened;
};

TEST_F(PagesDrivenByTheirUserTest, PagesAreDrivenThroughTheUsersChannelAloneAndNoPortOfTheEngineListens)
{
    startClient();
    ASSERT_TRUE(m_page->evaluate("window.pagesDrivenBy = 'the user', true"));
    const pid_t client = m_root.interactiveClient()->pid();
    // While the pages are driven, no TCP port of the client or of a process of its engine answers
    // as the engine's debugger (the client's plug-in port may listen: it answers only plug-ins).
    const std::vector<pid_t> processes = processTreeOf(client);
    EXPECT_GT(processes.size(), 1U) << "the engine's processes run below the client";
    EXPECT_THAT(engineDebuggersOf(processes), testing::IsEmpty());
    EXPECT_EQ(occurrencesIn(m_root.logText(), "Remote debugging"), 0U);
    struct stat socket {};
    ASSERT_EQ(::lstat(m_root.pageDrivingSocket().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0077, 0U);

    if (!otherUserAvailable()) {
        return;
    }
    // The second user reaches the root's folder; what keeps it out is the client's own.
    fs::permissions(m_root.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    const std::vector<OtherUserRow> rows = {
        {"the folders as the client keeps them", false},
        {"the channel's folder and socket opened to every user", true},
    };
    for (const OtherUserRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.channelOpened) {
            fs::permissions(m_root.root() / "runtime", fs::perms::owner_all | fs::perms::others_exec,
                            fs::perm_options::replace);
            fs::permissions(m_root.pageDrivingSocket(), fs::perms::all, fs::perm_options::replace);
        }
        const std::size_t from = m_root.logLineCount();
        const OtherUserDrive drive =
            driveAsOtherUser(m_root.pageDrivingSocket(),
                             "window.pagesDrivenBy = 'another user', window.tolvanPage.send('LogoutUser', {}), true",
                             m_root.root() / "other-user.txt");
        EXPECT_NE(drive.status, 0) << drive.output;
        if (row.channelOpened) {
            // It connects, and the client refuses it before it reads a byte of it.
            EXPECT_TRUE(m_root.waitForLog("on the page-driving channel: only programs of user 0 are served", from));
            EXPECT_THAT(m_root.logText(),
                        testing::HasSubstr("of user " + tolvan::operating_system::describeUser(otherUserId) +
                                           " on the page-driving channel"));
        } else {
            EXPECT_THAT(drive.output, testing::HasSubstr("Permission denied"));
        }
        // Nothing it sent reached the page: the page holds what the user's own driving set, and the
        // client is still signed in.
        EXPECT_EQ(m_page->evaluate("window.pagesDrivenBy"), std::optional<std::string>("\"the user\""));
        EXPECT_EQ(m_root.logText().find("LogoutUser"), std::string::npos);
    }
    fs::permissions(m_root.root() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_THAT(engineDebuggersOf(processTreeOf(client)), testing::IsEmpty());
    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    // The channel goes with the client.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root.pageDrivingSocket())));
}

// A user who turns the engine's debugger on by hand ("cefDebug"): the client says once, in its log
// and on its terminal, that any local user can then drive its pages, and the port listens (what
// the check of the ports above looks for).
TEST_F(PagesDrivenByTheirUserTest, PagesDebuggingTurnedOnByHandIsSaidOnceAndItsPortListens)
{
    std::ofstream(m_root.clientRoot() / "config.json", std::ios::trunc) << R"({"cefDebug": true})";
    startClient();
    const std::string warning = "Remote debugging of the pages is on (\"cefDebug\" in config.json), at " +
                                m_root.debugHost() + ":" + std::to_string(RunRoot::debugPort) +
                                ": any local user can read and drive the pages";
    EXPECT_EQ(occurrencesIn(m_root.logText(), warning), 1U) << m_root.logText();
    EXPECT_EQ(occurrencesIn(pagesFileText(m_root.root() / "client.err"), warning), 1U);
    const std::set<std::string> debuggers = engineDebuggersOf(processTreeOf(m_root.interactiveClient()->pid()));
    char port[8];
    std::snprintf(port, sizeof(port), ":%04X", RunRoot::debugPort);
    ASSERT_EQ(debuggers.size(), 1U) << testing::PrintToString(debuggers);
    EXPECT_TRUE(debuggers.begin()->ends_with(port)) << *debuggers.begin();
    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
