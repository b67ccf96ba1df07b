#include "product_management/ClientServiceManager.h"

#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace tolvan::product_management {
namespace {

TEST(ClientServiceCommonTest, TheThreeCommandsHaveTheirRights)
{
    EXPECT_EQ(ClientServiceCommon::authorizationRightForCommand("createFolderAtPath:authorization:withReply:"),
              "com.qov.tolvan.ClientService.createDir");
    EXPECT_EQ(ClientServiceCommon::authorizationRightForCommand("getVersionWithReply:"), std::nullopt);
    const auto& fill = ClientServiceCommon::commandInfo().at("fillProcessInformationForPids:authorization:withReply:");
    EXPECT_EQ(fill.name, "com.qov.tolvan.ClientService.fillProcessInfo");
    EXPECT_EQ(fill.defaultRule, "allow");
    EXPECT_EQ(fill.description, "We're trying gather information about running processes.");
    std::set<std::string> rights;
    ClientServiceCommon::enumerateRights(
        [&rights](const std::string& name, const std::string&, const std::string&) { rights.insert(name); });
    EXPECT_EQ(rights, (std::set<std::string>{"com.qov.tolvan.ClientService.permissionsChange",
                                             "com.qov.tolvan.ClientService.createDir",
                                             "com.qov.tolvan.ClientService.fillProcessInfo"}));
}

TEST(ClientServiceManagerTest, VersionsCompareNumberByNumber)
{
    struct Row {
        const char* incoming;
        const char* current;
        bool higher;
    };
    const Row rows[] = {{"2.0.1", "2.0", true}, {"2.0", "2.0.1", false}, {"10.0", "9.9", true},
                        {"1.x", "1.0", false},  {"1.10", "1.9", true},   {"1.2", "1.2", false}};
    for (const auto& row : rows) {
        EXPECT_EQ(ClientServiceManager::isIncomingVersionHigher(row.incoming, row.current), row.higher)
            << row.incoming << " vs " << row.current;
    }
}

TEST(ClientServiceManagerTest, ThereIsNoServiceToInstallOrAsk)
{
    auto& manager = ClientServiceManager::sharedManager();
    EXPECT_EQ(&manager, &ClientServiceManager::sharedManager());
    const service_library::LogCapture capture;
    EXPECT_FALSE(manager.installClientService());
    EXPECT_FALSE(manager.installClientService());
    EXPECT_LE(capture.count("Client Service is not installed"), 1U);
    EXPECT_EQ(manager.getClientServiceVersion(), std::nullopt);
    manager.stopClientService();
}

TEST(ClientServiceManagerTest, FolderCommandsRunAsTheUserAndReportTheirFailures)
{
    const test_support::TemporaryDirectory folder;
    auto& manager = ClientServiceManager::sharedManager();
    const auto created = folder / "a" / "b";
    EXPECT_TRUE(manager.createAFolderAtPath(created.string()));
    EXPECT_TRUE(std::filesystem::is_directory(created));

    ASSERT_EQ(::chmod(created.c_str(), 0500), 0);
    EXPECT_TRUE(manager.changeFolderPermissionsAtPath(created.string()));
    struct stat status {};
    ASSERT_EQ(::stat(created.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U) << "the user gains its rights, nobody else does";

    test_support::writeFileContents(folder / "file", "x");
    std::filesystem::create_directory_symlink(created, folder / "link");
    const service_library::LogCapture capture;
    EXPECT_FALSE(manager.createAFolderAtPath((folder / "file" / "below").string()));
    EXPECT_TRUE(capture.contains("Failed creating folder: " + (folder / "file" / "below").string()));
    EXPECT_FALSE(manager.changeFolderPermissionsAtPath((folder / "missing").string()));
    EXPECT_FALSE(manager.changeFolderPermissionsAtPath((folder / "link").string())) << "a link is not followed";
    EXPECT_TRUE(capture.contains("Failed changing permissions to folder: " + (folder / "link").string()));
}

// The answer is read from the asked entries of the process table alone, so that it comes within the
// command's bound however many processes the machine runs; it is checked without that bound.
TEST(ClientServiceManagerTest, ProcessInformationComesFromTheProcessTable)
{
    const auto own = static_cast<std::uint32_t>(::getpid());
    std::promise<std::uint32_t> threadId;
    std::promise<void> release;
    std::thread thread([&] {
        threadId.set_value(static_cast<std::uint32_t>(::gettid()));
        release.get_future().wait();
    });
    const std::uint32_t ownThread = threadId.get_future().get();
    struct Row {
        const char* what;
        std::vector<std::uint32_t> asked;
        std::size_t records;
    };
    const Row rows[] = {
        {"own", {own}, 1},
        {"own and no id", {own, 0}, 1},
        {"own twice", {own, own}, 1},
        {"none", {}, 0},
        {"a thread of the process", {ownThread}, 0},
        {"beyond the ids the kernel gives", {0x80000000U + own, 0xffffffffU}, 0},
    };
    for (const auto& row : rows) {
        const auto records = ClientServiceManager::processRecordsForPids(row.asked);
        ASSERT_EQ(records.size(), row.records) << row.what;
        for (const auto& record : records) {
            EXPECT_EQ(record.pid, static_cast<std::int32_t>(own)) << row.what;
            EXPECT_EQ(record.path, std::filesystem::read_symlink("/proc/self/exe").string()) << row.what;
            EXPECT_EQ(record.elevated, ::geteuid() == 0) << row.what;
        }
    }
    release.set_value();
    thread.join();
    // The command gives the same answer (its bound is checked below).
    const auto records = ClientServiceManager::sharedManager().fillProcessInformationForPids({own, 0});
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1U);
    EXPECT_EQ((*records)[0].pid, static_cast<std::int32_t>(own));
}

TEST(ClientServiceManagerTest, ACommandWithoutAnswerInTimeGivesTheDefault)
{
    // Owned with the command too: it runs on after the wait gave up.
    const auto release = std::make_shared<std::promise<void>>();
    const auto finished = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto done = finished->get_future();
    const bool answer =
        ClientServiceManager::blockingCommand<bool>(std::chrono::milliseconds(1), true, [released, finished] {
            released.wait();
            finished->set_value();
            return false;
        });
    EXPECT_TRUE(answer);
    release->set_value();
    done.wait();
    EXPECT_FALSE(ClientServiceManager::blockingCommand<bool>(std::chrono::minutes(1), true, [] { return false; }));
}

}  // namespace
}  // namespace tolvan::product_management
