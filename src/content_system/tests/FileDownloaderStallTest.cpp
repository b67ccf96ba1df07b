#include "content_system/tests/FileDownloaderTestSupport.h"

#include "fundamentals/Constants.h"
#include "fundamentals/ScopeExecutor.h"
#include "service_library/LogCapture.h"
#include "test_support/LocalCdn.h"
#include "test_support/MachineSlowness.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::content_system::testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using tolvan::test_support::CdnFault;

// A stall of every CDN in the middle of a download, as a network that goes away for a while.
struct StallCase {
    const char* name;
    // Where the stall begins: the share of the build's sub-chunk requests answered before it.
    double at;
    // How long the CDNs hold every answer, from the first request they hold; the hold lasts at
    // least until the download has said that it waits.
    std::chrono::milliseconds stall;
    // The receive time-out (whole seconds); none: the client's default.
    std::optional<int> receiveTimeout;
    // The wait's back-off; none: the client's default.
    std::optional<internals::downloader::NetworkWait::Policy> policy;
};

// Three CDNs that may fail three times each, as the CDN data of a build says, a build of `files`
// files of `chunks` chunks of many sub-chunks fetched over sixteen connections, and a receive
// time-out of `receiveTimeout` seconds (none: the client's default). The CDNs can hold their
// answers (real sockets, the connections still accepted) and then answer again.
class FileDownloaderOverHeldCdns : public FileDownloaderRunFixture {
protected:
    FileDownloaderOverHeldCdns(std::optional<int> receiveTimeout, std::uint32_t files, std::uint32_t chunks)
    {
        if (receiveTimeout) {
            std::filesystem::create_directories(
                std::filesystem::path(fundamentals::constants::globalConfigurationFilePath).parent_path());
            std::ofstream(fundamentals::constants::globalConfigurationFilePath)
                << R"({"downloadRecieveTimeout": )" << *receiveTimeout << "}";
        }
        ranges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}, {2, 1, 3, false}}, build.storeRoot());
        for (std::uint32_t index = 0; index < files; ++index) {
            build.addFile("data/world" + std::to_string(index) + ".pak", gameLikeBytes(chunks * 65536, 81 + index),
                          65536);
        }
    }
    ~FileDownloaderOverHeldCdns() override
    {
        cdn.resumeAnswers();
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);
    }

    service_library::LogCapture log;
    CdnTestSender wideSender{cdn, 16};
};

class FileDownloaderStall : public FileDownloaderOverHeldCdns, public testing::WithParamInterface<StallCase> {
protected:
    FileDownloaderStall() : FileDownloaderOverHeldCdns(GetParam().receiveTimeout, 6, 4) {}
};

TEST_P(FileDownloaderStall, TheDownloadWaitsForTheNetworkAndCompletesWithNoCdnDropped)
{
    const StallCase& entry = GetParam();
    const auto requests = static_cast<int>(build.contents().subChunksCount(calculator()));
    const int holdFrom = std::max(1, static_cast<int>(requests * entry.at));
    cdn.holdAnswersFrom(holdFrom);

    std::atomic<bool> runOver{false};
    std::atomic<bool> resumed{false};
    std::atomic<int> requestsWhileHeld{0};
    std::thread network([&] {
        // A bound only against a hung run.
        const auto giveUp = Clock::now() + std::chrono::minutes(3);
        // The stall begins with the first answer held.
        std::optional<Clock::time_point> heldAt;
        const auto stallOver = [&] {
            if (!heldAt && cdn.heldAnswers() > 0) {
                heldAt = Clock::now();
            }
            return heldAt && Clock::now() >= *heldAt + entry.stall;
        };
        while (!runOver && Clock::now() < giveUp && !(log.contains(waitingLine) && stallOver())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        resumed = true;
        int total = 0;
        for (const auto& [key, count] : cdn.servedCounts()) {
            total += count;
        }
        requestsWhileHeld = total - holdFrom + 1;
        cdn.resumeAnswers();
    });

    internals::FileDownloader downloader(fundamentals::ProductId(productId), 77, downloadFolder(), wideSender, abort,
                                         pause, std::string(), nullptr, 0.55F, calculator());
    if (entry.policy) {
        downloader.setNetworkWaitPolicy(*entry.policy);
    }
    std::vector<ProgressUpdate> updates;
    QObject::connect(&downloader, &internals::FileDownloader::progressEvent,
                     [&updates](const ProgressUpdate& update) { updates.push_back(update); });
    std::string failure;
    try {
        downloader.retrieve(build.contents(), metrics);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    runOver = true;
    network.join();

    RecordProperty("requestsWhileHeld", requestsWhileHeld.load());
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(resumed);
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_THAT(filesEndingWith(".download"), testing::IsEmpty());
    EXPECT_EQ(downloader.hashMismatchCount(), 0U);
    // It said that it waited, for as long as no CDN answered, and went on once one did.
    EXPECT_TRUE(log.contains(waitingLine));
    EXPECT_TRUE(log.contains("A CDN answers again after"));
    EXPECT_GE(downloader.longestNetworkWait(), std::chrono::seconds(entry.receiveTimeout.value_or(5)) / 2);
    // The progress said so too, with the time without an answer growing as the stall went on.
    std::uint32_t longestSaid = 0;
    bool saidIt = false;
    for (const ProgressUpdate& update : updates) {
        if (update.waitingForNetwork) {
            saidIt = true;
            longestSaid = std::max(longestSaid, update.secondsWithoutAnswer);
        }
    }
    EXPECT_TRUE(saidIt);
    EXPECT_GE(std::chrono::seconds(longestSaid + 2), entry.stall);
    ASSERT_FALSE(updates.empty());
    EXPECT_FALSE(updates.back().waitingForNetwork);
    // The stall was the network's: no CDN left the pool for it.
    EXPECT_FALSE(log.contains(removedLine));
    for (const auto& report : reports->reports()) {
        EXPECT_NE(report.type(), "CDN-Removed-From-MultiCDN-Pool");
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, FileDownloaderStall,
                         testing::Values(
                             // The client's own time-outs and back-off: a stall of about 5 s, the receive time-out's.
                             StallCase{"FiveSecondsEarly", 0.1, std::chrono::seconds(5), std::nullopt, std::nullopt},
                             // A fifth of the time-outs: a stall of "5 s" early, midway and late among the requests.
                             StallCase{"FiveSecondsEarlyInAFifth", 0.05, std::chrono::seconds(1), 1, fifth},
                             StallCase{"FiveSecondsMidwayInAFifth", 0.5, std::chrono::seconds(1), 1, fifth},
                             StallCase{"FiveSecondsLateInAFifth", 0.9, std::chrono::seconds(1), 1, fifth},
                             // "30 s" and "120 s" (the long case, 24 s).
                             StallCase{"ThirtySecondsInAFifth", 0.3, std::chrono::seconds(6), 1, fifth},
                             StallCase{"TwoMinutesInAFifth", 0.6, std::chrono::seconds(24), 1, fifth}),
                         [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// How some of the CDNs fail while the others answer.
enum class FailingCdns {
    // The first CDN holds every answer: its requests time out, and go to the others at once.
    FirstStalls,
    // The first CDN's server is gone: its connections are refused, and its requests go to the
    // others at once.
    FirstRefuses,
    // Every CDN's server is gone: the download fails with its reason, as soon as every CDN was
    // asked, without waiting for the network.
    EveryOneRefuses,
};

class FileDownloaderCdnsFail : public FileDownloaderOverHeldCdns, public testing::WithParamInterface<FailingCdns> {
protected:
    FileDownloaderCdnsFail() : FileDownloaderOverHeldCdns(1, 3, 2) {}
};

TEST_P(FileDownloaderCdnsFail, TheOthersServeAtOnceAndOnlyANetworkWithoutCdnsFails)
{
    switch (GetParam()) {
    case FailingCdns::FirstStalls:
        cdn.holdAnswersFrom(1, 0);
        break;
    case FailingCdns::FirstRefuses:
        cdn.endpoint(0).stop();
        break;
    case FailingCdns::EveryOneRefuses:
        for (std::size_t index = 0; index < cdn.endpointCount(); ++index) {
            cdn.endpoint(index).stop();
        }
        break;
    }
    internals::FileDownloader downloader(fundamentals::ProductId(productId), 77, downloadFolder(), wideSender, abort,
                                         pause, std::string(), nullptr, 0.55F, calculator());
    std::string failure;
    // In the machine's own time: what a busy machine holds the download's threads back is not a
    // time-out the download took.
    const auto took = test_support::machineTimeOf([&] {
        try {
            downloader.retrieve(build.contents(), metrics);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    cdn.resumeAnswers();

    // The other CDNs answered all along: the download never waited for the network.
    EXPECT_FALSE(log.contains(waitingLine));
    if (GetParam() == FailingCdns::EveryOneRefuses) {
        EXPECT_THAT(failure, testing::HasSubstr("Server problem after trying to get the URL for the file"));
        // A refusal comes at once: three of them take no time-out.
        EXPECT_LT(took, std::chrono::seconds(5));
        return;
    }
    ASSERT_EQ(failure, "");
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    if (GetParam() == FailingCdns::FirstRefuses) {
        EXPECT_TRUE(log.contains("The CDN refused the connection"));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, FileDownloaderCdnsFail,
                         testing::Values(FailingCdns::FirstStalls, FailingCdns::FirstRefuses,
                                         FailingCdns::EveryOneRefuses),
                         [](const testing::TestParamInfo<FailingCdns>& info) {
                             switch (info.param) {
                             case FailingCdns::FirstStalls:
                                 return std::string("FirstStalls");
                             case FailingCdns::FirstRefuses:
                                 return std::string("FirstRefuses");
                             case FailingCdns::EveryOneRefuses:
                                 return std::string("EveryOneRefuses");
                             }
                             return std::string("Unknown");
                         });

// A move to another network (a Wi-Fi roam, a VPN that reconnects) five times in one download: the
// sixteen requests then in flight get no answer while the requests sent after them are answered.
// Each old request is asked again, and, as each CDN answered since it went out, counts against no
// CDN and marks none down: no CDN leaves the pool, the download never waits for the network, and
// every file comes whole.
TEST(FileDownloaderNetworkChanges, OldConnectionsLostWhileNewerAnswerDropNoCdnAndNeverWait)
{
    constexpr int rounds = 5;
    constexpr int lostPerRound = 16;
    // Logged once for each request that failed without an answer.
    constexpr const char* failedLine = "Timeout occurred. Trying again.";
    test_support::TemporaryDirectory folder;
    test_support::LocalCdn::Options options;
    // Thirty-two connections of the client, and the threads of the lost ones until they are let go.
    options.endpointMaxThreads = 64;
    test_support::LocalCdn localCdn(options);
    // Twice the connections that a round loses: the requests sent after the lost ones go out and
    // are answered while those wait for their time-out.
    CdnTestSender localSender{localCdn, 2 * lostPerRound};
    DownloadTestBuild localBuild{localCdn, fundamentals::ProductId("1207")};
    CdnChunkRanges localRanges{localCdn, "1207"};
    localRanges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}, {2, 1, 3, false}}, localBuild.storeRoot());
    for (std::uint32_t index = 0; index < 24; ++index) {
        localBuild.addFile("data/world" + std::to_string(index) + ".pak", gameLikeBytes(12 * 65536, 81 + index), 65536);
    }
    std::ofstream(folder.path() / "config.json") << R"({"subChunkSize": 4096})";
    std::filesystem::create_directories(folder.path() / "download");
    std::filesystem::create_directories(
        std::filesystem::path(fundamentals::constants::globalConfigurationFilePath).parent_path());
    std::ofstream(fundamentals::constants::globalConfigurationFilePath) << R"({"downloadRecieveTimeout": 1})";
    const auto reports = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    // With the pool's own lines, which tell why a failure was not counted.
    const service_library::LogCapture log(8, {"InstallProductDebug"});

    // A round loses the sixteen requests numbered from some way past the one that begins it (they
    // are not numbered yet, as no more than thirty-two are in flight), and ends once each of them
    // failed; the next begins only after that, with the download flowing again.
    std::mutex roundsMutex;
    int begun = 0;
    bool roundOpen = false;
    int lostFrom = 0;
    int nextRoundAt = 20;
    int lostServed = 0;
    localCdn.observeRequests([&](int servedSoFar, std::size_t, const test_support::RecordedRequest&) {
        std::unique_lock guard(roundsMutex);
        const bool lost = roundOpen && servedSoFar >= lostFrom && servedSoFar < lostFrom + lostPerRound;
        if (lost) {
            ++lostServed;
        }
        if (roundOpen && servedSoFar >= lostFrom + lostPerRound &&
            log.count(failedLine) >= static_cast<std::size_t>(lostServed)) {
            roundOpen = false;
            nextRoundAt = servedSoFar + 40;
            // Every lost request was given up by the client: its server thread is let go.
            localCdn.releaseStalls();
        }
        if (!roundOpen && begun < rounds && servedSoFar >= nextRoundAt) {
            lostFrom = servedSoFar + 2 * lostPerRound + 1;
            for (int lost = lostFrom; lost < lostFrom + lostPerRound; ++lost) {
                localCdn.scriptFaultOfRequest(lost, CdnFault::Stall);
            }
            roundOpen = true;
            ++begun;
        }
        // While a round waits for its time-outs the other answers take a while, as over a network
        // rather than the loopback: the build's requests last for every round however fast the
        // machine.
        const bool slowed = roundOpen && !lost;
        guard.unlock();
        if (slowed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    auto metrics = internals::CdnMetrics::install(fundamentals::stdChronoClock, fundamentals::ProductId("1207"),
                                                  internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    std::string failure;
    std::uint32_t mismatches = 0;
    {
        internals::FileDownloader downloader(fundamentals::ProductId("1207"), 77, (folder.path() / "download").string(),
                                             localSender, abort, pause, std::string(), nullptr, 0.55F,
                                             internals::SubChunkCalculator((folder.path() / "config.json").string()));
        try {
            downloader.retrieve(localBuild.contents(), metrics);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        mismatches = downloader.hashMismatchCount();
    }
    localCdn.observeRequests(nullptr);
    std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);

    ASSERT_EQ(failure, "");
    expectFilesOfBuildIn(localBuild, folder.path() / "download");
    EXPECT_EQ(mismatches, 0U);
    // Five moves, each losing sixteen requests, every one of them asked again.
    EXPECT_EQ(begun, rounds);
    EXPECT_EQ(lostServed, rounds * lostPerRound);
    EXPECT_GE(log.count(failedLine), static_cast<std::size_t>(rounds * lostPerRound));
    EXPECT_TRUE(log.contains("that was sent before its latest answer"));
    // The CDNs answered all along: none was counted out, and the network was never waited for.
    EXPECT_EQ(log.count(removedLine), 0U);
    EXPECT_EQ(log.count("no CDN answered for 0 s"), 0U);
    EXPECT_EQ(log.count(waitingLine), 0U);
    for (const auto& report : reports->reports()) {
        EXPECT_NE(report.type(), "CDN-Removed-From-MultiCDN-Pool");
    }
}

// CDNs whose TLS handshake fails (a certificate the client does not trust) are left as CDNs that
// refuse the connection are: the others serve at once, and with none left the download fails with
// its reason. The case reads the state of the run, never its luck or its pace. The build is eleven
// sub-chunk requests (its chunks compress to a few sub-chunks each), so a draw between two equal
// CDNs left the untrusted one unasked once in about two thousand runs: the trusted CDN is only a
// fallback here, and every sub-chunk is asked of the untrusted one first. Each failure of an
// untrusted CDN must be told as a refused handshake and none as another kind, and "at once" means
// that the download waited for nothing: no request waited out its receive time-out (set far beyond
// the handshake of a starved machine, which came as a time-out at the default of 5 s and sent the
// row of every CDN waiting for the network) and the network was not waited for. A bound of wall
// time there failed on a busy machine, the row taking from 10 to 210 s.
TEST(FileDownloaderTlsFailures, ACdnWhoseHandshakeFailsIsLeftForTheNextAndWithNoneLeftTheDownloadFails)
{
    constexpr const char* refusedLine = "The CDN refused the connection (or its TLS handshake failed)";
    // What the downloader logs of a sub-chunk request that failed as any other kind, with its URL.
    constexpr const char* otherKindLine = "Trying again";
    // What the transport logs of a request that failed, with its URL, and of a failed handshake.
    constexpr const char* transportErrorLine = "had an error, Qt error code";
    constexpr const char* handshakeErrorLine = "had an error, Qt error code 6 ";
    constexpr std::uint32_t maxFails = 3;
    const fundamentals::ScopeExecutor receiveTimeout = scopedReceiveTimeout(120);
    for (const bool everyOne : {false, true}) {
        SCOPED_TRACE(everyOne ? "every CDN" : "the first CDN");
        const bool failedBefore = testing::Test::HasFailure();
        test_support::LocalCdn::Options options;
        options.endpoints.resize(2);
        options.endpoints[0].foreignCertificate = true;
        options.endpoints[1].foreignCertificate = everyOne;
        test_support::TemporaryDirectory folder;
        test_support::LocalCdn localCdn(options);
        CdnTestSender localSender{localCdn, 8};
        DownloadTestBuild localBuild{localCdn, fundamentals::ProductId("1207")};
        CdnChunkRanges localRanges{localCdn, "1207"};
        // With one untrusted CDN, the trusted one is only the fallback: every sub-chunk is asked of
        // the untrusted CDN first, until it has left the pool.
        localRanges.answerSecureLink({{0, 1, maxFails, false}, {1, 1, maxFails, !everyOne}}, localBuild.storeRoot());
        for (std::uint32_t index = 0; index < 3; ++index) {
            localBuild.addFile("data/part" + std::to_string(index) + ".pak", gameLikeBytes(65536, 101 + index), 65536);
        }
        std::ofstream(folder.path() / "config.json") << R"({"subChunkSize": 4096})";
        std::filesystem::create_directories(folder.path() / "download");
        fundamentals::AbortSignal abort;
        fundamentals::PauseSignal pause;
        auto metrics = internals::CdnMetrics::install(fundamentals::stdChronoClock, fundamentals::ProductId("1207"),
                                                      internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
        const service_library::LogCapture log;
        std::string failure;
        {
            internals::FileDownloader downloader(
                fundamentals::ProductId("1207"), 77, (folder.path() / "download").string(), localSender, abort, pause,
                std::string(), nullptr, 0.55F, internals::SubChunkCalculator((folder.path() / "config.json").string()));
            try {
                downloader.retrieve(localBuild.contents(), metrics);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        // The untrusted CDN was asked, and no handshake with it went through: it served nothing.
        EXPECT_GE(localCdn.endpoint(0).connectionsAccepted(), 1U);
        EXPECT_TRUE(localCdn.endpoint(0).requests().empty());
        EXPECT_EQ(localCdn.endpoint(0).refusedPeers(), 0U);
        EXPECT_TRUE(log.contains(refusedLine));
        EXPECT_FALSE(log.contains(waitingLine));
        // No request to an untrusted CDN failed as another kind; while the download ran (an
        // untrusted CDN left over is aborted at the end of the row of every CDN) the transport told
        // each of their ends as a failed handshake, not as a reset, an abort or a time-out.
        std::vector<std::string> untrusted{localCdn.endpoint(0).host()};
        if (everyOne) {
            untrusted.push_back(localCdn.endpoint(1).host());
        }
        for (const std::string& line : log.lines()) {
            for (const std::string& host : untrusted) {
                if (line.find(host) == std::string::npos) {
                    continue;
                }
                EXPECT_EQ(line.find(otherKindLine), std::string::npos) << line;
                if (!everyOne && line.find(transportErrorLine) != std::string::npos) {
                    EXPECT_NE(line.find(handshakeErrorLine), std::string::npos) << line;
                }
            }
        }
        if (everyOne) {
            EXPECT_THAT(failure, testing::HasSubstr("Server problem after trying to get the URL for the file"));
        } else {
            EXPECT_EQ(failure, "");
            // It left the pool after its failures, each one told as a refused handshake.
            EXPECT_GT(log.count(refusedLine), static_cast<std::size_t>(maxFails));
            EXPECT_TRUE(log.contains(removedLine));
            expectFilesOfBuildIn(localBuild, folder.path() / "download");
        }
        // The run's own account, for the failure to be read.
        if (testing::Test::HasFailure() && !failedBefore) {
            for (const std::string& line : log.lines()) {
                std::cerr << line << "\n";
            }
        }
    }
}

// Every CDN closes each connection as soon as it is opened, as a network (or a middlebox) that
// resets them: the download waits for the network, asking once per back-off instead of again at
// once for ever; it goes on when the CDNs answer again, or fails with its reason at the wait's
// limit, and no CDN leaves the pool for it.
class FileDownloaderOverResettingCdns : public FileDownloaderOverHeldCdns, public testing::WithParamInterface<bool> {
protected:
    FileDownloaderOverResettingCdns() : FileDownloaderOverHeldCdns(1, 3, 2) {}
};

TEST_P(FileDownloaderOverResettingCdns, TheDownloadWaitsForTheNetworkInsteadOfAskingAgainAtOnce)
{
    const bool resetsEnd = GetParam();
    cdn.scriptFaultOfRequestsFrom(3, CdnFault::ConnectionReset);
    // Logged once for each request that failed so.
    constexpr const char* failedLine = "Timeout occurred. Trying again.";
    std::atomic<bool> runOver{false};
    std::atomic<int> failedInTwoSeconds{-1};
    std::thread network([&] {
        // A bound only against a run that never waits: it is let complete, and fails below.
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (!runOver && Clock::now() < giveUp && !log.contains(waitingLine)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!log.contains(waitingLine)) {
            cdn.clearFaults();
            return;
        }
        // The requests under way when the wait began fail first; then two seconds of the wait.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::size_t before = log.count(failedLine);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        failedInTwoSeconds = static_cast<int>(log.count(failedLine) - before);
        if (resetsEnd) {
            cdn.clearFaults();
        }
    });
    internals::FileDownloader downloader(fundamentals::ProductId(productId), 77, downloadFolder(), wideSender, abort,
                                         pause, std::string(), nullptr, 0.55F, calculator());
    // A back-off of 200 ms doubling to 1 s, and a limit that the resets that last reach soon.
    downloader.setNetworkWaitPolicy({std::chrono::milliseconds(200), std::chrono::seconds(1),
                                     resetsEnd ? std::chrono::minutes(6) : std::chrono::seconds(6)});
    std::string failure;
    try {
        downloader.retrieve(build.contents(), metrics);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    runOver = true;
    network.join();

    ASSERT_TRUE(log.contains(waitingLine)) << failure;
    // While it waits, one request per back-off (two or three in two seconds), not dozens a second.
    EXPECT_GE(failedInTwoSeconds, 0);
    EXPECT_LE(failedInTwoSeconds, 8);
    EXPECT_FALSE(log.contains(removedLine));
    if (!resetsEnd) {
        EXPECT_THAT(failure, testing::HasSubstr("the download gave up waiting for the network"));
        // The CDNs were reached: the reason names the reset connections.
        EXPECT_THAT(failure, testing::HasSubstr("connections reset or lost"));
        return;
    }
    ASSERT_EQ(failure, "");
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_TRUE(log.contains("A CDN answers again after"));
}

INSTANTIATE_TEST_SUITE_P(Resets, FileDownloaderOverResettingCdns, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "UntilTheyAnswerAgain" : "UntilTheWaitRunsOut");
                         });

// The wait's own clock: a request at once outside a wait, during one a request per back-off, which
// doubles up to its bound; the first answer ends it, and so does the limit without one.
TEST(NetworkWait, OneRequestPerBackOffUpToItsBoundUntilAnAnswerOrTheLimit)
{
    using std::chrono::milliseconds;
    using NetworkWait = internals::downloader::NetworkWait;
    NetworkWait wait({milliseconds(100), milliseconds(350), milliseconds(2000)});
    const auto start = NetworkWait::Clock::time_point() + std::chrono::hours(1);
    wait.start(start);
    EXPECT_FALSE(wait.waiting());
    EXPECT_TRUE(wait.maySend(start));
    EXPECT_EQ(wait.untilNextSend(start), milliseconds(0));
    EXPECT_FALSE(wait.answered(start + milliseconds(10)).hasValue()) << "no wait to end";

    auto now = start + milliseconds(510);
    EXPECT_EQ(wait.withoutAnswer(now), milliseconds(500));
    ASSERT_TRUE(wait.enter(now));
    EXPECT_FALSE(wait.enter(now)) << "one wait at a time";
    // The gaps between the requests: 100, 200, then the bound of 350.
    for (const int gap : {100, 200, 350, 350}) {
        EXPECT_FALSE(wait.maySend(now));
        EXPECT_EQ(wait.untilNextSend(now), milliseconds(gap));
        now += milliseconds(gap);
        EXPECT_TRUE(wait.maySend(now));
        wait.sent(now);
    }
    EXPECT_FALSE(wait.exhausted(now));
    // No request went out between the answer and the wait's first: the time without an answer
    // counts from that request, as the download asked nothing before.
    const auto firstAsked = start + milliseconds(610);
    const auto answeredAt = now + milliseconds(20);
    const auto waited = wait.answered(answeredAt);
    ASSERT_TRUE(waited.hasValue());
    EXPECT_EQ(*waited, answeredAt - firstAsked);
    EXPECT_FALSE(wait.waiting());
    EXPECT_TRUE(wait.maySend(answeredAt));

    // A second wait starts its back-off anew, and runs out at the limit without an answer; a pause
    // of the download does not count.
    wait.sent(answeredAt);
    ASSERT_TRUE(wait.enter(answeredAt + milliseconds(1000)));
    EXPECT_EQ(wait.untilNextSend(answeredAt + milliseconds(1000)), milliseconds(100));
    EXPECT_FALSE(wait.exhausted(answeredAt + milliseconds(1999)));
    EXPECT_TRUE(wait.exhausted(answeredAt + milliseconds(2000)));
    wait.paused(milliseconds(5000));
    EXPECT_FALSE(wait.exhausted(answeredAt + milliseconds(6999)));
    EXPECT_EQ(wait.untilNextSend(answeredAt + milliseconds(6000)), milliseconds(100));
    EXPECT_TRUE(wait.exhausted(answeredAt + milliseconds(7000)));
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
