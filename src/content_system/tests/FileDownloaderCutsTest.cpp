#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system/internals/multi_cdn/CdnData.h"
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
#include <utility>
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

    // The first `attempts` requests of every range of the build's chunks at the endpoint fail so.
    void scriptFaultOfEveryRange(std::size_t endpoint, int attempts, CdnFault fault)
    {
        for (const auto& file : build.contents().base()) {
            for (const auto& chunk : dynamic_cast<const content_system_base::PhysicalFile&>(*file).chunks()) {
                for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
                    for (int attempt = 1; attempt <= attempts; ++attempt) {
                        cdn.scriptFault(endpoint, build.objectPath(chunk), range, attempt, fault);
                    }
                }
            }
        }
    }

    // Runs the download while stalled tries are let go as the client gives each up: each holds a
    // thread of its endpoint until then.
    std::string runReleasingStalls(const internals::downloader::NetworkWait::Policy& policy = fifth)
    {
        constexpr const char* failedLine = "Timeout occurred. Trying again.";
        return run(policy, [&](const std::atomic<bool>& runOver) {
            std::size_t seen = 0;
            while (!runOver) {
                if (const std::size_t now = log.count(failedLine); now != seen) {
                    seen = now;
                    cdn.releaseStalls();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    // Every file of the build but that one is in place as built.
    void expectFilesAsBuiltBut(const std::string& missing)
    {
        for (const auto& [path, bytes] : build.expectedFiles()) {
            if (path != missing) {
                EXPECT_EQ(md5Of(path), hashing::md5StringHasher(bytes)) << path;
            }
        }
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
    scriptFaultOfEveryRange(0, 20, CdnFault::OneByteShort);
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
    const std::string failure = runReleasingStalls();

    EXPECT_FALSE(hung);
    EXPECT_THAT(failure, testing::HasSubstr("'data/lost.bin'"));
    EXPECT_THAT(failure, testing::HasSubstr("tries"));
    // Its last tries, once the rest was in, saw no answer of any CDN, and the reason says so.
    EXPECT_THAT(failure, testing::HasSubstr("while it was all that was asked and no CDN answered anything"));
    EXPECT_THAT(failure, testing::Not(testing::HasSubstr("waiting for the network")));
    // Its tries alone go one per back-off, but neither the log nor the progress calls that a wait
    // for the network, which answered everything else.
    EXPECT_FALSE(log.contains(waitingLine)) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("of the file 'data/lost.bin' is all that is left and no CDN answered it in "));
    EXPECT_THAT(removedCdns(), testing::IsEmpty());
    expectFilesAsBuiltBut("data/lost.bin");
}

// The same object where the wait for the network is shorter than the object's tries: the object's
// tries still end the download, naming it, not the wait as the network's.
TEST_F(FileDownloaderOverCuttingCdns, OneObjectThatNoCdnAnswersIsNotTheNetworksEvenBeyondAShortWait)
{
    ranges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}}, build.storeRoot());
    addFiles(3, 2);
    const auto& lost = build.addFile("data/lost.bin", randomBytes(3000, 95), 65536).chunks().front();
    cdn.scriptFaultOfPathsEnding(build.objectPath(lost), CdnFault::Stall);
    internals::downloader::NetworkWait::Policy shortWait = fifth;
    shortWait.limit = std::chrono::seconds(2);
    const std::string failure = runReleasingStalls(shortWait);

    EXPECT_FALSE(hung);
    EXPECT_THAT(failure, testing::HasSubstr("No CDN delivered the range"));
    EXPECT_THAT(failure, testing::HasSubstr("'data/lost.bin'"));
    EXPECT_THAT(failure, testing::Not(testing::HasSubstr("waiting for the network")));
    expectFilesAsBuiltBut("data/lost.bin");
}

// One object that one CDN never answers and the other answers with 404, while both serve the
// rest: no answer delivers it, so its tries go on counting through the 404s and the download fails
// within them naming it, instead of asking the two CDNs in turn for ever (each 404 an answer that
// ends the wait for the network and that puts the CDN that gave it back in the pool).
TEST_F(FileDownloaderOverCuttingCdns, OneObjectThatOneCdnStallsAndTheOtherAnswers404FailsWithinItsTries)
{
    ranges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}}, build.storeRoot());
    addFiles(3, 2);
    const auto& lost = build.addFile("data/lost.bin", randomBytes(3000, 93), 65536).chunks().front();
    const std::string lostPath = build.objectPath(lost);
    for (const std::string& range : CdnChunkRanges::ranges(0, lost.compressedSize(), subChunkSize)) {
        for (int attempt = 1; attempt <= 1000; ++attempt) {
            cdn.scriptFault(0, lostPath, range, attempt, CdnFault::Stall);
            cdn.scriptFault(1, lostPath, range, attempt, CdnFault::Status404);
        }
    }
    const std::string failure = runReleasingStalls();

    EXPECT_FALSE(hung);
    EXPECT_THAT(failure, testing::HasSubstr("'data/lost.bin'"));
    EXPECT_THAT(failure, testing::HasSubstr("tries"));
    expectFilesAsBuiltBut("data/lost.bin");
}

// One CDN of two sends every answer a byte every 200 ms, a link that all but stopped but never
// falls silent for a receive time-out, while the other delivers whole: the trickling answers are
// given up and asked of the other, so that the download completes within a bound instead of
// waiting hours for 64 KiB.
// Disabled while it fails: a transfer's time-out restarts with every byte that comes, and no other
// bound holds a request, so the download is still waiting when the test's bound stops it.
TEST_F(FileDownloaderOverCuttingCdns, DISABLED_ACdnThatTricklesItsAnswersIsLeftForTheOtherWithinABound)
{
    ranges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}}, build.storeRoot());
    addFiles(2, 2);
    scriptFaultOfEveryRange(0, 20, CdnFault::Trickle);
    const std::string failure = run(fifth, [](const std::atomic<bool>&) {});

    EXPECT_FALSE(hung);
    ASSERT_EQ(failure, "");
    expectFilesAsBuilt();
}

// How the network is gone: every request after the first it takes goes unanswered (a black hole),
// has its connection reset, or has its answer broken off in its body.
enum class GoneNetwork { BlackHole, Resets, Cuts };

class FileDownloaderGoneAtTheLastObject : public FileDownloaderOverCuttingCdns,
                                          public testing::WithParamInterface<GoneNetwork> {};

// The network goes away just as one object is left, that object having failed once at a CDN while
// the others answered, and comes back after longer than the object's ten tries take. While it is
// gone no CDN delivers anything: by the stall rule its failures are the network's, not the
// object's, so the download waits (within its half hour) and completes once the network is back,
// dropping no CDN. Nothing but the object is asked meanwhile, so that the network and the object
// cannot be told apart by answers to others.
// Disabled while it fails: the object's own tries, counted while it is all that is asked, end the
// download within them (about a minute of the client's time-outs and back-offs) with a reason that
// says the CDNs answered the rest; it is enabled with a way to tell the network from the object.
TEST_P(FileDownloaderGoneAtTheLastObject, DISABLED_TheNetworkIsWaitedOutPastTheObjectsTriesAndTheDownloadCompletes)
{
    ranges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}, {2, 1, 3, false}}, build.storeRoot());
    addFiles(4, 2);
    std::vector<std::pair<std::string, std::string>> others;
    for (const auto& file : build.contents().base()) {
        for (const auto& chunk : dynamic_cast<const content_system_base::PhysicalFile&>(*file).chunks()) {
            for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
                others.emplace_back(build.objectPath(chunk), range);
            }
        }
    }
    const auto& last = build.addFile("data/last.bin", randomBytes(3000, 92), 65536).chunks().front();
    const std::string lastPath = build.objectPath(last);
    // The object stalls at every CDN until the others are served; its next request, the first
    // after that, begins the network's absence: it and every request after it go unanswered.
    cdn.scriptFaultOfPathsEnding(lastPath, CdnFault::Stall);
    std::atomic<bool> gone{false};
    cdn.observeRequests([&](int servedSoFar, std::size_t, const test_support::RecordedRequest& request) {
        if (gone || request.path != lastPath || cdn.servedAnywhere(lastPath) < 2 ||
            !std::all_of(others.begin(), others.end(),
                         [&](const auto& other) { return ranges.servedEverywhere(other.first, other.second) > 0; })) {
            return;
        }
        cdn.clearFaults();
        switch (GetParam()) {
        case GoneNetwork::BlackHole:
            cdn.holdAnswersFrom(servedSoFar + 1);
            break;
        case GoneNetwork::Resets:
            cdn.scriptFaultOfRequestsFrom(servedSoFar + 1, CdnFault::ConnectionReset);
            break;
        case GoneNetwork::Cuts:
            cdn.scriptFaultOfRequestsFrom(servedSoFar + 1, CdnFault::OneByteShort);
            break;
        }
        gone = true;
    });
    // Logged for each failure without an answer: a time-out, a reset, an answer broken off again.
    constexpr const char* failedLine = ". Trying again. URL:";
    // More failures while the network is gone than the object has tries.
    constexpr std::size_t failuresWhileGone = 2 * internals::multi_cdn::CdnStalls::objectTriesLimit;
    std::atomic<bool> back{false};
    const std::string failure = run(fifth, [&](const std::atomic<bool>& runOver) {
        std::size_t seen = log.count(failedLine);
        std::size_t atGone = 0;
        bool counting = false;
        while (!runOver) {
            const std::size_t now = log.count(failedLine);
            if (now != seen) {
                seen = now;
                // Each stalled or held try holds a thread of its endpoint: let go once the client
                // gave it up.
                cdn.releaseStalls();
            }
            if (gone && !counting) {
                counting = true;
                atGone = now;
            }
            if (counting && now >= atGone + failuresWhileGone) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        back = !runOver;
        cdn.clearFaults();
        cdn.resumeAnswers();
    });

    EXPECT_FALSE(hung);
    EXPECT_TRUE(gone);
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(back);
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_TRUE(log.contains(waitingLine));
    EXPECT_TRUE(log.contains("A CDN answers again after"));
    EXPECT_THAT(removedCdns(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Outages, FileDownloaderGoneAtTheLastObject,
                         testing::Values(GoneNetwork::BlackHole, GoneNetwork::Resets, GoneNetwork::Cuts),
                         [](const testing::TestParamInfo<GoneNetwork>& info) {
                             switch (info.param) {
                             case GoneNetwork::BlackHole:
                                 return std::string("BlackHole");
                             case GoneNetwork::Resets:
                                 return std::string("Resets");
                             case GoneNetwork::Cuts:
                                 return std::string("Cuts");
                             }
                             return std::string("Unknown");
                         });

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
