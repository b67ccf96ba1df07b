#pragma once
#include <string>

namespace tolvan::connectivity {
enum class ApiStatus : std::int32_t;
}
namespace tolvan::fundamentals {
class PauseState;
enum class PauseReason : std::int32_t;
}  // namespace tolvan::fundamentals
namespace tolvan::scheduling {
class SubSystemController;
}

namespace TolvanClient {
class CoreNotificationQueue;

// How the client core drives the sub-systems' pause: one reason added or removed per request,
// never the whole set cleared, so a user's pause survives a connection coming back.
namespace core_pause {

// At construction: unless the backend is known to be reachable, start paused for the connection.
void applyStartingPause(tolvan::scheduling::SubSystemController& controller, tolvan::connectivity::ApiStatus status);

void pause(tolvan::scheduling::SubSystemController& controller, tolvan::fundamentals::PauseReason reason);
void unpause(tolvan::scheduling::SubSystemController& controller, tolvan::fundamentals::PauseReason reason);

// On the thread that changed the state: logs it and queues it for the status listeners.
void reportPauseState(CoreNotificationQueue& queue, const tolvan::fundamentals::PauseState& state);

// The internet connection went down or came back. True when the caller goes on to refresh the
// signed-in user's data and run the periodic check; false when the connection is down, or up with
// nobody signed in (logged as a Warning with `userId`).
bool applyConnectivity(tolvan::scheduling::SubSystemController& controller, bool connected, bool signedIn,
                       const std::string& userId);

}  // namespace core_pause
}  // namespace TolvanClient
