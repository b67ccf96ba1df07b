#pragma once

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::game_tracking::game_time {

// The user's play-time data for the pages; the pages of this client ask for none yet.
class GameTimeDataManager {
public:
    GameTimeDataManager(http::AuthenticatedRequestSender& /*sender*/, scheduling::OperationExecutor& /*executor*/) {}
};

}  // namespace tolvan::game_tracking::game_time
