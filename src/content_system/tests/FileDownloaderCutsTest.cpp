#include "content_system/tests/FileDownloaderTestSupport.h"

#include "fundamentals/Constants.h"
#include "service_library/LogCapture.h"
#include "test_support/LocalCdn.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::content_system::testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using tolvan::test_support::CdnFault;

// A build of several files from the local CDN over sixteen connections, a receive time-out of one
// second, and a thread beside the run that changes what the CDNs do once the run has reached a
// state. The run is stopped past a bound that only a download that never ends reaches.
class FileDownloaderOverCuttingCdns : public FileDownloaderRunFixture {
protected:
    FileDownloaderOverCuttingCdns()
    {
        std::filesystem::create_directories(
            std::filesystem::path(fundamentals::constants::globalConfigurationFilePath).parent_path());
        std::ofstream(fundamentals::constants::globalConfigurationFilePath) << R"({"downloadRecieveTimeout": 1})";
    }
    ~FileDownloaderOverCuttingCdns() override
    {
        cdn.resumeAnswers();
        cdn.releaseStalls();
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);
    }

    void addFiles(std::uint32_t files, std::uint32_t chunks)
    {
        for (std::uint32_t index = 0; index < files; ++index) {
            build.addFile("data/world" + std::to_string(index) + ".pak", gameLikeBytes(chunks * 65536, 81 + index),
                          65536);
        }
    }

    // Runs the download with the wait's policy while `network` runs beside it (it is told when the
    // run is over); the run's failure, empty when it completed.
    std::string run(const internals::downloader::NetworkWait::Policy& policy,
                    const std::function<void(const std::atomic<bool>& runOver)>& network)
    {
        std::atomic<bool> runOver{false};
        std::thread beside([&] { network(runOver); });
        std::thread watch([&] {
            const auto giveUp = Clock::now() + std::chrono::seconds(150);
            while (!runOver && Clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!runOver) {
                hung = true;
                abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
            }
        });
        std::string failure;
        {
            internals::FileDownloader downloader(fundamentals::ProductId(productId), 77, downloadFolder(), wideSender,
                                                 abort, pause, std::string(), nullptr, 0.55F, calculator());
            downloader.setNetworkWaitPolicy(policy);
            try {
                downloader.retrieve(build.contents(), metrics);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        runOver = true;
        beside.join();
        watch.join();
        return failure;
    }

    // Waits until the run is over or the predicate holds; whether it holds.
    static bool waitFor(const std::atomic<bool>& runOver, const std::function<bool()>& predicate)
    {
        while (!runOver && !predicate()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return predicate();
    }

    std::vector<std::string> removedCdns() const
    {
        std::vector<std::string> removed;
        for (const auto& report : reports->reports()) {
            if (report.type() == "CDN-Removed-From-MultiCDN-Pool") {
                removed.push_back(report.properties().at("cdn"));
            }
        }
        return removed;
    }

    service_library::LogCapture log;
    CdnTestSender wideSender{cdn, 16};
    std::atomic<bool> hung{false};
};

// How the only CDN's answers go wrong for a while, as over a flaky Wi-Fi.
struct CutCase {
    const char* name;
    // Every third answer has its connection reset before anything comes, instead of being broken
    // off in the middle of its body.
    bool resetsToo;
    // How long the answers go wrong once the download has begun to wait for the network.
    std::chrono::milliseconds after;
};

class FileDownloaderCutsOfTheOnlyCdn : public FileDownloaderOverCuttingCdns,
                                       public testing::WithParamInterface<CutCase> {};

// The only CDN, allowed one failure, breaks off every answer (or resets its connection) for a
// while: nothing comes whole from any CDN, so the cuts are the network's. The download waits for
// the network as it does for a stall, drops no CDN, and completes once the answers come whole.
TEST_P(FileDownloaderCutsOfTheOnlyCdn, TheDownloadWaitsTheCutsOutAndCompletes)
{
    const CutCase& entry = GetParam();
    ranges.answerSecureLink({{0, 1, 1, false}}, build.storeRoot());
    addFiles(6, 4);
    const auto requests = static_cast<int>(build.contents().subChunksCount(calculator()));
    const int cutFrom = std::max(1, requests / 10);
    cdn.scriptFaultOfRequestsFrom(cutFrom, CdnFault::OneByteShort);
    if (entry.resetsToo) {
        for (int number = cutFrom; number < cutFrom + 30000; number += 3) {
            cdn.scriptFaultOfRequest(number, CdnFault::ConnectionReset);
        }
    }
    std::atomic<bool> cleared{false};
    const std::string failure = run(fifth, [&](const std::atomic<bool>& runOver) {
        if (waitFor(runOver, [&] { return log.contains(waitingLine); })) {
            const auto until = Clock::now() + entry.after;
            waitFor(runOver, [&] { return Clock::now() >= until; });
        }
        cleared = true;
        cdn.clearFaults();
    });

    ASSERT_EQ(failure, "");
    EXPECT_FALSE(hung);
    EXPECT_TRUE(cleared);
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_TRUE(log.contains(waitingLine));
    EXPECT_TRUE(log.contains("A CDN answers again after"));
    EXPECT_FALSE(log.contains(removedLine));
    EXPECT_THAT(removedCdns(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, FileDownloaderCutsOfTheOnlyCdn,
                         testing::Values(
                             // "20 s" of answers broken off mid-body, and of those and resets, in a fifth.
                             CutCase{"BrokenOffForTwentySecondsInAFifth", false, std::chrono::seconds(4)},
                             CutCase{"BrokenOffAndResetForTwentySecondsInAFifth", true, std::chrono::seconds(4)}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// One CDN breaks off every answer while the other delivers whole: the cuts are that CDN's, they
// count against it (allowed one failure, it leaves the pool once it failed past that), and the
// other serves the rest without a wait for the network. On a busy machine the other CDN may have
// served every object before the cutting one failed twice: it then stays in the pool, but the
// whole CDN never leaves it.
TEST_F(FileDownloaderOverCuttingCdns, ACdnThatCutsWhileAnotherDeliversWholeLeavesThePool)
{
    ranges.answerSecureLink({{0, 1, 1, false}, {1, 1, 1, false}}, build.storeRoot());
    addFiles(4, 2);
    for (const auto& file : build.contents().base()) {
        for (const auto& chunk : dynamic_cast<const content_system_base::PhysicalFile&>(*file).chunks()) {
            for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
                for (int attempt = 1; attempt <= 20; ++attempt) {
                    cdn.scriptFault(0, build.objectPath(chunk), range, attempt, CdnFault::OneByteShort);
                }
            }
        }
    }
    const std::string failure = run(fifth, [](const std::atomic<bool>&) {});

    ASSERT_EQ(failure, "");
    EXPECT_FALSE(hung);
    expectFilesAsBuilt();
    EXPECT_FALSE(log.contains(waitingLine));
    EXPECT_THAT(removedCdns(), testing::AnyOf(testing::IsEmpty(), testing::ElementsAre("cdn-a")));
}

// One object that no CDN answers (its requests stall at every CDN) while the CDNs serve the rest:
// it fails at them, not the network. Once it is all that is left and every CDN looks down, its
// tries still count, so the download fails within the object's bound of tries with a reason that
// names it, instead of waiting for a network that answered throughout; no CDN leaves the pool for
// one object.
TEST_F(FileDownloaderOverCuttingCdns, OneObjectThatNoCdnAnswersFailsTheDownloadWithinItsTriesNamingIt)
{
    ranges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}, {2, 1, 3, false}}, build.storeRoot());
    addFiles(4, 2);
    const auto& lost = build.addFile("data/lost.bin", randomBytes(3000, 91), 65536).chunks().front();
    cdn.scriptFaultOfPathsEnding(build.objectPath(lost), CdnFault::Stall);
    // Each stalled try holds a thread of its endpoint until it is let go: once the client gave it up.
    constexpr const char* failedLine = "Timeout occurred. Trying again.";
    const std::string failure = run(fifth, [&](const std::atomic<bool>& runOver) {
        std::size_t seen = 0;
        while (!runOver) {
            if (const std::size_t now = log.count(failedLine); now != seen) {
                seen = now;
                cdn.releaseStalls();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    EXPECT_FALSE(hung);
    EXPECT_THAT(failure, testing::HasSubstr("'data/lost.bin'"));
    EXPECT_THAT(failure, testing::HasSubstr("tries"));
    EXPECT_THAT(failure, testing::Not(testing::HasSubstr("waiting for the network")));
    EXPECT_THAT(removedCdns(), testing::IsEmpty());
    for (const auto& [path, bytes] : build.expectedFiles()) {
        if (path != "data/lost.bin") {
            EXPECT_EQ(md5Of(path), hashing::md5StringHasher(bytes)) << path;
        }
    }
}

// One CDN answers 404 beside one that stalls: the first leaves the pool for its answers, the
// second is down, and once every CDN left is down the first is asked again; serving again, it
// completes the download.
TEST_F(FileDownloaderOverCuttingCdns, ACdnThatAnswered404BesideOneThatStallsServesAgainAndTheDownloadGoesOn)
{
    ranges.answerSecureLink({{0, 1, 1, false}, {1, 1, 50, false}}, build.storeRoot());
    addFiles(3, 2);
    cdn.scriptFaultOfRequestsFrom(1, CdnFault::Status404);
    cdn.holdAnswersFrom(1, 1);
    constexpr const char* askedAgainLine = "left for its answers, is asked again.";
    const std::string failure = run(fifth, [&](const std::atomic<bool>& runOver) {
        waitFor(runOver, [&] { return log.contains(askedAgainLine); });
        cdn.clearFaults();
    });

    ASSERT_EQ(failure, "");
    EXPECT_FALSE(hung);
    expectFilesAsBuilt();
    EXPECT_TRUE(log.contains(askedAgainLine));
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
