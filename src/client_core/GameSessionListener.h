/*
 * Passes launch and session events to whichever class implements its pure virtual calls. Virtual
 * inheritance leaves a class that combines several such listeners with a single ListenerBase. The
 * session, request and manifest types are only forward-declared, so an implementer that reads them
 * includes their headers.
 */
#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/ProductId.h"

namespace tolvan::game_tracking {
class GameSession;
class LaunchRequest;
}  // namespace tolvan::game_tracking

namespace tolvan::offline_products {
class MiniManifestContents;
}

namespace TolvanClient {

// Game launches and finished game sessions, delivered on the main thread.
class GameSessionListener : public virtual ListenerBase {
public:
    ~GameSessionListener() override;
    virtual void onGameSessionSuccessful(const tolvan::game_tracking::GameSession& session) = 0;
    virtual void startSession(const tolvan::game_tracking::LaunchRequest& request,
                              const tolvan::offline_products::MiniManifestContents& miniManifest, bool flag) = 0;
    virtual void startSessionFailed(const tolvan::fundamentals::ProductId& productId) = 0;
};

}  // namespace TolvanClient
