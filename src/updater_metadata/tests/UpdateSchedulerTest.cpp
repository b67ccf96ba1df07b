#include "updater_metadata/UpdateScheduler.h"

#include "update_management/internals/UpdaterCommandLine.h"
#include "updater_metadata/UpdaterParameters.h"

#include "fundamentals/Optional.h"
#include "http/PlatformSetup.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "scheduling/SleepController.h"
#include "security/RsaKeys.h"
#include "security/Signing.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::updater_metadata {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A test installation: the updater "TolvanUpdater" in the folder and the prefetched one under
// "prefetch/desktop-tolvan-updater/", both scripts that note their run and exit with a given code.
class SchedulerTestParameters : public UpdaterParameters {
public:
    SchedulerTestParameters(std::string folder, const security::RsaPublicKey& key,
                            fundamentals::Optional<std::chrono::seconds> checkInterval)
        : UpdaterParameters("desktop-tolvan-updater", "TolvanUpdater.app"), m_folder(std::move(folder)), m_key(key),
          m_checkInterval(checkInterval)
    {
    }

    std::chrono::seconds selfUpdateCheckInterval() const override
    {
        return m_checkInterval.hasValue() ? *m_checkInterval : UpdaterParameters::selfUpdateCheckInterval();
    }
    void fillCommonValues(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
                          const UpdateStrategy& strategy) const override
    {
        update_management::internals::fillUpdaterParameters(options, startInfo, strategy,
                                                            m_folder + "/TolvanUpdater.app");
    }
    std::string prefetchDirectoryPath() const override { return m_folder + "/prefetch/"; }
    const security::RsaPublicKey& prefetchedUpdaterKey() const override { return m_key; }

private:
    std::string m_folder;
    const security::RsaPublicKey& m_key;
    fundamentals::Optional<std::chrono::seconds> m_checkInterval;
};

// The scheduler's signals in the order they came, and a wait for one of them.
class SchedulerSignalRecorder {
public:
    void connectTo(UpdateScheduler& scheduler)
    {
        const auto record = [this](const char* name) {
            return [this, name] {
                {
                    const std::lock_guard lock(m_mutex);
                    m_names.emplace_back(name);
                }
                m_changed.notify_all();
            };
        };
        QObject::connect(&scheduler, &UpdateScheduler::aboutToCheck, record("aboutToCheck"));
        QObject::connect(&scheduler, &UpdateScheduler::updateCheckStarted, record("updateCheckStarted"));
        QObject::connect(&scheduler, &UpdateScheduler::updateChecked, record("updateChecked"));
        QObject::connect(&scheduler, &UpdateScheduler::updateAvailable, record("updateAvailable"));
        QObject::connect(&scheduler, &UpdateScheduler::noUpdateAvailable, record("noUpdateAvailable"));
        QObject::connect(&scheduler, &UpdateScheduler::updateCheckFailed, record("updateCheckFailed"));
    }

    Strings names() const
    {
        const std::lock_guard lock(m_mutex);
        return m_names;
    }

    // Waits until `count` signals came; false after a generous time-out.
    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [this, count] { return m_names.size() >= count; });
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_names.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Strings m_names;
};

class UpdateSchedulerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!http::checkIfNetworkInterfaceAvailable()) {
            GTEST_SKIP() << "the scheduler runs the updater only where a network interface is up";
        }
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
    }

    void TearDown() override { problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr); }

    void writeSchedulerScript(const std::filesystem::path& file, const std::string& name, int exitCode)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "#!/bin/sh\necho \"" << name << " $*\" >> \""
                                              << (m_folder / "runs.log").string() << "\"\nexit " << exitCode << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::filesystem::path prefetchedUpdater() const
    {
        return m_folder / "prefetch" / "desktop-tolvan-updater" / "TolvanUpdater";
    }

    // The two updaters; the prefetched one signed with the test key.
    void installSchedulerUpdaters(int prefetchExit, int normalExit)
    {
        writeSchedulerScript(m_folder / "TolvanUpdater", "installed", prefetchExit);
        writeSchedulerScript(prefetchedUpdater(), "prefetched", normalExit);
        signPrefetchedUpdater(m_keys.first);
    }

    void signPrefetchedUpdater(const security::RsaPrivateKey& key)
    {
        std::ifstream program(prefetchedUpdater(), std::ios::binary);
        std::ostringstream bytes;
        bytes << program.rdbuf();
        std::ofstream(prefetchedUpdater().string() + ".sig", std::ios::binary)
            << security::sign(bytes.str(), key).encoded();
    }

    std::unique_ptr<UpdateScheduler>
    makeScheduler(UpdateScheduler::TimePoint lastRun = UpdateScheduler::TimePoint{}, bool enabled = true,
                  fundamentals::Optional<std::chrono::seconds> checkInterval = fundamentals::nullOpt)
    {
        auto scheduler = std::make_unique<UpdateScheduler>(
            std::make_unique<SchedulerTestParameters>(m_folder.string(), m_keys.second, checkInterval),
            std::make_unique<process_launching::ProcessLauncher>(), lastRun, m_sleepController, false,
            [enabled] { return enabled; });
        m_signals.connectTo(*scheduler);
        return scheduler;
    }

    // The runs noted by the scripts: "installed" or "prefetched" and the strategy.
    Strings schedulerRuns() const
    {
        std::ifstream log(m_folder / "runs.log");
        Strings runs;
        std::string line;
        while (std::getline(log, line)) {
            const auto strategy = line.find("--updateStrategy=");
            runs.push_back(line.substr(0, line.find(' ')) + " " +
                           (strategy == std::string::npos ? std::string("?") : line.substr(strategy + 17)));
        }
        return runs;
    }

    test_support::TemporaryDirectory m_folder;
    std::pair<security::RsaPrivateKey, security::RsaPublicKey> m_keys = security::makeRsaKey(2048);
    scheduling::SleepController m_sleepController;
    SchedulerSignalRecorder m_signals;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST(UpdateSchedulerDelayTest, FirstDelayFollowsTheLastCheck)
{
    struct Row {
        const char* name;
        std::chrono::microseconds sinceLastRun;
        std::chrono::seconds expected;
    };
    const std::vector<Row> rows = {
        {"twenty minutes ago", 20min, 2400s},      {"two hours ago", 2h, 300s},
        {"exactly one interval ago", 3600s, 300s}, {"3599 s ago", 3599s, 1s},
        {"3599.9 s ago", 3599900000us, 1s},        {"just now", 0s, 3600s},
        {"half a second ahead", -500000us, 3600s}, {"two seconds ahead", -2s, 300s},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UpdateScheduler::firstCheckDelay(row.sinceLastRun, 3600s, 300s), row.expected) << row.name;
    }
}

TEST_F(UpdateSchedulerFixture, TheFirstCheckWaitsForWhatIsLeftOfTheDefaultInterval)
{
    service_library::LogCapture capture;
    const auto before = std::chrono::system_clock::now();
    const auto lastRun = std::chrono::time_point_cast<std::chrono::microseconds>(before - 20min);
    auto scheduler = makeScheduler(lastRun);
    const auto after = std::chrono::system_clock::now();
    // The scheduler counts whole seconds since the last check when it is made: every whole second
    // that making it took is one less to wait.
    const auto late = std::chrono::duration_cast<std::chrono::seconds>(after - before);
    std::size_t delayLines = 0;
    for (auto delay = 2400s - late; delay <= 2400s; ++delay) {
        delayLines += capture.count(
            fmt::format("Self-update check delay is {} seconds, check interval is 3600 seconds.", delay.count()));
    }
    EXPECT_EQ(delayLines, 1u);
    EXPECT_GE(scheduler->nextCheck(), before + 2400s - 1s);
    EXPECT_LE(scheduler->nextCheck(), after + 2400s);
    EXPECT_FALSE(scheduler->isRunning());
}

TEST_F(UpdateSchedulerFixture, ExitCodesOfTheTwoRunsGiveTheOutcome)
{
    struct Row {
        const char* name;
        int prefetchExit;
        int normalExit;
        Strings runs;
        Strings expectedSignals;
        fundamentals::Optional<std::string> failureReason;
    };
    const Strings both = {"installed BackgroundPrefetch", "prefetched BackgroundNormal"};
    const Strings prefetchOnly = {"installed BackgroundPrefetch"};
    const std::vector<Row> rows = {
        {"no update", 0, 0, both, {"updateCheckStarted", "updateChecked", "noUpdateAvailable"}, fundamentals::nullOpt},
        {"not needed", 0, 3, both, {"updateCheckStarted", "updateChecked", "noUpdateAvailable"}, fundamentals::nullOpt},
        {"pending", 0, 1, both, {"updateCheckStarted", "updateChecked", "updateAvailable"}, fundamentals::nullOpt},
        {"unexpected", 0, 2, both, {"updateCheckStarted", "updateChecked", "updateCheckFailed"}, fundamentals::nullOpt},
        {"moving failed", 0, 235, both, {"updateCheckStarted", "updateCheckFailed"}, std::string("disk")},
        {"download failed", 0, 236, both, {"updateCheckStarted", "updateCheckFailed"}, std::string("network")},
        {"prefetch unexpected", 3, 0, prefetchOnly, {"updateCheckStarted", "updateCheckFailed"}, fundamentals::nullOpt},
        {"prefetch failed", 238, 0, prefetchOnly, {"updateCheckStarted", "updateCheckFailed"}, std::string("network")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(m_folder / "runs.log");
        m_signals.clear();
        const std::size_t reportsBefore = m_reports->typedReports().size();
        installSchedulerUpdaters(row.prefetchExit, row.normalExit);
        auto scheduler = makeScheduler();

        EXPECT_TRUE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
        EXPECT_EQ(schedulerRuns(), row.runs);
        EXPECT_EQ(m_signals.names(), row.expectedSignals);
        EXPECT_FALSE(scheduler->isRunning());
        const auto reports = m_reports->typedReports();
        ASSERT_EQ(reports.size(), reportsBefore + (row.failureReason.hasValue() ? 1u : 0u));
        if (row.failureReason.hasValue()) {
            EXPECT_EQ(reports.back().subtype(), "launching_updater_failed");
            EXPECT_EQ(reports.back().properties().at("failure_reason"), *row.failureReason);
        }
    }
}

TEST_F(UpdateSchedulerFixture, TheUpdaterIsToldWhereTheClientIs)
{
    installSchedulerUpdaters(0, 3);
    auto scheduler = makeScheduler();
    ASSERT_TRUE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    std::ifstream log(m_folder / "runs.log");
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first.rfind("installed --clientUpdatePath=", 0), 0u) << first;
    for (const char* option : {" --globalRedistUpdatePath=", " --previousClientVersion=", " --redistUpdatePath=",
                               " --silent --updateClient --updateRedist --updateStrategy=BackgroundPrefetch"}) {
        EXPECT_NE(first.find(option), std::string::npos) << option;
    }
}

TEST_F(UpdateSchedulerFixture, APrefetchedUpdaterWithoutAValidSignatureIsNeverStarted)
{
    const auto otherKey = security::makeRsaKey(2048);
    struct Row {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Row> rows = {
        {"no signature file", [this] { std::filesystem::remove(prefetchedUpdater().string() + ".sig"); }},
        {"signed by another key", [this, &otherKey] { signPrefetchedUpdater(otherKey.first); }},
        {"changed after signing",
         [this] { std::ofstream(prefetchedUpdater(), std::ios::app) << "touch \"$0.changed\"\n"; }},
        {"not a signature", [this] { std::ofstream(prefetchedUpdater().string() + ".sig") << "%%%"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(m_folder / "runs.log");
        m_signals.clear();
        installSchedulerUpdaters(0, 0);
        row.spoil();
        service_library::LogCapture capture;
        const std::size_t reportsBefore = m_reports->typedReports().size();
        auto scheduler = makeScheduler();

        EXPECT_TRUE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
        EXPECT_EQ(schedulerRuns(), Strings{"installed BackgroundPrefetch"});
        EXPECT_EQ(m_signals.names(), (Strings{"updateCheckStarted", "updateCheckFailed"}));
        EXPECT_TRUE(capture.contains("is not run:"));
        EXPECT_FALSE(scheduler->isRunning());
        const auto reports = m_reports->typedReports();
        ASSERT_EQ(reports.size(), reportsBefore + 1);
        EXPECT_EQ(reports.back().subtype(), "launching_updater_failed");
        EXPECT_EQ(reports.back().properties().at("failure_reason"), "other");
    }
}

TEST_F(UpdateSchedulerFixture, RefusalsAreLoggedAndEmitNothing)
{
    installSchedulerUpdaters(0, 1);
    service_library::LogCapture capture;
    auto disabled = makeScheduler(UpdateScheduler::TimePoint{}, false);
    EXPECT_FALSE(disabled->launch(UpdateStrategy::BackgroundPrefetch));
    EXPECT_TRUE(capture.contains("The environment has updates disabled; halting update launch."));
    disabled.reset();

    auto scheduler = makeScheduler();
    ASSERT_TRUE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    EXPECT_EQ(m_signals.names(), (Strings{"updateCheckStarted", "updateChecked", "updateAvailable"}));
    m_signals.clear();
    EXPECT_FALSE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    EXPECT_TRUE(capture.contains("Skipping updater launch since it's been less than 1 hours."));
    EXPECT_TRUE(m_signals.names().empty());
    EXPECT_EQ(schedulerRuns().size(), 2u);
}

TEST_F(UpdateSchedulerFixture, WithoutAnInstalledUpdaterTheClientSaysSoOnceAndRunsOn)
{
    service_library::LogCapture capture;
    auto scheduler = makeScheduler();
    EXPECT_FALSE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    EXPECT_FALSE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    EXPECT_EQ(capture.count("is not installed; the client does not update itself."), 1u);
    EXPECT_TRUE(m_signals.names().empty());
    EXPECT_TRUE(m_reports->reports().empty());
    EXPECT_FALSE(scheduler->isRunning());
}

TEST_F(UpdateSchedulerFixture, AForcedCheckRunsAtOnceAndAlwaysNotifies)
{
    installSchedulerUpdaters(0, 1);
    service_library::LogCapture capture;
    const auto recently = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    auto scheduler = makeScheduler(recently);
    // A check asked for while one runs is ignored; a receiver's error never leaves the scheduler.
    QObject::connect(scheduler.get(), &UpdateScheduler::updateCheckStarted, [&scheduler] {
        scheduler->checkForUpdatesNow();
        throw std::runtime_error("receiver failed");
    });

    scheduler->checkForUpdatesNow();
    ASSERT_TRUE(m_signals.waitForCount(4));
    EXPECT_EQ(m_signals.names(), (Strings{"aboutToCheck", "updateCheckStarted", "updateChecked", "updateAvailable"}));
    EXPECT_TRUE(capture.contains("Performing forced update check."));
    EXPECT_TRUE(capture.contains("Ignoring forced update check because one is already running."));
    EXPECT_TRUE(capture.contains("Error in wrapper 'UpdateManager: update check started': receiver failed"));
    EXPECT_TRUE(capture.contains("Forced self-update check completed and found an update, next check at "));
    EXPECT_EQ(schedulerRuns(), (Strings{"installed BackgroundPrefetch", "prefetched BackgroundNormal"}));
}

TEST_F(UpdateSchedulerFixture, ASecondPendingUpdateWithinTheRunIntervalIsNotNotified)
{
    installSchedulerUpdaters(0, 1);
    service_library::LogCapture capture;
    auto scheduler = makeScheduler(UpdateScheduler::TimePoint{}, true, std::chrono::seconds(0));
    ASSERT_TRUE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    ASSERT_TRUE(scheduler->launch(UpdateStrategy::BackgroundPrefetch));
    EXPECT_EQ(m_signals.names(), (Strings{"updateCheckStarted", "updateChecked", "updateAvailable",
                                          "updateCheckStarted", "updateChecked", "noUpdateAvailable"}));
    EXPECT_TRUE(capture.contains("Self-update check completed and found an update, won't notify since it has been "
                                 "less than 6 hours since the last run."));
}

}  // namespace
}  // namespace tolvan::updater_metadata
