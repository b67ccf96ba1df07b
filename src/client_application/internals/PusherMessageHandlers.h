#pragma once

#include "client_application/PusherMessageKeys.h"
#include "client_application/internals/PusherMessageTypeHandler.h"
#include "communication/ActionPublisher.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SimpleClock.h"
#include "presence/Presence.h"
#include "scheduling/GenericSink.h"

#include <QObject>

#include <chrono>
#include <set>
#include <string>

// The handlers of the six push-message types. Each turns a message's payload into actions for the
// external-platform controllers, batched game-data events for the library or Qt signals. Owned by
// the push-message dispatcher and used only on the main thread.
namespace tolvan::client_application::internals {

using GameReleaseKeySink =
    scheduling::GenericSink<fundamentals::GameReleaseKey, std::set<fundamentals::GameReleaseKey>>;

// "chat": a chat message the backend asks the client to send through another platform.
class ChatPusherMessageHandler
    : public SpecificPusherMessageTypeHandler<ChatPusherMessageHandler, ChatPusherMessageKey>,
      public communication::ActionPublisher {
public:
    ChatPusherMessageHandler();

    void handleExternalMessageRequest(const Poco::JSON::Object& data);
};

// "chat:removed": the notification of a backend chat room went, so the room is read. Its errors
// reach the dispatcher.
class ChatRemovedPusherMessageHandler : public SpecificPusherMessageTypeHandler<ChatRemovedPusherMessageHandler, void>,
                                        public communication::ActionPublisher {
public:
    void handleMessage(const std::string& key, const Poco::JSON::Object& data) override;
};

// "external_accounts": an account of another platform was connected or disconnected.
class ExternalAccountsPusherMessageHandler
    : public SpecificPusherMessageTypeHandler<ExternalAccountsPusherMessageHandler, ExternalAccountsPusherMessageKey>,
      public communication::ActionPublisher {
public:
    ExternalAccountsPusherMessageHandler();

    void handleLoginSessionCreated(const Poco::JSON::Object& data);
    void handleLoginSessionDeleted(const Poco::JSON::Object& data);
};

// "tolvan_library": the user's library or one of its releases changed.
class TolvanLibraryPusherMessageHandler
    : public QObject,
      public SpecificPusherMessageTypeHandler<TolvanLibraryPusherMessageHandler, TolvanLibraryPusherMessageKey> {
    Q_OBJECT
public:
    TolvanLibraryPusherMessageHandler();

    void handleUserLibraryUpdated(const Poco::JSON::Object& data);
    void handleUserChangedReleaseData(const Poco::JSON::Object& data);

signals:
    void userLibraryChanged();
    void userChangedReleaseData(const tolvan::fundamentals::GameReleaseKey& key);
};

// "gameplay": achievements, play time or touch data of a release changed. The release keys are
// collected per kind and pushed as one game-data event per batch: 10 s after the batch's first
// key at the latest, 5 s after its latest key when the messages pause.
class GameplayPusherMessageHandler
    : public SpecificPusherMessageTypeHandler<GameplayPusherMessageHandler, GameplayPusherMessageKey> {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    static constexpr std::chrono::milliseconds maximumDelay{10000};
    static constexpr std::chrono::milliseconds delaySinceLastAdd{5000};

    // The clock must outlive the handler.
    explicit GameplayPusherMessageHandler(const Clock& clock);

    void handleUserAchievementsChanged(const Poco::JSON::Object& data);
    void handleUserGameTimeChanged(const Poco::JSON::Object& data);
    void handleReleaseTouchChanged(const Poco::JSON::Object& data);
    // Releases the batches whose delay ran out: achievements, game time, game touch.
    void processData() override;

private:
    const Clock& m_clock;
    GameReleaseKeySink m_achievementsSink;
    GameReleaseKeySink m_gameTimeSink;
    GameReleaseKeySink m_gameTouchSink;
};

// "presence": the user's own presence changed elsewhere.
class PresencePusherMessageHandler
    : public QObject,
      public SpecificPusherMessageTypeHandler<PresencePusherMessageHandler, PresencePusherMessageKey> {
    Q_OBJECT
public:
    PresencePusherMessageHandler();

    void handleNewOwnPresenceStatus(const Poco::JSON::Object& data);

signals:
    void newOwnPresenceStatus(tolvan::presence::Presence presence);
};

// The user of an external-accounts payload: "No user object inside data." without a "user" object.
external_platforms_fundamentals::ExternalUserId parseExternalUserId(ExternalAccountsPusherMessageKey key,
                                                                    const Poco::JSON::Object& data);

// Adds the release key of a gameplay payload to the sink.
void handleGamePlayMessage(const GameplayPusherMessageKey& key, const Poco::JSON::Object& data,
                           GameReleaseKeySink& sink);

}  // namespace tolvan::client_application::internals
