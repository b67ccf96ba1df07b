#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "fundamentals/SimpleClock.h"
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

namespace tolvan::protocols::overlay_for_client {
class OverlayFrontendInitDataRequest;
class OverlayToClientRequest;
}  // namespace tolvan::protocols::overlay_for_client

namespace tolvan::service_message_interchange::internals {

class CommServiceSocketReactor;
class GenericQovPbReader;
class ServiceLauncher;
enum class ReadResult : int;

// Has the communication service started when it does not run (throws "Service manager could not
// start the service!" when that fails).
void startCommService(ServiceLauncher& launcher);
// Connects the socket to 127.0.0.1:port within a second, its descriptor closed on exec.
void connectToCommService(Poco::Net::StreamSocket& socket, std::uint16_t port);

// The client's end of the link to the local communication service: starts the service when
// needed, connects on loopback, writes its queue of messages when the socket is writable, reads
// and dispatches frames, matches responses through the request coordinator, resends requests that
// time out or are refused, and reconnects by itself after the link drops. Nothing is sent for a
// signed-out user. Every request that leaves the queue or the table without an accepted answer
// ends in one requestFailed.
//
// Threads: the owner's (start, stop, queueing, time-out checks), the reactor thread "Comm Service
// Socket Reactor" (reading, writing, disconnections) and the reconnect thread "Comm Service
// Reconnect". Signals are emitted on the thread that detects the event, never under the
// connection lock's first level on the reading path. Lock order on every path: the connection
// lock, the reactor's lock, the coordinator's lock.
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

    // The socket the send functions of queued messages write on; used under the connection lock.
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
    void startReconnectThread();

public:
    void readMessages();

protected:
    // A request the service sent to the client (its oseq non-zero); called without the lock.
    virtual void handleRequest(const qov::protocols::pb::Header& header, const std::string& content);

private:
    using FailedRequests = std::vector<std::pair<std::uint32_t, std::string>>;

    // Takes the lock on the reactor thread unless the reactor stops meanwhile.
    bool lockOnReactorThread(std::unique_lock<std::recursive_timed_mutex>& lock);
    bool sendMessage(MessageHandling& message);
    ReadResult readMessage();
    bool handleResponse(MessageHandling& out, std::uint32_t rseq, const qov::protocols::pb::Header& header,
                        const std::string& content);
    void reconnectWithManyAttempts(unsigned attempts, std::chrono::milliseconds interval);
    void reconnect();
    // A number no request in the queue, the table or the coordinator has. Under the lock.
    std::uint32_t drawSequenceNumber();
    // Under the lock: asks for one writable event; false (logged) without a socket reactor.
    bool enableWritableNotification();
    // Under the lock: the requests awaiting responses, forgotten; returned for their failure signals.
    FailedRequests forgetSentRequests();
    void emitRequestsFailed(const FailedRequests& failed);
    // Under the lock: stops the reactor (when it runs), drops the reader and closes the socket.
    void closeLink();
    void openReaderAndReactor();

    const Clock& m_clock;
    mutable std::recursive_timed_mutex m_mutex;
    std::unique_ptr<ServiceLauncher> m_launcher;
    std::unique_ptr<Poco::Net::StreamSocket> m_socket;
    bool m_isConnected = false;
    std::atomic<bool> m_isStopping{false};
    std::thread m_reconnectThread;
    std::atomic<bool> m_reconnecting{false};
    std::mutex m_reconnectWaitMutex;
    std::condition_variable m_reconnectWait;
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
