#include "client_core/internals/CorePause.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/PauseReason.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/PauseState.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace TolvanClient {
namespace {

using tolvan::connectivity::ApiStatus;
using tolvan::fundamentals::PauseReason;
using tolvan::fundamentals::PauseState;

class PauseRecordingStatusListener : public CoreStatusListener {
public:
    void onApiStatusChanged(const ApiStatus&) override {}
    void onInternetConnectionStateChanged(const bool&) override {}
    void onPauseStateChanged(const PauseState& state) override { states.push_back(state); }
    void onCoreInitialized(const InitializationData&) override {}
    void onShutdownPreparationComplete() override {}
    std::vector<PauseState> states;
};

class CorePauseTest : public testing::Test {
protected:
    ~CorePauseTest() override { controller.requestShutdown(); }

    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

TEST_F(CorePauseTest, OnlyAnOnlineStartIsUnpaused)
{
    struct Row {
        ApiStatus status;
        PauseState expected;
    };
    const Row rows[] = {
        {ApiStatus::Unknown, {PauseReason::ConnectionProblem}},
        {ApiStatus::Online, {}},
        {ApiStatus::Offline, {PauseReason::ConnectionProblem}},
    };
    for (const Row& row : rows) {
        tolvan::fundamentals::PauseSignal signal;
        tolvan::scheduling::SubSystemController fresh{signal};
        core_pause::applyStartingPause(fresh, row.status);
        EXPECT_EQ(fresh.pauseState(), row.expected) << static_cast<int>(row.status);
        fresh.requestShutdown();
    }
}

TEST_F(CorePauseTest, AConnectionComingBackKeepsTheUsersPauseAndWarnsWhenSignedOut)
{
    tolvan::service_library::LogCapture capture;
    core_pause::pause(controller, PauseReason::RequestedByUser);
    EXPECT_TRUE(capture.contains("Client core is pausing downloads because of RequestedByUser."));

    EXPECT_FALSE(core_pause::applyConnectivity(controller, false, true, "42"));
    EXPECT_EQ(controller.pauseState(), (PauseState{PauseReason::RequestedByUser, PauseReason::ConnectionProblem}));
    EXPECT_EQ(capture.count("is not signed in"), 0u);

    EXPECT_FALSE(core_pause::applyConnectivity(controller, true, false, "42"));
    EXPECT_EQ(controller.pauseState(), PauseState{PauseReason::RequestedByUser});
    EXPECT_EQ(capture.count("User 42 is not signed in, so fetching will not be done upon internet connectivity being "
                            "true."),
              1u);

    core_pause::pause(controller, PauseReason::ConnectionProblem);
    EXPECT_TRUE(core_pause::applyConnectivity(controller, true, true, "42"));
    core_pause::unpause(controller, PauseReason::RequestedByUser);
    EXPECT_TRUE(capture.contains("Client core is unpausing downloads because of RequestedByUser."));
    EXPECT_TRUE(controller.pauseState().empty());
}

TEST_F(CorePauseTest, PauseStatesReachTheStatusListenerInOrder)
{
    tolvan::service_library::LogCapture capture;
    CoreNotificationQueue queue;
    PauseRecordingStatusListener listener;
    queue.addListener(listener);
    core_pause::reportPauseState(queue, PauseState{PauseReason::GameLaunched});
    core_pause::reportPauseState(queue, PauseState{});
    EXPECT_EQ(capture.count("Pause state changed to paused"), 1u);
    EXPECT_EQ(capture.count("Pause state changed to unpaused"), 1u);
    EXPECT_TRUE(listener.states.empty()) << "delivered only by the main thread's dispatch";
    queue.dispatch();
    ASSERT_EQ(listener.states.size(), 2u);
    EXPECT_EQ(listener.states[0], PauseState{PauseReason::GameLaunched});
    EXPECT_TRUE(listener.states[1].empty());
}

}  // namespace
}  // namespace TolvanClient
