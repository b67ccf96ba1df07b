#include "client_application/RuntimeFolder.h"
#include "client_application/SingleInstance.h"
#include "client_application/tests/ClientProcess.h"
#include "error_handling/TracedError.h"
#include "operating_system/PrivateFolders.h"
#include "test_support/FileContents.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::client_application {
namespace {

using client_start_support::ClientHome;
using client_start_support::ClientProcess;
using client_start_support::runClient;

// Another local user: the tests run as root, which may give files away.
constexpr uid_t runtimeFolderOtherUser = 1001;

std::string runtimeFolderPrefix()
{
    return "qovcorp-tolvan-" + std::to_string(::getuid());
}

// A folder shared by all users, as /tmp is.
std::string runtimeFolderShared(const test_support::TemporaryDirectory& root)
{
    const std::string shared = (root / "shared").string();
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
}

// Another user's folder, or link, at the name.
void runtimeFolderTaken(const std::string& path, bool link)
{
    if (link) {
        const std::string target = path + ".target";
        std::filesystem::create_directory(target);
        ASSERT_EQ(::chown(target.c_str(), runtimeFolderOtherUser, runtimeFolderOtherUser), 0);
        std::filesystem::create_directory_symlink(target, path);
        ASSERT_EQ(::lchown(path.c_str(), runtimeFolderOtherUser, runtimeFolderOtherUser), 0);
    } else {
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), 0700);
        ASSERT_EQ(::chown(path.c_str(), runtimeFolderOtherUser, runtimeFolderOtherUser), 0);
    }
}

// This user's runtime folders of their own in the folder.
std::vector<std::string> runtimeFoldersOfOurs(const std::string& base)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        struct stat status {};
        const std::string name = entry.path().filename().string();
        if (name.starts_with(runtimeFolderPrefix() + "-") && ::lstat(entry.path().c_str(), &status) == 0 &&
            S_ISDIR(status.st_mode) && status.st_uid == ::getuid()) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

TEST(RuntimeFolderTest, AFolderThatIsNotPrivateIsToldWithItsOwner)
{
    const test_support::TemporaryDirectory root;
    const std::string own = (root / "own").string();
    std::filesystem::create_directory(own);
    ::chmod(own.c_str(), 0700);
    EXPECT_FALSE(operating_system::privateFolderProblem(own));
    ::chmod(own.c_str(), 0755);
    EXPECT_EQ(operating_system::privateFolderProblem(own).valueOr(""), "can be entered by other users (mode 0755)");

    const std::string foreign = (root / "foreign").string();
    runtimeFolderTaken(foreign, false);
    EXPECT_TRUE(operating_system::privateFolderProblem(foreign).valueOr("").starts_with("belongs to user "))
        << *operating_system::privateFolderProblem(foreign);
    EXPECT_NE(operating_system::privateFolderProblem(foreign).valueOr("").find("1001"), std::string::npos);

    const std::string link = (root / "link").string();
    runtimeFolderTaken(link, true);
    EXPECT_EQ(operating_system::privateFolderProblem(link).valueOr("").rfind(
                  "is a link to " + link + ".target, made by user ", 0),
              0u)
        << *operating_system::privateFolderProblem(link);
    EXPECT_THROW(ensurePrivateRuntimeFolder(link), error_handling::TracedError);
}

// TMPDIR, as the kernel resolves it, when it is absolute, short enough for the socket's path to fit
// an address, and a folder no other user can take the runtime folders out of; else /tmp.
TEST(RuntimeFolderTest, TheBaseIsATemporaryFolderOthersCannotChangeWhereTheSocketFits)
{
    const char* earlier = std::getenv("TMPDIR");
    const std::string kept = earlier != nullptr ? earlier : "";
    const std::string socket(launchArgumentsSocketName);
    const test_support::TemporaryDirectory root;
    ::chmod(root.path().c_str(), 0700);
    const auto folder = [&root](const std::string& name, mode_t mode, uid_t owner) {
        const std::string path = (root / name).string();
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), mode);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    };
    const std::string own = folder("own", 0700, ::getuid());
    const std::string sticky = folder("sticky", 01777, ::getuid());
    const std::string foreign = folder("foreign", 0700, runtimeFolderOtherUser);
    const std::string foreignSticky = folder("foreign-sticky", 01777, runtimeFolderOtherUser);
    const std::string open = folder("open", 0777, ::getuid());
    const std::string belowOpen = folder("open/below", 0700, ::getuid());
    const std::string groupOpen = folder("group-open", 0770, ::getuid());
    const std::string belowForeign = folder("foreign-parent", 0755, runtimeFolderOtherUser) + "/below";
    folder("foreign-parent/below", 0700, ::getuid());
    const std::string link = (root / "link").string();
    std::filesystem::create_directory_symlink(own, link);
    const std::string longFolder = folder(std::string(80, 'l'), 0700, ::getuid());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "/tmp"},
        {"relative/tmp", "/tmp"},
        {own, own},
        {own + "/", own},
        {sticky, sticky},
        {link, own},
        {(root / "missing").string(), "/tmp"},
        {foreign, "/tmp"},
        {foreignSticky, "/tmp"},
        {open, "/tmp"},
        {belowOpen, "/tmp"},
        {groupOpen, "/tmp"},
        {belowForeign, "/tmp"},
        {longFolder, "/tmp"},
    };
    for (const auto& [value, base] : rows) {
        if (value.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", value.c_str(), 1);
        }
        EXPECT_EQ(runtimeFolderBase(socket), base) << (value.empty() ? "unset" : value);
    }
    if (earlier != nullptr) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// Folders of ours that no live client holds are removed with what a client leaves in them; a held
// one, one holding something else, and other users' folders and links of the same names stay.
TEST(RuntimeFolderTest, LeftoverFoldersOfGoneClientsAreRemoved)
{
    const test_support::TemporaryDirectory root;
    const std::string base = runtimeFolderShared(root);
    const std::string lockName(instanceLockFileName);
    const std::string socketName(launchArgumentsSocketName);

    const MadeRuntimeFolder gone = makeRuntimeFolder(base, lockName);
    // A socket the gone client left.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = gone.folder + "/" + socketName;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(listener);
    ::close(gone.descriptor);

    const MadeRuntimeFolder live = makeRuntimeFolder(base, lockName);
    const MadeRuntimeFolder kept = makeRuntimeFolder(base, lockName);
    std::ofstream(kept.folder + "/something-else") << "x";
    ::close(kept.descriptor);
    // The fixed name earlier versions used, left behind without a lock file.
    const std::string earlier = base + "/" + runtimeFolderPrefix();
    std::filesystem::create_directory(earlier);
    ::chmod(earlier.c_str(), 0700);
    const std::string foreign = base + "/" + runtimeFolderPrefix() + "-foreign";
    runtimeFolderTaken(foreign, false);
    const std::string link = base + "/" + runtimeFolderPrefix() + "-link";
    runtimeFolderTaken(link, true);

    EXPECT_EQ(removeLeftoverRuntimeFolders(base, lockName, socketName), 2);
    EXPECT_FALSE(std::filesystem::exists(gone.folder));
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_TRUE(std::filesystem::exists(live.folder + "/" + lockName));
    EXPECT_TRUE(std::filesystem::exists(kept.folder + "/something-else"));
    EXPECT_TRUE(std::filesystem::is_directory(foreign));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ::close(live.descriptor);
}

struct TakenNamesRow {
    const char* name;
    // XDG_RUNTIME_DIR is the shared folder (someone set it so), or unset.
    bool runtimeDirectoryShared;
};

class TakenNamesTest : public testing::TestWithParam<TakenNamesRow> {};

// Another user made a folder or a link first at every name the client would use: the fixed names
// of the shared folder and a name of the form of its own folders. The client still starts, says
// whose the fixed name is, and leaves no folder of its own behind.
TEST_P(TakenNamesTest, LetTheClientStart)
{
    ClientHome home;
    const std::string shared = runtimeFolderShared(home.root());
    runtimeFolderTaken(shared + "/qovcorp-tolvan", GetParam().runtimeDirectoryShared);
    runtimeFolderTaken(shared + "/" + runtimeFolderPrefix(), true);
    runtimeFolderTaken(shared + "/" + runtimeFolderPrefix() + "-AAAAAA", false);
    home.setRuntimeEnvironment(GetParam().runtimeDirectoryShared ? shared : std::string(), shared);

    std::string output;
    ASSERT_EQ(runClient(home, {"--verify"}, output), 0) << output;
    EXPECT_NE(output.find("Performed verification"), std::string::npos) << output;
    if (GetParam().runtimeDirectoryShared) {
        EXPECT_NE(output.find("The runtime folder " + shared +
                              "/qovcorp-tolvan is not a private folder of the current "
                              "user: it is a link to " +
                              shared + "/qovcorp-tolvan.target, made by user "),
                  std::string::npos)
            << output;
    }
    EXPECT_TRUE(runtimeFoldersOfOurs(shared).empty());
    for (const std::string& name :
         std::vector<std::string>{"qovcorp-tolvan", runtimeFolderPrefix(), runtimeFolderPrefix() + "-AAAAAA"}) {
        struct stat status {};
        ASSERT_EQ(::lstat((shared + "/" + name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_uid, runtimeFolderOtherUser) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TakenNamesTest,
                         testing::Values(TakenNamesRow{"RuntimeDirectoryShared", true},
                                         TakenNamesRow{"NoRuntimeDirectory", false}),
                         [](const testing::TestParamInfo<TakenNamesRow>& info) {
                             return std::string(info.param.name);
                         });

struct PlaceRow {
    const char* name;
    // XDG_RUNTIME_DIR is a folder another user made (as after su), or unset.
    bool othersRuntimeDirectory;
    // TMPDIR is a folder that takes no new folder, even the superuser's (a read-only file
    // system's), or a shared one as /tmp.
    bool unusableTemporaryFolder;
    // Where the client's runtime folder is then: its data folder, or the temporary folder.
    bool inDataFolder;
};

class RuntimeFolderPlaceTest : public testing::TestWithParam<PlaceRow> {};

// Where neither XDG_RUNTIME_DIR nor the temporary folder can serve, the client starts all the same,
// with its runtime folder in another private place of the user's, and says where it is.
TEST_P(RuntimeFolderPlaceTest, TheClientStartsAndSaysWhereItsRuntimeFolderIs)
{
    ClientHome home;
    const std::string shared = runtimeFolderShared(home.root());
    const std::string theirs = (home.root() / "theirs").string();
    runtimeFolderTaken(theirs, false);
    const std::string temporary = GetParam().unusableTemporaryFolder ? std::string("/proc") : shared;
    home.setRuntimeEnvironment(GetParam().othersRuntimeDirectory ? theirs : std::string(), temporary);

    std::string output;
    ASSERT_EQ(runClient(home, {"--verify"}, output), 0) << output;
    EXPECT_NE(output.find("Performed verification"), std::string::npos) << output;
    if (GetParam().othersRuntimeDirectory) {
        EXPECT_NE(output.find("The runtime folder " + theirs +
                              "/qovcorp-tolvan is not a private folder of the current user: it is in a folder "
                              "another user could replace: the folder " +
                              theirs + " is user "),
                  std::string::npos)
            << output;
    }
    if (GetParam().unusableTemporaryFolder) {
        EXPECT_NE(output.find("Cannot make a runtime folder in /proc: "), std::string::npos) << output;
    }
    const std::string where = GetParam().inDataFolder ? home.home() + "/.local/share/Qovcorp/Tolvan" : shared;
    EXPECT_NE(output.find("The client's runtime folder is " + where + "/" + runtimeFolderPrefix() + "-"),
              std::string::npos)
        << output;
    // Nothing was made in the other user's folder, and the client's own folder went with it.
    EXPECT_TRUE(std::filesystem::is_empty(theirs));
    EXPECT_TRUE(runtimeFoldersOfOurs(where).empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, RuntimeFolderPlaceTest,
                         testing::Values(PlaceRow{"AnotherUsersRuntimeDirectory", true, false, false},
                                         PlaceRow{"AnUnusableTemporaryFolder", false, true, true},
                                         PlaceRow{"BothOfThem", true, true, true}),
                         [](const testing::TestParamInfo<PlaceRow>& info) { return std::string(info.param.name); });

// A temporary folder that another user filled (with small files: one full of bytes still takes a
// folder) takes no runtime folder: the client's goes to its data folder, and the start says so.
TEST(RuntimeFolderTest, AFullTemporaryFolderGivesWayToTheDataFolder)
{
    ClientHome home;
    const std::string full = (home.root() / "full").string();
    std::filesystem::create_directory(full);
    home.setRuntimeEnvironment({}, full);
    const auto outcome = test_support::runOnSmallVolume(
        full, 1024 * 1024,
        [&] {
            for (int file = 0; std::ofstream(full + "/filler-" + std::to_string(file)); ++file) {
            }
            std::string output;
            const int status = runClient(home, {"--verify"}, output);
            return std::to_string(status) + "\n" + output;
        },
        16);
    ASSERT_TRUE(outcome.mounted) << outcome.text;
    EXPECT_EQ(outcome.text.substr(0, 2), "0\n") << outcome.text;
    EXPECT_NE(outcome.text.find("Cannot make a runtime folder in " + full + ": No space left on device."),
              std::string::npos)
        << outcome.text;
    EXPECT_NE(outcome.text.find("The client's runtime folder is " + home.home() + "/.local/share/Qovcorp/Tolvan/" +
                                runtimeFolderPrefix() + "-"),
              std::string::npos)
        << outcome.text;
}

// Without XDG_RUNTIME_DIR the running client's folder of its own is found by the data folder's
// lock: a second start hands its command to it; the folder is private and gone after the end. So
// too where the temporary folder takes none and the folder is in the data folder.
TEST(RuntimeFolderTest, ASecondStartFindsTheFolderOfItsOwnOfTheRunningClient)
{
    for (const bool unusableTemporaryFolder : {false, true}) {
        ClientHome home;
        const std::string shared = runtimeFolderShared(home.root());
        home.setRuntimeEnvironment({}, unusableTemporaryFolder ? std::string("/proc") : shared);
        const std::string where = unusableTemporaryFolder ? home.home() + "/.local/share/Qovcorp/Tolvan" : shared;
        ClientProcess client(home, {"--runWithoutUpdating"});
        ASSERT_TRUE(client.waitForOutput("Inter-process connection open")) << client.output();
        const std::vector<std::string> folders = runtimeFoldersOfOurs(where);
        ASSERT_EQ(folders.size(), 1u) << where;
        EXPECT_FALSE(operating_system::privateFolderProblem(folders.front()))
            << *operating_system::privateFolderProblem(folders.front());
        const std::string named = test_support::readFileContents(home.home() + "/.local/share/Qovcorp/Tolvan/" +
                                                                 std::string(instanceLockFileName));
        EXPECT_NE(named.find("\n" + folders.front()), std::string::npos) << named;

        std::string output;
        EXPECT_EQ(runClient(home, {"--command=shutdown"}, output), 0) << output;
        EXPECT_NE(output.find("The running client (pid " + std::to_string(client.pid()) + ") accepted"),
                  std::string::npos)
            << output;
        EXPECT_EQ(client.finish(), 0) << client.output();
        EXPECT_TRUE(runtimeFoldersOfOurs(where).empty()) << where;
    }
}

}  // namespace
}  // namespace tolvan::client_application
