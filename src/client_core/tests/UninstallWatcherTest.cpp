#include "client_core/tests/ClientCoreOperationsFixture.h"

#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "content_system/ContentPaths.h"
#include "operating_system/FileSystemNotifier.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "scheduling/JobType.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient::core_operations_test {
namespace {

namespace fs = std::filesystem;
using tolvan::client_application::CommandDecision;
using tolvan::client_application::CommandDecisionSink;
using tolvan::client_application::ExternalCommand;

class UninstallWatcherTest : public CoreOperationsTest {
protected:
    fs::path folder() const { return m_folder / "game5"; }

    void storeGame()
    {
        storeInstalled("5");
        tolvan::test_support::writeFileContents(folder() / "game.dat", "game");
        core_test::markInstalledByTheClient("5", folder());
    }

    CommandDecision::Kind uninstallStart()
    {
        return externalCommand("5", ExternalCommand::Type::UninstallationStarted).kind;
    }

    static std::size_t linesOf(const std::string& output, const std::string& line)
    {
        std::size_t found = 0;
        for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
            ++found;
        }
        return found;
    }
};

// The order the folder watcher allowed: the client's own uninstall removes the game's folder, and
// the watcher reports it while that uninstall still runs (here: it waits for the lock a check
// holds, its files held). The report joins the uninstall (nothing more is scheduled beside it), and
// the uninstall's own removal from the library follows with its end line, once.
TEST_F(UninstallWatcherTest, AFolderRemovalSeenWhileTheUninstallRunsJoinsItAndItsEndIsToldOnce)
{
    storeProductName("5", "G");
    storeGame();
    blockUninstaller();
    testing::internal::CaptureStdout();
    ASSERT_EQ(uninstallStart(), CommandDecision::Kind::Taken);
    tolvan::service_library::LogCapture capture;
    // The handle is neither copied nor moved: it is made in place.
    std::unique_ptr<tolvan::product_management::ProductLock> check(new tolvan::product_management::ProductLock(
        tolvan::product_management::ProductLocker::Instance().lock(ProductId("5"), "check")));
    releaseUninstaller();
    ASSERT_TRUE(pumpUntil(
        [&capture] { return capture.count("The uninstallation of product '5' waits for the product") == 1; }));
    EXPECT_FALSE(operations->productRemovedExternally(ProductId("5"), folder().string()));
    EXPECT_EQ(capture.count("went with its uninstall under way; nothing more is scheduled."), 1U);
    check.reset();
    const bool ended = pumpUntil([this] { return listener.count("uninstallFinished:5:G:true") == 1; });
    // A report that comes after the files went, while the removal from the library is under way,
    // joins the same way.
    EXPECT_FALSE(operations->productRemovedExternally(ProductId("5"), folder().string()));
    ASSERT_TRUE(pumpUntilIdle());
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(output, "G uninstalled\n");
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(listener.count("uninstallFinished:5:G:true"), 1U);
}

// Uninstalls of a game with a large support folder while its folder is watched as the client
// watches installed games (the removal of the game's folder reported while the support folder is
// still being removed): each ends with its own line. The rounds are independent of each other:
// they run in five shards, each a case of its own. A run of the test program asks for as many
// rounds of each shard as it wants (TOLVAN_UNINSTALL_ROUNDS=40 for the long soak); the default
// keeps a busy machine's run short, and the ordering above proves the race's end on its own.
class UninstallWatcherRoundsTest : public UninstallWatcherTest, public testing::WithParamInterface<int> {};

TEST_P(UninstallWatcherRoundsTest, EveryUninstallOfAWatchedGameWithALargeSupportFolderEndsWithItsLine)
{
    int rounds = 5;
    if (const char* given = std::getenv("TOLVAN_UNINSTALL_ROUNDS"); given != nullptr && std::atoi(given) > 0) {
        rounds = std::atoi(given);
    }
    constexpr int supportFiles = 20000;
    storeProductName("5", "G");
    const fs::path support = tolvan::content_system::supportPrefix(
        tolvan::preferences::Preferences::Instance().supportPath(), ProductId("5"));
    testing::internal::CaptureStdout();
    std::string failure;
    std::size_t reported = 0;
    for (int round = 0; round < rounds && failure.empty(); ++round) {
        storeGame();
        fs::create_directories(support);
        // Empty files made by the kernel's calls alone: a stream per file cost the round more
        // processor time than the uninstall it sets up.
        const int supportFolder = ::open(support.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int file = 0; file < supportFiles && supportFolder >= 0 && failure.empty(); ++file) {
            const int made =
                ::openat(supportFolder, std::to_string(file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (made < 0) {
                failure = "the support file " + std::to_string(file) + " could not be made";
            } else {
                ::close(made);
            }
        }
        if (supportFolder < 0) {
            failure = "the support folder could not be opened";
            break;
        }
        ::close(supportFolder);
        if (!failure.empty()) {
            break;
        }
        std::vector<std::string> removed;
        tolvan::operating_system::FileSystemNotifier* watching = nullptr;
        tolvan::operating_system::FileSystemNotifier notifier(
            {tolvan::operating_system::FileSystemNotifier::standardizedPath(folder().string())}, false,
            [&removed, &watching](const std::string& path, const std::string& kind) {
                // As the client's glue reads the watcher: the root of a watched folder went.
                if (kind == "Root" && watching != nullptr && watching->removePathFromObserving(path)) {
                    removed.push_back(path);
                }
            });
        watching = &notifier;
        if (!notifier.startStream()) {
            failure = "the folder is not watched";
            break;
        }
        if (uninstallStart() != CommandDecision::Kind::Taken) {
            failure = "round " + std::to_string(round) + ": the uninstall was not taken";
            break;
        }
        const std::size_t wanted = static_cast<std::size_t>(round) + 1;
        const bool ended = pumpUntil([&] {
            QCoreApplication::processEvents();
            for (const std::string& path : removed) {
                static_cast<void>(operations->productRemovedExternally(ProductId("5"), path));
                ++reported;
            }
            removed.clear();
            return listener.count("uninstallFinished:5:G:true") == static_cast<int>(wanted) &&
                   !tolvan::product_management::GameFileWriters::Instance().writer(ProductId("5"));
        });
        notifier.destroyStream();
        if (!ended) {
            failure = "round " + std::to_string(round) + ": the uninstall did not end";
        }
    }
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failure.empty()) << failure << "\n" << output;
    EXPECT_EQ(linesOf(output, "G uninstalled\n"), static_cast<std::size_t>(rounds)) << output;
    EXPECT_EQ(linesOf(output, "\n"), static_cast<std::size_t>(rounds)) << output;
    EXPECT_FALSE(fs::exists(support));
    // The watcher did report the client's own removals (each then joined its uninstall).
    EXPECT_GT(reported, 0U);
}

INSTANTIATE_TEST_SUITE_P(Shards, UninstallWatcherRoundsTest, testing::Range(1, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Shard" + std::to_string(info.param) + "Of5";
                         });

}  // namespace
}  // namespace TolvanClient::core_operations_test
