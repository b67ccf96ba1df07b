#include "client_core/tasks/internals/GameFileClaims.h"

#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "process_launching/tests/ChildProcesses.h"
#include "service_library/LogCapture.h"
#include "test_support/PollPause.h"
#include "test_support/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::task::internals {
namespace {

namespace fs = std::filesystem;
using product_management::GameFileWriter;

bool logsWithin(const service_library::LogCapture& capture, const std::string& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!capture.contains(line)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        test_support::pauseBeforeNextPoll();
    }
    return true;
}

// A library on a second disk linked into the home, and the game's folder as an install record may
// hold it: through the link, or written with repeated separators and dot components. The running
// game is the kernel's path of it; every writer of the game's files waits for its end.
TEST(GameFileClaimsTest, EveryWriterWaitsForAGameWhoseFolderIsWrittenOtherwiseThanTheKernelNamesIt)
{
    test_support::TemporaryDirectory temporary;
    const fs::path base = fs::canonical(temporary.path());
    const fs::path game = base / "disk/Games/Harbour Lights";
    fs::create_directories(game);
    fs::create_directories(base / "home");
    fs::create_directory_symlink(base / "disk/Games", base / "home/Games");
    const std::string folders[] = {
        (base / "home/Games/Harbour Lights").string(),
        base.string() + "/disk//Games/./Harbour Lights/",
    };
    const fundamentals::ProductId productId("1701");
    for (const auto& folder : folders) {
        for (const auto writer : {GameFileWriter::Install, GameFileWriter::Update, GameFileWriter::Uninstall}) {
            const std::string work = product_management::gameFileWriterWork(writer);
            SCOPED_TRACE(folder + " " + work);
            process_launching::testing_support::SleepingChild running(game / "bin/harbour", {});
            const service_library::LogCapture capture;
            fundamentals::AbortSignal abort;
            std::atomic<bool> claimed{false};
            std::atomic<bool> waited{false};
            std::thread claiming([&] {
                auto claim = claimGameFiles(productId, folder, writer, abort).claim;
                claimed = claim != nullptr;
                // Right before the files change, the task looks once more.
                waited = claim && waitUntilNoProcessRunsFrom(productId, folder, abort);
            });
            const bool toldItWaits = logsWithin(
                capture,
                fmt::format(
                    "Product 1701 waits to be {} until the game ends: 1 process(es) run from '{}', the first {}", work,
                    folder, running.pid()));
            EXPECT_TRUE(toldItWaits);
            EXPECT_FALSE(claimed.load());
            running.killAndReap();
            const bool tookTheFiles =
                logsWithin(capture, fmt::format("Product 1701 is being {}: a launch of it through the client", work));
            EXPECT_TRUE(tookTheFiles);
            if (!tookTheFiles) {
                abort.signal(fundamentals::AbortReason::ClientShutdown);
            }
            claiming.join();
            EXPECT_EQ(claimed.load(), tookTheFiles);
            EXPECT_EQ(waited.load(), tookTheFiles);
        }
    }
}

// The last look before the files change sees a game started meanwhile through the link, and waits
// for it.
TEST(GameFileClaimsTest, TheLastLookBeforeTheFilesChangeWaitsForAGameReachedThroughALink)
{
    test_support::TemporaryDirectory temporary;
    const fs::path base = fs::canonical(temporary.path());
    fs::create_directories(base / "disk/Games/Harbour Lights");
    fs::create_directory_symlink(base / "disk/Games/Harbour Lights", base / "Harbour Lights");
    const std::string folder = (base / "Harbour Lights").string();
    const fundamentals::ProductId productId("1701");
    process_launching::testing_support::SleepingChild running(base / "disk/Games/Harbour Lights/harbour", {});
    const service_library::LogCapture capture;
    fundamentals::AbortSignal abort;
    std::atomic<bool> waited{false};
    std::thread waiting([&] { waited = waitUntilNoProcessRunsFrom(productId, folder, abort); });
    EXPECT_TRUE(logsWithin(capture, fmt::format("Product 1701 waits to be changed until the game ends: 1 process(es) "
                                                "run from '{}', the first {}",
                                                folder, running.pid())));
    EXPECT_FALSE(waited.load());
    running.killAndReap();
    waiting.join();
    EXPECT_TRUE(waited.load());
}

// A shell whose working folder lies in the game's folder holds it: the writer waits, says what it
// waits for in the log and to its job (which shows it on the progress line), and once the shell has
// gone says that nothing holds the folder any more.
TEST(GameFileClaimsTest, AWriterWaitingForAProcessInTheFolderNamesIt)
{
    test_support::TemporaryDirectory temporary;
    const fs::path base = fs::canonical(temporary.path());
    const fs::path game = base / "Games/Harbour Lights";
    fs::create_directories(game / "saves");
    const fundamentals::ProductId productId("1701");
    auto shell = std::make_unique<process_launching::testing_support::DetachedShell>(game / "saves", base / "pid");
    const std::string expected = fmt::format("a process has its working folder in {}: {}, pid {}", game.string(),
                                             fs::canonical("/bin/sh").filename().string(), shell->pid());
    const service_library::LogCapture capture;
    fundamentals::AbortSignal abort;
    std::mutex mutex;
    std::vector<std::string> told;
    std::atomic<bool> claimed{false};
    std::thread claiming([&] {
        auto claim =
            claimGameFiles(productId, game.string(), GameFileWriter::Update, abort, [&](const std::string& holder) {
                const std::lock_guard lock(mutex);
                told.push_back(holder);
            }).claim;
        claimed = claim != nullptr;
    });
    const bool toldItWaits = logsWithin(
        capture, fmt::format("Product 1701 waits to be updated until nothing holds its folder: 1 process(es) hold "
                             "'{}', the first: {}.",
                             game.string(), expected));
    EXPECT_TRUE(toldItWaits);
    EXPECT_FALSE(claimed.load());
    shell.reset();
    if (!logsWithin(capture, "Product 1701 is being updated: a launch of it through the client")) {
        ADD_FAILURE() << "the writer did not take the files";
        abort.signal(fundamentals::AbortReason::ClientShutdown);
    }
    claiming.join();
    EXPECT_TRUE(claimed.load());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(told, (std::vector<std::string>{expected, ""}));
}

}  // namespace
}  // namespace tolvan::task::internals
