#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "fundamentals/SimpleClock.h"
#include "service_message_interchange/ProtocolDeclarations.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"
#include "service_message_interchange/internals/RequestCoordinator.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

Q_MOC_INCLUDE(<qov_pb.pb.h>)
Q_MOC_INCLUDE(<tolvan_overlay_for_client.pb.h>)

namespace Poco::Net {
class StreamSocket;
}  // namespace Poco::Net

namespace tolvan::authentication {
class UserOnlineState;
}  // namespace tolvan::authentication

namespace tolvan::service_message_interchange::internals {

class CommServiceSocketReactor;
class GenericQovPbReader;
class ServiceLauncher;
enum class ReadResult : int;

// A socket on the service's port that belongs neither to this user nor to root: whatever listens
// there would get the games' credentials and save paths, so the link does not talk to it.
class UntrustedServiceError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// A connection whose serving socket no table names any more (the service ended between the
// connect and the check): nothing is sent on it either, but the next attempt may find the service
// back, so it counts as a failed attempt, not as a refusal.
class UnknownServiceOwnerError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// Has the communication service started when it does not run (throws "Service manager could not
// start the service!" when that fails).
void startCommService(ServiceLauncher& launcher);
// Connects the socket to 127.0.0.1:port within a second, its descriptor closed on exec, and checks
// who serves it: a socket of another user closes the connection before anything is sent and
// throws UntrustedServiceError naming that user; one whose owner cannot be told closes it too and
// throws UnknownServiceOwnerError.
void connectToCommService(Poco::Net::StreamSocket& socket, std::uint16_t port);

// The client's end of the link to the local communication service: starts the service when
// needed, connects on loopback, writes its queue of messages when the socket is writable, reads
// and dispatches frames, matches responses through the request coordinator, resends requests that
// time out or are refused, and reconnects by itself after the link drops. Nothing is sent for a
// signed-out user. Every request that leaves the queue or the table without an accepted answer
// ends in one requestFailed. Writes never wait for the service: frames go through an outlet that
// keeps what the socket does not take, so a service that stops reading holds up neither the
// reactor thread nor a stop.
//
// Threads: the owner's (start, stop, queueing, time-out checks), the reactor thread "Comm Service
// Socket Reactor" (reading, writing, disconnections) and the reconnect thread "Comm Service
// Reconnect". Signals are emitted on the thread that detects the event, never under the
// connection lock's first level on the reading path. Lock order on every path: the connection
// lock, the reactor's lock, the coordinator's lock; the reconnection's own lock comes after the
// connection lock and is never held while anything else is waited for.
//
// A drop is never lost: one that comes while a reconnection runs makes that reconnection try
// again (or give up) before it counts as done, and a drop's disconnected is said before the
// failures of the requests it took. Once stopping began no reconnection starts, and stop() and
// the destructor join the one under way.
class CommServiceConnection : public QObject {
    Q_OBJECT
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using Validator = PendingRequest::Validator;
    using Send = std::function<bool(std::uint32_t oseq)>;

    // One message in the queue or awaiting its response.
    struct MessageHandling {
        std::string name;
        Send send;
        // Empty for a message that expects no response.
        Validator validator;
        std::chrono::milliseconds timeout{0};
        std::uint8_t attemptsLeft = 0;
        // The number it was queued with, kept over resends and used in the signals.
        std::uint32_t oseq = 0;
        bool isFirstAttempt = true;

        bool isRequest() const { return static_cast<bool>(validator); }
    };

    CommServiceConnection(std::unique_ptr<ServiceLauncher> launcher, authentication::UserOnlineState& userOnlineState,
                          std::uint16_t port, std::chrono::milliseconds reconnectInterval,
                          std::uint8_t reconnectAttempts, const Clock& clock);
    ~CommServiceConnection() override;

    void start();
    void stop(bool killService);
    bool isConnected() const;
    void clearTimedOutRequests();
    // The number given to the message: drawn for a request, 0 for a message without validator and 0
    // when it was refused (logged).
    std::uint32_t queueGenericMessage(const std::string& name, Send send, Validator validator,
                                      std::chrono::milliseconds timeout, std::uint8_t attempts);

    // The typed messages of the three channels; each returns what queueGenericMessage returned
    // (always 0 for answers and notifications, which expect no response).
    using Location = std::pair<std::string, std::string>;
    std::uint32_t queueStartGameSessionRequest(process_launching::Pid pid, fundamentals::OverlaySupport overlaySupport,
                                               std::chrono::milliseconds timeout, std::uint8_t attempts);
    std::uint32_t
    queueStartStorageSynchronizationRequest(const std::vector<Location>& locations, const std::string& clientId,
                                            const std::string& clientSecret, std::uint64_t installationId,
                                            protocols::communication_service::SynchronizationPolicy policy,
                                            protocols::communication_service::SynchronizationModifierFlag modifierFlags,
                                            std::chrono::milliseconds timeout, std::uint8_t attempts);
    std::uint32_t queueAbortStorageSynchronizationRequest(const std::string& clientId,
                                                          std::chrono::milliseconds timeout, std::uint8_t attempts);
    std::uint32_t queueConfigureEnvironmentRequest(protocols::communication_service::Region region,
                                                   protocols::communication_service::EnvironmentType environmentType,
                                                   std::chrono::milliseconds timeout, std::uint8_t attempts);
    std::uint32_t queueGameJoinRequestNotification(std::uint64_t inviteSenderId, const std::string& gameClientId,
                                                   const std::string& connect);
    std::uint32_t queueSubscribeTopicRequest(const std::string& topic, std::chrono::milliseconds timeout,
                                             std::uint8_t attempts);
    std::uint32_t queueClientToOverlayRequest(process_launching::Pid pid, const std::string& data,
                                              std::chrono::milliseconds timeout, std::uint8_t attempts);
    std::uint32_t queueOverlayFrontendInitDataResponse(std::uint32_t rseq, qov::protocols::pb::Header_Code code,
                                                       const std::string& data, const std::string& errorText);
    std::uint32_t queueOverlayToClientResponse(std::uint32_t rseq, qov::protocols::pb::Header_Code code,
                                               const std::string& data, const std::string& errorText);

    // Accepts OK and ACCEPTED (logged); any other code is logged and reported as a problem.
    static Validator defaultResponseValidator(const std::string& name);
    // The default check, then the answer's content must name the requested topic exactly.
    static Validator subscribeTopicResponseValidator(const std::string& topic);

    // Where the send functions of queued messages write their frames; used under the connection
    // lock, as is the socket beneath it.
    FrameOutlet& outlet() { return m_outlet; }
    Poco::Net::StreamSocket& socket() { return *m_socket; }

signals:
    void messageReceived(const qov::protocols::pb::Header& header, std::string content);
    void connected();
    void connectingFailed(const tolvan::error_handling::TracedError& error);
    void disconnected();
    void requestFailed(std::uint32_t oseq, const std::string& name);
    void requestSucceeded(std::uint32_t oseq, const std::string& name);
    void overlayFrontendInitDataRequestReceived(
        std::uint32_t oseq, const tolvan::protocols::overlay_for_client::OverlayFrontendInitDataRequest& request);
    void overlayToClientRequestReceived(std::uint32_t oseq,
                                        const tolvan::protocols::overlay_for_client::OverlayToClientRequest& request);

public slots:
    void queueResendMessage(std::uint32_t timedOutOseq);
    void sendMessages();
    // Starts the reconnection unless one runs (then that one tries again before it counts as
    // done) or the link stops.
    void startReconnectThread();

public:
    void readMessages();

    // A request the service sent to the client (its oseq non-zero); called without the lock. The
    // overlay's two requests become signals; every other one is answered "not implemented".
    void handleRequest(const qov::protocols::pb::Header& header, const std::string& content);
    void handleOverlayFrontendInitDataRequest(const qov::protocols::pb::Header& header, const std::string& content);
    void handleOverlayToClientRequest(const qov::protocols::pb::Header& header, const std::string& content);
    // Queues a header-only answer of the writer's kind with the code and "<request>: <error>".
    template <typename Writer>
    void handleGenericRequestError(const qov::protocols::pb::Header& header, const std::string& requestName,
                                   const std::string& responseName, const std::string& errorText,
                                   qov::protocols::pb::Header_Code code);

private:
    using FailedRequests = std::vector<std::pair<std::uint32_t, std::string>>;

    // Takes the lock on the reactor thread unless the reactor stops meanwhile.
    bool lockOnReactorThread(std::unique_lock<std::recursive_timed_mutex>& lock);
    bool sendMessage(MessageHandling& message);
    ReadResult readMessage();
    bool handleResponse(MessageHandling& out, std::uint32_t rseq, const qov::protocols::pb::Header& header,
                        const std::string& content);
    // The reconnect thread's whole work: rounds of attempts until one counts as done.
    void runReconnection();
    // One round of attempts; true when the reconnection counts as done (connected with no drop
    // since, or stopping), false when it was asked for again while it ended. Throws when every
    // attempt failed.
    bool reconnectWithManyAttempts(unsigned attempts, std::chrono::milliseconds interval);
    void reconnect();
    // The link went down (closed by the service or failed): said, then reconnected.
    void onLinkDropped();
    // Under the reconnection lock's care: whether a drop (or a failed start) came since the current
    // attempt began, forgetting it.
    bool takeRequestToReconnectAgain();
    // Ends the reconnection unless it was asked for again meanwhile (and the link does not stop):
    // then false, and the request is taken. Once it returned true the thread touches nothing more.
    bool endReconnection();
    // Under the lock: the link closed and its requests in flight forgotten (returned for their
    // failure signals); the rest of a frame of the old link would corrupt the next one.
    FailedRequests takeLinkDown();
    // A number no request in the queue, the table or the coordinator has. Under the lock.
    std::uint32_t drawSequenceNumber();
    // Under the lock: asks for one writable event; false (logged) without a socket reactor.
    bool enableWritableNotification();
    // Under the lock: the requests awaiting responses, forgotten; returned for their failure signals.
    FailedRequests forgetSentRequests();
    // Under the lock: the queue emptied; its requests returned for their failure signals.
    FailedRequests discardPendingMessages();
    // Under the lock: the queue is written on a link that has just come up.
    void resumeWriting();
    // Whether messages or the rest of a frame wait to be written; takes the lock.
    bool hasUnwrittenMessages();
    // The one line and signal of a refused service; the link stays down until the next start.
    void refuseService(const UntrustedServiceError& error);
    void emitRequestsFailed(const FailedRequests& failed);
    // Under the lock: stops the reactor (when it runs), drops the reader and closes the socket.
    void closeLink();
    void openReaderAndReactor();

    const Clock& m_clock;
    mutable std::recursive_timed_mutex m_mutex;
    std::unique_ptr<ServiceLauncher> m_launcher;
    std::unique_ptr<Poco::Net::StreamSocket> m_socket;
    FrameOutlet m_outlet{*m_socket};
    bool m_isConnected = false;
    // Read without a lock; set and cleared under the reconnection lock, so that no reconnection
    // starts once it is set.
    std::atomic<bool> m_isStopping{false};
    // The reconnection lock: guards the three members below and the waits between attempts.
    std::mutex m_reconnectMutex;
    std::condition_variable m_reconnectWait;
    bool m_reconnecting = false;
    bool m_reconnectAgain = false;
    // Joinable only while a reconnection runs or after it ended and before the next one starts
    // (or a stop) joins it.
    std::thread m_reconnectThread;
    const std::uint16_t m_port;
    std::unique_ptr<GenericQovPbReader> m_reader;
    std::unique_ptr<CommServiceSocketReactor> m_reactor;
    RequestCoordinator m_coordinator;
    std::deque<MessageHandling> m_pendingMessages;
    std::map<std::uint32_t, MessageHandling> m_sentRequests;
    fundamentals::RandomNumberGenerator<std::uint32_t> m_sequenceGenerator{1, 0xFFFFFFFFU};
    authentication::UserOnlineState& m_userOnlineState;
    const std::chrono::milliseconds m_reconnectInterval;
    const std::uint8_t m_reconnectAttempts;
};

}  // namespace tolvan::service_message_interchange::internals
