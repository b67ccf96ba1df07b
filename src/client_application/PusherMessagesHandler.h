#pragma once

#include "client_application/PusherMessageType.h"
#include "communication/PushChannel.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "presence/Presence.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::service_message_interchange {
class CommServiceInterface;
}

namespace tolvan::client_application {

namespace internals {
class PusherMessageTypeHandler;
}

// The one owner of the push channel's traffic in the interactive client: it subscribes the message
// types at the communication service (again on every connect), parses each message, hands it to
// the handler of its type and forwards the types the pages asked for to the pages. A malformed
// message costs a warning and a problem report, never the service step. Main thread only; the
// subscriptions run on the executor "PusherMessageHandler runner" (5 at once).
class PusherMessagesHandler : public QObject,
                              public communication::FrontendToPusherMonitor,
                              public communication::PusherToFrontendPublisher {
    Q_OBJECT
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    // The communication service (and the clock) must outlive the handler. The gameplay batches
    // read `gameplayClock`.
    PusherMessagesHandler(std::set<PusherMessageType> types,
                          service_message_interchange::CommServiceInterface& commService);
    PusherMessagesHandler(std::set<PusherMessageType> types,
                          service_message_interchange::CommServiceInterface& commService, const Clock& gameplayClock);
    ~PusherMessagesHandler() override;

    // Registers the types and subscribes all of them, unless `force` is false and every one is
    // registered already.
    void subscribeToTypes(const std::set<PusherMessageType>& types, bool force);
    void subscribeToType(PusherMessageType type);
    void subscribeToType(PusherMessageType type, bool force);
    void resubscribeToRegisteredTypes();
    // The service step: finished subscriptions, postponed ones, then every handler's batches.
    void processData();
    // A page's request: names that are no message type are logged and dropped.
    void handleSubscribeToTypes(const std::vector<std::string>& types) override;

    std::set<PusherMessageType> registeredTypes() const { return m_registeredTypes; }
    std::set<PusherMessageType> frontendTypes() const { return m_frontendTypes; }

signals:
    void newOwnPresenceStatus(tolvan::presence::Presence presence);
    void userLibraryChanged();
    void userChangedReleaseData(const tolvan::fundamentals::GameReleaseKey& key);

private slots:
    void onPusherMessageReceived(const std::string& type, const std::string& content,
                                 const tolvan::fundamentals::Optional<unsigned long long>& id);

private:
    void dispatch(PusherMessageType type, const std::string& content);

    std::unique_ptr<scheduling::OperationExecutor> m_executor;
    std::set<PusherMessageType> m_registeredTypes;
    std::set<PusherMessageType> m_frontendTypes;
    service_message_interchange::CommServiceInterface& m_commService;
    std::unordered_map<PusherMessageType, std::unique_ptr<internals::PusherMessageTypeHandler>> m_typeHandlers;
};

}  // namespace tolvan::client_application
