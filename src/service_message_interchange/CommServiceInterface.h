#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange {

// The client's link to the local communication service, which keeps the backend's push channel
// open. The link's events (connected, disconnected, a push message of a subscribed topic) are
// queued when they happen and emitted, in their order, by serviceCalls() on the main thread.
// There is no communication service on this platform yet: nothing connects by itself, tests queue
// the events through the ...ForTesting hooks, and subscriptions are only recorded.
// subscribeToPusherNotificationType() may be called from any thread; the rest from the main thread.
class CommServiceInterface : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint16_t defaultPort = 9977;

    explicit CommServiceInterface(std::uint16_t port = defaultPort);
    ~CommServiceInterface() override;

    std::uint16_t port() const { return m_port; }

    // Emits the queued events in the order they were queued, also those queued meanwhile.
    void serviceCalls();

    // One start of the service with its configuration file, scope and environment name.
    struct StartRequest {
        std::string configPath;
        std::string scope;
        std::string environment;
    };

    // The service program is not shipped with this client: a start is recorded and, the first time,
    // logged as not possible; it is no connection failure, so connectingFailed is not emitted.
    void start(const std::string& configPath, const std::string& scope, const std::string& environment);
    // `dueToLogout` tells a stop for a sign-out from one for the client's end.
    void stop(bool dueToLogout);
    bool isInstalled() const { return false; }
    std::vector<StartRequest> startRequests() const;
    std::vector<bool> stopRequests() const;

    // A multiplayer invitation handed to the running game: the inviter, the game's client id and the
    // match's connect string. Recorded and returned at once; the game answers the service, not us.
    struct JoinGameRequest {
        unsigned long long inviterId = 0;
        std::string gameClientId;
        std::string connectString;
    };
    void joinGame(unsigned long long inviterId, const std::string& gameClientId, const std::string& connectString);
    std::vector<JoinGameRequest> joinGameRequests() const;

    // Queues the subscription of the topic and returns at once.
    void subscribeToPusherNotificationType(const std::string& topic);
    // Every topic asked for so far, in the order of the requests.
    std::vector<std::string> subscriptionRequests() const;
    // Waits until at least `count` subscriptions were asked for; false when `timeout` passed first.
    bool waitForSubscriptionRequestsForTesting(std::size_t count, std::chrono::milliseconds timeout) const;

    void queueConnectedForTesting();
    void queueDisconnectedForTesting();
    void queuePusherMessageForTesting(const std::string& type, const std::string& content,
                                      const fundamentals::Optional<unsigned long long>& id);

signals:
    void connectingFailed(const tolvan::error_handling::TracedError& error);
    void connected();
    void disconnected();
    void pusherMessageReceived(const std::string& type, const std::string& content,
                               const tolvan::fundamentals::Optional<unsigned long long>& id);

private:
    void queue(std::function<void()> event);

    const std::uint16_t m_port;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_subscribed;
    std::deque<std::function<void()>> m_events;
    std::vector<std::string> m_subscriptions;
    std::vector<StartRequest> m_starts;
    std::vector<bool> m_stops;
    std::vector<JoinGameRequest> m_joins;
    bool m_notInstalledLogged = false;
};

}  // namespace tolvan::service_message_interchange
