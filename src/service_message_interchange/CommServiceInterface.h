#pragma once

#include "process_launching/Pid.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::authentication {
class UserOnlineState;
}  // namespace tolvan::authentication

namespace qov::protocols::pb {
class Header;
}  // namespace qov::protocols::pb

namespace tolvan::service_message_interchange {

namespace internals {
class CommServiceConnection;
class CommServiceEmitter;
class ServiceLauncher;
}  // namespace internals

// The client's link to the local communication service: game sessions, cloud-save
// synchronisations, the push channel and the in-game overlay share its one connection. Whatever
// the connection's threads report is queued as an emitter and emitted, in arrival order, by
// serviceCalls() on the polling (main) thread, so no receiver runs on the link's threads.
// Operations may be called from any thread; serviceCalls() from one thread only.
//
// Made without a launcher, the interface has no connection: starts, stops, subscriptions,
// invitations and the answers and texts for overlays are only recorded and requests return 0. That form serves the
// callers whose tests queue the link's events themselves through the ...ForTesting hooks.
class CommServiceInterface : public AbstractCommServiceInterface {
    Q_OBJECT
public:
    static constexpr std::uint16_t defaultPort = 9977;

    explicit CommServiceInterface(std::uint16_t port = defaultPort);
    // Without a launcher (no service on this machine) as the form above.
    CommServiceInterface(std::unique_ptr<internals::ServiceLauncher> launcher,
                         authentication::UserOnlineState& onlineState, std::uint16_t port = defaultPort);
    ~CommServiceInterface() override;

    std::uint16_t port() const { return m_port; }

    void start(const std::string& configPath, std::string_view region, std::string_view environment) override;
    void stop(bool killService) override;
    bool isConnected() const override;
    SequenceNumberType synchronizeStorage(const StorageLocations& locations, const std::string& clientId,
                                          const std::string& clientSecret, std::uint64_t installationId,
                                          protocols::communication_service::SynchronizationPolicy policy,
                                          protocols::communication_service::SynchronizationModifierFlag flags) override;
    SequenceNumberType startGameSession(process_launching::Pid pid, fundamentals::OverlaySupport overlay) override;
    SequenceNumberType subscribeToPusherNotificationType(const std::string& topic) override;
    void initializeOverlay(SequenceNumberType sequenceNumber, const std::string& data) override;
    void initializeOverlayError(SequenceNumberType sequenceNumber, qov::protocols::pb::Header_Code code,
                                const std::string& errorText) override;
    SequenceNumberType passDataToOverlay(process_launching::Pid pid, const std::string& data) override;
    void respondToOverlayRequest(SequenceNumberType sequenceNumber, const std::string& data) override;
    SequenceNumberType abortCloudSync(const std::string& clientId) override;
    void joinGame(unsigned long long inviteSenderId, const std::string& gameClientId,
                  const std::string& connect) override;

    // Emits the queued signals in their order, also those queued meanwhile; then lets the link
    // resend or give up the requests whose time-out passed.
    void serviceCalls();
    // The same without the time-out sweep.
    void processPendingSignals();
    bool isInstalled() const { return m_connection != nullptr; }

    // Appends one emitter; any thread.
    void queueEmitter(std::shared_ptr<internals::CommServiceEmitter> emitter);

    // What was asked of the interface, in order.
    struct StartRequest {
        std::string configPath;
        std::string scope;
        std::string environment;
    };
    struct JoinGameRequest {
        unsigned long long inviterId = 0;
        std::string gameClientId;
        std::string connectString;
    };
    std::vector<StartRequest> startRequests() const;
    std::vector<bool> stopRequests() const;
    std::vector<JoinGameRequest> joinGameRequests() const;
    std::vector<std::string> subscriptionRequests() const;
    // One answer or text for an overlay: init data or its error (with the code), the answer to an
    // overlay's request, or a text pushed to the overlay of a process.
    struct OverlaySend {
        enum class Kind { InitData, InitError, Response, Data };
        Kind kind = Kind::Data;
        SequenceNumberType sequenceNumber = 0;
        process_launching::Pid pid;
        qov::protocols::pb::Header_Code code{};
        std::string text;
    };
    std::vector<OverlaySend> overlaySends() const;
    // Waits until at least `count` subscriptions were asked for; false when `timeout` passed first.
    bool waitForSubscriptionRequestsForTesting(std::size_t count, std::chrono::milliseconds timeout) const;

    void queueConnectedForTesting();
    void queueDisconnectedForTesting();
    void queuePusherMessageForTesting(const std::string& type, const std::string& content,
                                      const fundamentals::Optional<unsigned long long>& id);

private:
    void connectSignals();
    // Frames that are neither requests nor answers, by their package.
    void onMessageReceived(const qov::protocols::pb::Header& header, const std::string& content);
    void onCommunicationServiceMessageReceived(const qov::protocols::pb::Header& header, const std::string& content);
    void onPusherMessageReceived(const qov::protocols::pb::Header& header, const std::string& content);
    void recordOverlaySend(OverlaySend send);

    const std::uint16_t m_port;
    std::unique_ptr<internals::CommServiceConnection> m_connection;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_subscribed;
    std::deque<std::shared_ptr<internals::CommServiceEmitter>> m_emitters;
    std::vector<std::string> m_subscriptions;
    std::vector<StartRequest> m_starts;
    std::vector<bool> m_stops;
    std::vector<JoinGameRequest> m_joins;
    std::vector<OverlaySend> m_overlaySends;
    bool m_notInstalledLogged = false;
};

}  // namespace tolvan::service_message_interchange
