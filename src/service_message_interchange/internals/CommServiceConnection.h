#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "fundamentals/SimpleClock.h"
#include "service_message_interchange/ProtocolDeclarations.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"
#include "service_message_interchange/internals/RequestCoordinator.h"

#include <QObject>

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

// The states of the link, each kept by the connection alone (see the table at CommServiceConnection).
enum class LinkState {
    // Not started, or stopped by its owner: no link and no reconnection.
    Stopped,
    // A start connects a fresh socket, on the starting thread.
    Connecting,
    // The link is up and its reactor watches it.
    Connected,
    // The link dropped or a start failed: the reconnect thread connects fresh sockets, its interval
    // apart, until one connects or its attempts are used up.
    Reconnecting,
    // A stop writes what waits (unless the service is to be killed) and then closes the link.
    Stopping,
    // The reconnection used up its attempts, or the service was refused: no link until a start.
    GivenUp,
};

// "stopped", "connecting", "connected", "reconnecting", "stopping", "given up".
const char* linkStateName(LinkState state);

// The client's end of the link to the local communication service: starts the service when
// needed, connects on loopback, writes its queue of messages when the socket is writable, reads
// and dispatches frames, matches responses through the request coordinator, resends requests that
// time out or are refused, and reconnects by itself after the link drops. Nothing is sent for a
// signed-out user. Every request that leaves the queue or the table without an accepted answer
// ends in one requestFailed. Writes never wait for the service: frames go through an outlet that
// keeps what the socket does not take, so a service that stops reading holds up neither the
// reactor thread nor a stop.
//
// The link is one state machine (LinkState). The state changes in onEvent alone, under the
// connection lock, and every event is defined in every state:
//
// event \ state  | stopped     | connecting     | connected        | reconnecting     | stopping     | given up
// start          | connecting  | connecting (a) | connected (b)    | connecting (c)   | (d)          | connecting
// stop           | stopping    | stopping (e)   | stopping         | stopping (e)     | (d)          | stopping
// drop           | stopped     | connecting     | reconnecting (f) | reconnecting (g) | stopping (h) | given up
// failed connect | stopped (i) | reconnecting   | connected (i)    | reconnecting (j) | stopping (i) | given up (i)
// connect        | stopped (i) | connected      | connected (i)    | connected        | stopping (i) | given up (i)
// give-up        | stopped (i) | given up (k)   | connected (i)    | given up (k)     | stopping (i) | given up (i)
// stop done      | stopped     | connecting     | connected        | reconnecting     | stopped (l)  | given up
// destruction    | stopping, then stopped, in every state (after a stop under way); nothing is signalled (m)
//
//   (a) Cannot come: a start holds the link lock until its attempt's outcome, so a second start
//       acts on the state that outcome left.
//   (b) "Already connected"; nothing happens.
//   (c) The start takes over from the reconnection: its wait ends and it ends without another
//       attempt; the start connects a fresh socket at once.
//   (d) The call waits until the stop under way has ended, then acts on "stopped".
//   (e) The attempt under way ends; its outcome comes as (i).
//   (f) disconnected, then the requests in flight fail; queued messages stay for the next link.
//       The reconnection has all its attempts, its first at once; a link that a reconnection made
//       and that dropped within one interval counts as that reconnection's failed attempt
//       instead, so a service that drops every link at once uses the attempts up.
//   (g) "Reconnecting to Communication Service is already in progress."
//   (h) The link is marked down: nothing more is written and the stop's wait ends at once.
//   (i) An outcome (failed connect, connect, give-up) counts only for the attempt of the current
//       epoch, which every change of state ends; the outcome of an attempt that a start, stop or
//       destruction took over is ignored in every state, and the attempt closes its own socket.
//   (j) Another attempt after the interval, while attempts are left.
//   (k) Every waiting request fails, queued or in flight, then connectingFailed: after the last
//       failed attempt, and at once for a service of another user.
//   (l) disconnected, then the failures of what the stop neither wrote nor had answered.
//   (m) Requests still held end without a signal: the owner is going away.
//
// Signals are said in the order of the transitions and other changes that caused them, whichever
// thread made those: each call posts them under the connection lock and, once it released every
// lock, one thread at a time emits what was posted. A call returns after what it posted was
// emitted, unless it was made by a receiver of the link's own signals.
//
// Threads: the owner's (start, stop, queueing, time-out checks), the reactor thread "Comm Service
// Socket Reactor" (reading, writing, drops) and the reconnect thread "Comm Service Reconnect".
// Locks, in this order on every path: the link lock (making and unmaking a link: the launcher,
// the connects, the reactor's start and stop), the socket library's lock of the observer whose
// callback runs, the connection lock (the state and all that the threads share: queue, table,
// coordinator, socket, reader, outlet), the reactor's lock, the coordinator's lock. The connection
// lock is never held while a thread or the network is waited for, nor while an observer is
// unregistered, so the reactor's callbacks simply take it.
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

    // Returns once the link is connected, or once its attempt failed and the reconnection took over
    // (or the service was refused).
    void start();
    // Returns once the link is closed: with killService at once, else once the queue was written,
    // the link dropped, a service that reads nothing held its socket full for 0.4 s, or 10 s passed.
    void stop(bool killService);
    bool isConnected() const;
    LinkState linkState() const;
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
    // The link dropped (the drop event of the table).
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
    using ConnectionLock = std::unique_lock<std::recursive_mutex>;

    enum class LinkEvent { Start, Stop, Drop, FailedConnect, Connect, GiveUp, StopDone, Destruction };
    // What an event brings along.
    struct EventDetails {
        // The epoch the attempt began in (failed connect, connect, give-up).
        std::uint64_t epoch = 0;
        // Connect: the fresh socket, connected.
        Poco::Net::StreamSocket* socket = nullptr;
        // Connect by a reconnection: the attempts it has left after this one.
        unsigned attemptsLeft = 0;
        // Give-up: why.
        const error_handling::TracedError* error = nullptr;
        // Stop done: what the stop neither wrote nor had answered.
        FailedRequests failed{};
        // Stop done of the destruction: nothing is signalled.
        bool silent = false;
    };
    enum class AttemptResult { Connected, Failed, Refused, TakenOver };
    struct AttemptOutcome {
        AttemptResult result = AttemptResult::TakenOver;
        std::string error;
    };

    // Under the connection lock: the one place the state changes (the table at the class). False
    // when the event changed nothing.
    bool onEvent(LinkEvent event, EventDetails details);
    bool onEvent(LinkEvent event);
    void setState(LinkState state);
    void startReconnection(unsigned attempts, bool waitFirst);
    // The reconnect thread's whole work for the epoch it was started in; joins the thread before it.
    void runReconnection(std::thread previous, std::uint64_t epoch, unsigned attempts, bool waitFirst);
    // Under the link lock: one attempt of the epoch with a fresh socket, its outcome given to onEvent.
    AttemptOutcome attemptConnection(std::uint64_t epoch, bool byReconnection, unsigned attemptsLeftAfter);
    // Under the link lock, without the connection lock: the reactor stopped (its thread joined), the
    // reader dropped, the socket closed. Nothing when no link is open.
    void retireLink();
    // The link lock, taken once no stop is under way.
    std::unique_lock<std::mutex> lockLinkAfterAnyStop();
    // Under the connection lock: what the stop waits for and leaves; the failures it will say.
    FailedRequests drainForStop(ConnectionLock& lock, bool killService);
    // Under the connection lock: writes and reads happen on an open link that did not drop.
    bool linkCarriesFrames() const;
    bool hasUnwrittenMessagesLocked() const;

    // Under the connection lock: the signal is said, in order, by deliverSignals.
    void post(std::function<void()> signal);
    void postRequestsFailed(const FailedRequests& failed);
    // Without any lock of the link held: says what is posted, until what this thread posted was said.
    void deliverSignals();
    // Says the posted signals when a call ends, however it ends; constructed before any lock.
    struct DeliverOnExit {
        CommServiceConnection& connection;
        ~DeliverOnExit() { connection.deliverSignals(); }
    };

    // The drop event, from the reactor or a caller.
    void onLinkDropped();
    bool sendMessage(MessageHandling& message);
    ReadResult readMessage();
    bool handleResponse(MessageHandling& out, std::uint32_t rseq, const qov::protocols::pb::Header& header,
                        const std::string& content);
    // Under the connection lock: the resend step of a timed-out or rejected request.
    void resendRequest(std::uint32_t timedOutOseq);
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

    const Clock& m_clock;
    // The connection lock.
    mutable std::recursive_mutex m_mutex;
    // The link lock: held while a link is made or unmade, never while the connection lock is.
    std::mutex m_linkMutex;
    // Every change of state, of the link's writing and of the signals said.
    std::condition_variable_any m_changed;
    std::unique_ptr<ServiceLauncher> m_launcher;
    // The current link's socket; every connect gives it a fresh one.
    std::unique_ptr<Poco::Net::StreamSocket> m_socket;
    FrameOutlet m_outlet{*m_socket};
    LinkState m_state = LinkState::Stopped;
    // Changes with every change of state: an attempt's outcome counts only in its own epoch.
    std::uint64_t m_epoch = 0;
    // The current link is open and did not drop; only while connected or stopping.
    bool m_linkUp = false;
    // Whether a reconnection made the current link, when, and the attempts it had left then.
    bool m_linkByReconnection = false;
    std::chrono::steady_clock::time_point m_linkMadeAt;
    unsigned m_linkAttemptsLeft = 0;
    // Joinable while a reconnection runs, or after it ended and before the next one (which joins
    // it), a stop or the destruction.
    std::thread m_reconnectThread;
    // Signals posted and not yet said, how many were posted and said, the thread saying them, and
    // the last one each thread posted.
    std::deque<std::function<void()>> m_signals;
    std::uint64_t m_signalsPosted = 0;
    std::uint64_t m_signalsSaid = 0;
    std::thread::id m_signalSayer;
    std::vector<std::pair<std::thread::id, std::uint64_t>> m_postedBy;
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
