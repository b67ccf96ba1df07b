#include "remote_config/ClientRemoteConfigScheduler.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ScopeTimer.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/RemoteConfigRoutes.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tolvan::remote_config {
namespace {

using test_support::RemoteConfigRoutes;
using ClientDocument = RemoteConfigRoutes::ClientDocument;

// Keeps every remote configuration the bus delivers.
class RemoteConfigTestMonitor : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    void visit(const communication::RemoteConfigRetrievedAction& action) override
    {
        received.push_back(action.configuration());
    }

    std::vector<communication::ClientRemoteConfiguration> received;
};

class ClientRemoteConfigSchedulerTest : public testing::Test {
protected:
    ClientRemoteConfigSchedulerTest()
    {
        test_support::backendStandIn().clearRequests();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    ~ClientRemoteConfigSchedulerTest() override
    {
        m_routes.releaseClientAnswers();
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);
    }

    static void writeSyncSettings(long long delay, long long interval)
    {
        const std::filesystem::path file(fundamentals::constants::globalConfigurationFilePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc)
            << "{\"remoteConfigSyncDelay\": " << delay << ", \"remoteConfigSyncInterval\": " << interval << "}";
    }

    // Runs the consumers of the finished fetches on this thread, then delivers the published actions.
    void deliverFinishedFetches()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_executor.empty() && std::chrono::steady_clock::now() < deadline) {
            m_executor.runConsumers(std::chrono::milliseconds(500));
        }
        EXPECT_TRUE(m_executor.empty());
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    std::size_t clientHits() const { return test_support::backendStandIn().hits(RemoteConfigRoutes::clientPath); }

    scheduling::OperationExecutor m_executor{"Generic runner", 10};
    test_support::StandInClient m_client;
    RemoteConfigRoutes m_routes{test_support::backendStandIn()};
    RemoteConfigTestMonitor m_monitor;
};

TEST_F(ClientRemoteConfigSchedulerTest, TheTimerPublishesTheFirstConfigurationAndThenOnlyChangedTexts)
{
    writeSyncSettings(1, 2);
    m_routes.setClientDocument(ClientDocument::Same);
    service_library::LogCapture log(8, {std::string(fundamentals::timerChannel)});
    ClientRemoteConfigScheduler scheduler(m_executor, m_client.sender());
    EXPECT_TRUE(log.contains(
        "The timer 'Remote config sync scheduler' is starting after a delay of 1000ms and firing every 2000ms."));

    ASSERT_TRUE(m_routes.waitForClientAnswers(1));
    deliverFinishedFetches();
    ASSERT_EQ(m_monitor.received.size(), 1U);
    EXPECT_EQ(m_monitor.received[0].text, RemoteConfigRoutes::clientDocumentText(0));
    EXPECT_EQ(m_monitor.received[0].experiments.size(), 2U);
    EXPECT_EQ(log.count("Remote config successfully downloaded. Sending it to frontend."), 1U);

    ASSERT_TRUE(m_routes.waitForClientAnswers(2));
    m_routes.setClientDocument(ClientDocument::Changing);
    deliverFinishedFetches();
    EXPECT_EQ(m_monitor.received.size(), 1U);
    EXPECT_EQ(log.count("Remote config successfully downloaded, but it's either empty or there are no changes. "
                        "Won't send it to frontend."),
              1U);

    ASSERT_TRUE(m_routes.waitForClientAnswers(3));
    deliverFinishedFetches();
    ASSERT_EQ(m_monitor.received.size(), 2U);
    EXPECT_EQ(m_monitor.received[1].text, RemoteConfigRoutes::clientDocumentText(1));
}

TEST_F(ClientRemoteConfigSchedulerTest, AFetchInFlightSkipsTheNextAttemptAndAnEmptyAnswerKeepsTheLastText)
{
    writeSyncSettings(3600, 3600);
    m_routes.setClientDocument(ClientDocument::Same);
    ClientRemoteConfigScheduler scheduler(m_executor, m_client.sender());

    m_routes.holdClientAnswers();
    scheduler.scheduleRemoteConfigSync();
    ASSERT_TRUE(m_routes.waitForHeldClientRequest());
    service_library::LogCapture log;
    scheduler.scheduleRemoteConfigSync();
    EXPECT_EQ(log.count("Skipping fetching Client's remote config, because it's already in progress."), 1U);
    m_routes.releaseClientAnswers();
    deliverFinishedFetches();
    EXPECT_EQ(m_monitor.received.size(), 1U);
    EXPECT_EQ(clientHits(), 1U);

    // A fetch without a document in between does not make the same text new again.
    m_routes.setClientDocument(ClientDocument::NotFound);
    scheduler.scheduleRemoteConfigSync();
    deliverFinishedFetches();
    m_routes.setClientDocument(ClientDocument::Same);
    scheduler.scheduleRemoteConfigSync();
    deliverFinishedFetches();
    EXPECT_EQ(m_monitor.received.size(), 1U);
    EXPECT_EQ(clientHits(), 3U);
    EXPECT_EQ(log.count("but it's either empty or there are no changes"), 2U);
}

TEST_F(ClientRemoteConfigSchedulerTest, AnIntervalOfZeroFetchesNothing)
{
    writeSyncSettings(3600, 0);
    ClientRemoteConfigScheduler scheduler(m_executor, m_client.sender());
    service_library::LogCapture log;
    scheduler.scheduleRemoteConfigSync();
    scheduler.scheduleRemoteConfigSync();
    EXPECT_EQ(log.count("Skipping fetching Client's remote config, because it is disabled remotely (interval is "
                        "zero)."),
              2U);
    EXPECT_TRUE(m_executor.empty());
    EXPECT_EQ(clientHits(), 0U);
}

// The client's stop aborts every request: a fetch it cut while under way, and one queued after it
// and refused, are the stop's, not failures of the service (no Error line of a clean stop).
TEST_F(ClientRemoteConfigSchedulerTest, AFetchTheStopCutsOrRefusesIsNoFailureOfTheService)
{
    writeSyncSettings(3600, 3600);
    ClientRemoteConfigScheduler scheduler(m_executor, m_client.sender());
    service_library::LogCapture log;
    m_routes.setClientDocument(ClientDocument::Same);
    m_routes.holdClientAnswers();
    scheduler.scheduleRemoteConfigSync();
    ASSERT_TRUE(m_routes.waitForHeldClientRequest());
    m_client.sender().abortAllRequests();
    m_routes.releaseClientAnswers();
    deliverFinishedFetches();
    scheduler.scheduleRemoteConfigSync();
    deliverFinishedFetches();

    EXPECT_EQ(log.count("Failed to fetch Client's remote config"), 0U);
    EXPECT_EQ(log.count("The client's remote config was not fetched: the client stops (Failed performing request "
                        "'components/tolvan_client'. Error: not answered: the client stops and takes no request "
                        "any more.)."),
              2U);
    EXPECT_TRUE(m_monitor.received.empty());
}

}  // namespace
}  // namespace tolvan::remote_config
