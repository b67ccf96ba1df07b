#include "product_management/GameFileWriters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvan::product_management {
namespace {

using fundamentals::ProductId;
using namespace std::chrono_literals;

GameFileWriters& writers()
{
    return GameFileWriters::Instance();
}

const GameFileWriters::ProcessesRun noProcess = [] { return false; };
const GameFileWriters::ProcessesRun aProcess = [] { return true; };

// Each case works on a product of its own: the record is the process's.
TEST(GameFileWritersTest, AWriterHoldsTheGameOnlyWhileNeitherALaunchNorAProcessOfItIsUnderWay)
{
    const ProductId game(910001);
    EXPECT_FALSE(writers().writer(game).hasValue());
    EXPECT_EQ(writers().tryClaim(game, GameFileWriter::Update, aProcess), nullptr);
    EXPECT_FALSE(writers().writer(game).hasValue()) << "a refused claim holds nothing";

    EXPECT_FALSE(writers().beginLaunch(game).hasValue());
    EXPECT_TRUE(writers().launching(game));
    EXPECT_EQ(writers().tryClaim(game, GameFileWriter::Update, noProcess), nullptr) << "a launch is under way";
    writers().launchEnded(game);
    EXPECT_FALSE(writers().launching(game));

    {
        const auto claim = writers().tryClaim(game, GameFileWriter::Update, noProcess);
        ASSERT_NE(claim, nullptr);
        ASSERT_TRUE(writers().writer(game).hasValue());
        EXPECT_EQ(*writers().writer(game), GameFileWriter::Update);
        EXPECT_EQ(writers().tryClaim(game, GameFileWriter::Uninstall, noProcess), nullptr) << "one writer at a time";
        const auto refused = writers().beginLaunch(game);
        ASSERT_TRUE(refused.hasValue());
        EXPECT_EQ(*refused, GameFileWriter::Update);
        EXPECT_FALSE(writers().launching(game)) << "a refused launch leaves no mark";
        EXPECT_FALSE(writers().writer(ProductId(910002)).hasValue()) << "another game is free";
    }
    EXPECT_FALSE(writers().writer(game).hasValue());
    EXPECT_FALSE(writers().beginLaunch(game).hasValue()) << "free again once the claim ends";
    writers().launchEnded(game);
}

TEST(GameFileWritersTest, AWaitingWriterTakesTheGameOnceItsProcessHasEndedAndGivesUpOnItsAbort)
{
    const ProductId game(910003);
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    std::unique_ptr<GameFileWriters::Claim> had;
    std::thread writer([&] {
        had = writers().claim(
            game, GameFileWriter::Update, [&running] { return running.load(); }, [] { return false; }, 1ms,
            [&] {
                const std::lock_guard lock(mutex);
                waiting = true;
                changed.notify_all();
            });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&waiting] { return waiting; });
    }
    EXPECT_FALSE(writers().writer(game).hasValue()) << "nothing is held while the game runs";
    running = false;
    writer.join();
    ASSERT_NE(had, nullptr);
    EXPECT_TRUE(writers().writer(game).hasValue());
    had.reset();

    std::atomic<bool> aborted{false};
    std::thread abandoned([&] {
        had = writers().claim(
            game, GameFileWriter::Install, aProcess, [&aborted] { return aborted.load(); }, 1ms,
            [&] { aborted = true; });
    });
    abandoned.join();
    EXPECT_EQ(had, nullptr);
    EXPECT_FALSE(writers().writer(game).hasValue());
}

// The page's uninstall waits for the install or update it stopped to let the files go: the claim
// is had at that writer's release, or not had at its deadline or its give-up, with the game still
// held and the holder named. Any other refusal is told at once, with what refused it.
TEST(GameFileWritersTest, AClaimOnceReleasedIsHadAtTheReleaseOrSaysWhatHeldTheGame)
{
    const ProductId game(910004);
    const auto changing = [](GameFileWriter writer) { return writer != GameFileWriter::Uninstall; };
    const auto never = [] { return false; };
    const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::minutes(2); };
    const auto claimFor = [&](const GameFileWriters::ProcessesRun& runs, std::chrono::steady_clock::time_point until,
                              const GameFileWriters::GiveUp& giveUp) {
        return writers().claimOnceReleasedBy(game, GameFileWriter::Uninstall, runs, changing, until, giveUp);
    };
    {
        const auto free = claimFor(noProcess, later(), never);
        EXPECT_NE(free.claim, nullptr) << "nothing holds it";
    }
    const auto running = claimFor(aProcess, later(), never);
    EXPECT_TRUE(running.claim == nullptr && !running.holder && !running.launching) << "a process of it runs";
    ASSERT_FALSE(writers().beginLaunch(game).hasValue());
    const auto launching = claimFor(noProcess, later(), never);
    EXPECT_TRUE(launching.claim == nullptr && launching.launching) << "a launch is under way";
    writers().launchEnded(game);
    {
        const auto uninstall = writers().tryClaim(game, GameFileWriter::Uninstall, noProcess);
        ASSERT_NE(uninstall, nullptr);
        const auto second = claimFor(noProcess, later(), never);
        EXPECT_TRUE(second.claim == nullptr && second.holder && *second.holder == GameFileWriter::Uninstall)
            << "a writer not waited for is named at once";
    }
    auto update = writers().tryClaim(game, GameFileWriter::Update, noProcess);
    ASSERT_NE(update, nullptr);
    const auto passed = claimFor(noProcess, std::chrono::steady_clock::now() + 20ms, never);
    EXPECT_TRUE(passed.claim == nullptr && passed.holder && *passed.holder == GameFileWriter::Update);
    const auto givenUp = claimFor(noProcess, later(), [] { return true; });
    EXPECT_EQ(givenUp.claim, nullptr);
    EXPECT_TRUE(writers().writer(game).hasValue()) << "a wait that ended first holds nothing and frees nothing";
    // Told of the holder once, before the first wait; had at the release.
    std::mutex mutex;
    std::condition_variable changed;
    int told = 0;
    std::thread releasing([&] {
        // Released all the same once the wait's bound has passed, so that a claim that never
        // tells fails the case instead of holding it.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::minutes(1), [&told] { return told > 0; });
        update.reset();
    });
    auto had = writers().claimOnceReleasedBy(game, GameFileWriter::Uninstall, noProcess, changing, later(), never,
                                             [&](GameFileWriter holder) {
                                                 EXPECT_EQ(holder, GameFileWriter::Update);
                                                 const std::lock_guard lock(mutex);
                                                 ++told;
                                                 changed.notify_all();
                                             });
    releasing.join();
    EXPECT_NE(had.claim, nullptr);
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(writers().writer(game).hasValue());
    EXPECT_EQ(*writers().writer(game), GameFileWriter::Uninstall);
}

TEST(GameFileWritersTest, TheRefusedLaunchNamesTheWork)
{
    EXPECT_EQ(gameFileWriterWork(GameFileWriter::Install), "installed");
    EXPECT_EQ(gameFileWriterWork(GameFileWriter::Update), "updated");
    EXPECT_EQ(gameFileWriterWork(GameFileWriter::Uninstall), "uninstalled");
}

}  // namespace
}  // namespace tolvan::product_management
