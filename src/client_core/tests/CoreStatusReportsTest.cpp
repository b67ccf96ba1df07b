#include "client_core/internals/CoreStatusReports.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/internals/CorePause.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/PauseState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::connectivity::ApiStatus;

// Records what arrived and whether the received flags were already set when it did.
class LifeRecordingStatusListener : public CoreStatusListener {
public:
    void onApiStatusChanged(const ApiStatus&) override {}
    void onInternetConnectionStateChanged(const bool&) override {}
    void onPauseStateChanged(const tolvan::fundamentals::PauseState&) override { calls.push_back("pause"); }
    void onCoreInitialized(const InitializationData& data) override
    {
        calls.push_back("initialized");
        received = data;
        flagSetBeforeCall = coreInitializedReceived();
    }
    void onShutdownPreparationComplete() override
    {
        calls.push_back("shutdown");
        shutdownFlagSetBeforeCall = shutdownPreparationCompleteReceived();
    }
    std::vector<std::string> calls;
    InitializationData received;
    bool flagSetBeforeCall = false;
    bool shutdownFlagSetBeforeCall = false;
};

TEST(CoreStatusReportsTest, AFailedInitialisationIsReportedWithItsStatusAndDatabaseResults)
{
    CoreNotificationQueue queue;
    LifeRecordingStatusListener listener;
    queue.addListener(listener);
    InitializationData data;
    data.result = InitializationData::InitializationResult::Failure;
    data.apiStatus = ApiStatus::Offline;
    data.platformDatabaseResults[tolvan::fundamentals::SupportedPlatform("steam")] =
        tolvan::sql_fundamentals::DbInitializationResult::Recreated;
    core_status::reportCoreInitialized(queue, data);
    queue.dispatch();
    ASSERT_EQ(listener.calls, std::vector<std::string>{"initialized"});
    EXPECT_EQ(listener.received.result, InitializationData::InitializationResult::Failure);
    EXPECT_EQ(listener.received.apiStatus, ApiStatus::Offline);
    ASSERT_EQ(listener.received.platformDatabaseResults.size(), 1u);
    EXPECT_EQ(listener.received.platformDatabaseResults.begin()->second,
              tolvan::sql_fundamentals::DbInitializationResult::Recreated);
    EXPECT_TRUE(listener.flagSetBeforeCall);
}

TEST(CoreStatusReportsTest, TheShutDownReportComesLastAndNothingAfterItIsDelivered)
{
    CoreNotificationQueue queue;
    LifeRecordingStatusListener listener;
    queue.addListener(listener);
    core_pause::reportPauseState(queue, tolvan::fundamentals::PauseState{});
    core_status::reportShutdownPreparationComplete(queue);
    core_pause::reportPauseState(queue, tolvan::fundamentals::PauseState{});
    core_status::reportCoreInitialized(queue, InitializationData{});
    queue.dispatch();
    queue.dispatch();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"pause", "shutdown"}));
    EXPECT_TRUE(listener.shutdownFlagSetBeforeCall);
}

}  // namespace
}  // namespace TolvanClient
