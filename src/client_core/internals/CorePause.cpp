#include "client_core/internals/CorePause.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreRules.h"
#include "client_core/CoreStatusListener.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/PauseReason.h"
#include "fundamentals/PauseState.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"

namespace TolvanClient::core_pause {

using tolvan::fundamentals::PauseReason;
using tolvan::service_library::Logger;

void applyStartingPause(tolvan::scheduling::SubSystemController& controller, tolvan::connectivity::ApiStatus status)
{
    if (core_rules::startsPausedForConnection(status)) {
        controller.pause(PauseReason::ConnectionProblem);
    }
}

void pause(tolvan::scheduling::SubSystemController& controller, PauseReason reason)
{
    Logger::Debug("Client core is pausing downloads because of {}.", reason);
    controller.pause(reason);
}

void unpause(tolvan::scheduling::SubSystemController& controller, PauseReason reason)
{
    Logger::Debug("Client core is unpausing downloads because of {}.", reason);
    controller.unpause(reason);
}

void reportPauseState(CoreNotificationQueue& queue, const tolvan::fundamentals::PauseState& state)
{
    Logger::Info("Pause state changed to {}", state.isSet() ? "paused" : "unpaused");
    queue.enqueue(makeCoreNotification<CoreStatusListener>(
        [copy = state](CoreStatusListener* listener) { listener->onPauseStateChanged(copy); }));
}

bool applyConnectivity(tolvan::scheduling::SubSystemController& controller, bool connected, bool signedIn,
                       const std::string& userId)
{
    if (!connected) {
        controller.pause(PauseReason::ConnectionProblem);
        return false;
    }
    controller.unpause(PauseReason::ConnectionProblem);
    if (!signedIn) {
        Logger::Warning("User {} is not signed in, so fetching will not be done upon internet connectivity being true.",
                        userId);
        return false;
    }
    return true;
}

}  // namespace TolvanClient::core_pause
