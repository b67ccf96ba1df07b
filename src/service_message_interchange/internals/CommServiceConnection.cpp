/*
 * Runs the client's end of a loopback TCP link: it queues outgoing messages, writes them when the
 * socket is writable, matches answers to requests and resends those that went unanswered. A
 * request moves from the pending queue to the sent map and the coordinator, where both know it by
 * the number of its current attempt. The connection mutex guards the state, the queues and the
 * reader. Outcomes are not emitted under it but posted to a queue, which deliverSignals empties
 * once the lock is released.
 */
#include "service_message_interchange/internals/CommServiceConnection.h"

#include "authentication/UserOnlineState.h"
#include "operating_system/SocketOwners.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CommProtocolWriter.h"
#include "service_message_interchange/internals/CommServiceSocketReactor.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/ServiceLauncher.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <qov_pb.pb.h>
#include <tolvan_overlay_for_client.pb.h>

#include <fcntl.h>
#include <unistd.h>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;

namespace {

// Refuses a service whose socket belongs to neither this user nor root (see UntrustedServiceError)
// or whose owner cannot be told (see UnknownServiceOwnerError).
void checkCommServiceOwner(Poco::Net::StreamSocket& socket, std::uint16_t port)
{
    // The service's end is named first and this socket's own end second; the pair of ports singles
    // out this one connection.
    const std::vector<uid_t> owners = operating_system::peerSocketOwners(
        {operating_system::ipv4Loopback, port}, {operating_system::ipv4Loopback, socket.address().port()}, true);
    if (owners.empty()) {
        throw UnknownServiceOwnerError(fmt::format(
            "Refusing the Communication Service on 127.0.0.1:{}: the owner of its socket cannot be told.", port));
    }
    // One foreign owner among several is enough to refuse. For user 1000, the owners {0, 1000}
    // pass and {1000, 1001} throw.
    for (const uid_t owner : owners) {
        if (owner != ::getuid() && owner != 0) {
            throw UntrustedServiceError(fmt::format(
                "Refusing the Communication Service on 127.0.0.1:{}: its socket belongs to user {}, neither this "
                "user nor root.",
                port, operating_system::describeUser(owner)));
        }
    }
}

}  // namespace

// A normal return means that the service was already running or that its start was accepted.
// Nothing here waits until its port takes connections.
void startCommService(ServiceLauncher& launcher)
{
    if (launcher.isRunning()) {
        return;
    }
    Logger::Info("Starting Communication Service.");
    if (!launcher.startAsService()) {
        throw error_handling::TracedError("Service manager could not start the service!");
    }
}

void connectToCommService(Poco::Net::StreamSocket& socket, std::uint16_t port)
{
    Logger::Info("Connecting to Communication Service.");
    try {
        // The attempt is given up after one second.
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
        // Processes the client starts must not inherit the link.
        const int descriptor = socket.impl()->sockfd();
        ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    } catch (const Poco::Exception& error) {
        // Why, in the message itself: "Net Exception: Network is unreachable" is what a person needs.
        throw error_handling::TracedError("Unable to establish socket connection: " + error.displayText(), error);
    }
    // The owner can be checked only after connecting, because the lookup needs the local port the
    // connection was given. On refusal the socket is closed and the same exception goes on, so
    // callers can still tell an unknown owner from a foreign one.
    try {
        checkCommServiceOwner(socket, port);
    } catch (...) {
        socket.close();
        throw;
    }
}

// Members are initialised in the order the class declares them, not the order written here. The
// reactor is handed m_mutex and *m_socket, so both must be declared before it.
CommServiceConnection::CommServiceConnection(std::unique_ptr<ServiceLauncher> launcher,
                                             authentication::UserOnlineState& userOnlineState, std::uint16_t port,
                                             std::chrono::milliseconds reconnectInterval,
                                             std::uint8_t reconnectAttempts, const Clock& clock)
    : m_clock(clock), m_launcher(std::move(launcher)), m_socket(std::make_unique<Poco::Net::StreamSocket>()),
      m_port(port), m_reactor(std::make_unique<CommServiceSocketReactor>(m_mutex, *m_socket)), m_coordinator(clock),
      m_userOnlineState(userOnlineState), m_reconnectInterval(reconnectInterval), m_reconnectAttempts(reconnectAttempts)
{
    // Direct connections run the slot in the thread that emits, without a Qt event loop in
    // between. The slots for reading and writing therefore take the connection lock themselves.
    connect(m_reactor.get(), &CommServiceSocketReactor::socketClosed, this, &CommServiceConnection::onLinkDropped,
            Qt::DirectConnection);
    connect(m_reactor.get(), &CommServiceSocketReactor::socketError, this, &CommServiceConnection::onLinkDropped,
            Qt::DirectConnection);
    connect(m_reactor.get(), &CommServiceSocketReactor::socketReadable, this, &CommServiceConnection::readMessages,
            Qt::DirectConnection);
    connect(m_reactor.get(), &CommServiceSocketReactor::socketWritable, this, &CommServiceConnection::sendMessages,
            Qt::DirectConnection);
    // Emitted under the connection lock, which the time-out check and the reading hold.
    connect(
        &m_coordinator, &RequestCoordinator::requestTimedOut, this, [this](std::uint32_t oseq) { resendRequest(oseq); },
        Qt::DirectConnection);
}

bool CommServiceConnection::isConnected() const
{
    const std::lock_guard lock(m_mutex);
    return m_state == LinkState::Connected;
}

LinkState CommServiceConnection::linkState() const
{
    const std::lock_guard lock(m_mutex);
    return m_state;
}

void CommServiceConnection::clearTimedOutRequests()
{
    // Declared before the lock and so destroyed after it: the posted signals are delivered once
    // the mutex is free. Swapping the two lines would run receivers under the lock.
    const DeliverOnExit deliver{*this};
    const std::lock_guard lock(m_mutex);
    m_coordinator.clearTimedOutRequests();
}

// The caller holds the connection lock. Signals are numbered by a running total, and each thread's
// entry keeps the number of its latest one: if thread A posts two signals and B then posts a
// third, the entries are A with 2 and B with 3.
void CommServiceConnection::post(std::function<void()> signal)
{
    m_signals.push_back(std::move(signal));
    ++m_signalsPosted;
    const std::thread::id self = std::this_thread::get_id();
    for (auto& [thread, last] : m_postedBy) {
        if (thread == self) {
            last = m_signalsPosted;
            return;
        }
    }
    m_postedBy.emplace_back(self, m_signalsPosted);
}

void CommServiceConnection::postRequestsFailed(const FailedRequests& failed)
{
    for (const auto& [oseq, name] : failed) {
        post([this, oseq = oseq, name = name] { emit requestFailed(oseq, name); });
    }
}

// Returns once everything the calling thread posted has been said, by itself or by another thread.
// Only one thread says signals at a time, which keeps them in the order they were posted. A thread
// that posted nothing has a mark of 0 and leaves at once.
void CommServiceConnection::deliverSignals()
{
    std::unique_lock lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    std::uint64_t mine = 0;
    for (auto entry = m_postedBy.begin(); entry != m_postedBy.end(); ++entry) {
        if (entry->first == self) {
            mine = entry->second;
            m_postedBy.erase(entry);
            break;
        }
    }
    // A receiver's own call: what it posted is said after the signal it receives, by this thread.
    if (m_signalSayer == self) {
        return;
    }
    // With marks A = 2 and B = 3, A may take all three signals while B waits. When A has raised
    // m_signalsSaid to 3 and given up its role, B wakes, finds its mark reached and returns.
    while (m_signalsSaid < mine) {
        if (m_signalSayer != std::thread::id()) {
            m_changed.wait(lock);
            continue;
        }
        m_signalSayer = self;
        // Receivers and other threads can post while the lock is open, so the queue is looked at
        // again after each batch.
        while (!m_signals.empty()) {
            std::deque<std::function<void()>> said;
            said.swap(m_signals);
            // Receivers run without the lock, so they may call back into the connection, for
            // instance to queue another message.
            lock.unlock();
            for (const auto& signal : said) {
                try {
                    signal();
                } catch (const std::exception& error) {
                    // The signals behind it are still said, and by a thread that goes on saying them.
                    Logger::Error("A receiver of the Communication Service link failed: {}",
                                  error_handling::shortErrorMessage(error));
                } catch (...) {
                    Logger::Error("A receiver of the Communication Service link failed.");
                }
            }
            lock.lock();
            // Counted only after the whole batch was said; counting earlier would let a waiting
            // thread return before its receivers had run.
            m_signalsSaid += said.size();
        }
        m_signalSayer = std::thread::id();
        m_changed.notify_all();
    }
}

// The caller holds the lock. A number is skipped while the coordinator, the sent map or the
// pending queue uses it, since a duplicate would make an answer match the wrong request. A resend
// waiting in the queue still reserves its original number.
std::uint32_t CommServiceConnection::drawSequenceNumber()
{
    const auto taken = [this](std::uint32_t oseq) {
        if (m_coordinator.hasRequest(oseq) || m_sentRequests.count(oseq) != 0) {
            return true;
        }
        for (const MessageHandling& pending : m_pendingMessages) {
            if (pending.oseq == oseq) {
                return true;
            }
        }
        return false;
    };
    std::uint32_t oseq = m_sequenceGenerator();
    while (taken(oseq)) {
        oseq = m_sequenceGenerator();
    }
    return oseq;
}

// The notification is armed for a single event, so sendMessages arms it again whenever bytes are
// left waiting in the outlet.
bool CommServiceConnection::enableWritableNotification()
{
    if (!m_reactor->enableSocketWritableNotificationOnce()) {
        Logger::Warning("Tried to enable socket writable notification on deleted socket reactor");
        return false;
    }
    return true;
}

// Returns the sequence number under which a request's outcome will be signalled. Zero means that
// the message was refused, but a queued message that is not a request also returns 0, as it never
// gets a number.
std::uint32_t CommServiceConnection::queueGenericMessage(const std::string& name, Send send, Validator validator,
                                                         std::chrono::milliseconds timeout, std::uint8_t attempts)
{
    const std::lock_guard lock(m_mutex);
    // Stopped by its owner (not merely never started) counts as stopping until the next start.
    if (m_state == LinkState::Stopping || (m_state == LinkState::Stopped && m_epoch != 0)) {
        Logger::Warning("The connection is stopping. Message '{}' will not be scheduled.", name);
        return 0;
    }
    if (!m_userOnlineState.isUserLoggedIn()) {
        Logger::Warning("User is logged out. Message '{}' will not be scheduled.", name);
        return 0;
    }
    if (m_state != LinkState::Connected) {
        Logger::Warning("No connection to Communication Service. Message '{}' will not be scheduled.", name);
        return 0;
    }
    MessageHandling message{name, std::move(send), std::move(validator), timeout, attempts, 0, true};
    if (message.isRequest()) {
        message.oseq = drawSequenceNumber();
    }
    const std::uint32_t oseq = message.oseq;
    m_pendingMessages.push_back(std::move(message));
    if (!enableWritableNotification()) {
        // Refused, so never signalled: it must not go out later either.
        m_pendingMessages.pop_back();
        return 0;
    }
    return oseq;
}

// A stopping link still counts, so that queued messages can go out and answers can come in while
// the stop waits for the queue to empty. The caller holds the lock.
bool CommServiceConnection::linkCarriesFrames() const
{
    return m_linkUp && (m_state == LinkState::Connected || m_state == LinkState::Stopping);
}

void CommServiceConnection::sendMessages()
{
    const DeliverOnExit deliver{*this};
    const std::lock_guard lock(m_mutex);
    if (!linkCarriesFrames()) {
        return;
    }
    FailedRequests dropped;
    try {
        // The rest of a frame goes first; while the socket has no room for it, nothing else.
        if (!m_outlet.flush()) {
            enableWritableNotification();
            return;
        }
        while (!m_pendingMessages.empty()) {
            // A copy, so that the original stays at the head of the queue if sending fails or
            // throws.
            MessageHandling message = m_pendingMessages.front();
            // Checked for each message, as the user may have logged out since it was queued.
            // Dropped requests are reported as failed; other messages are only logged.
            if (!m_userOnlineState.isUserLoggedIn()) {
                Logger::Warning("User is logged out. Message '{}' will not be sent.", message.name);
                if (message.isRequest()) {
                    dropped.emplace_back(message.oseq, message.name);
                }
                m_pendingMessages.pop_front();
                continue;
            }
            if (!sendMessage(message)) {
                break;
            }
            // Removed even if the outlet could not write all of it: the remaining bytes now belong
            // to the outlet, and the next call flushes them before it starts another frame.
            m_pendingMessages.pop_front();
            if (m_outlet.isWaiting()) {
                // The service takes no more for now: the next writable event brings the rest.
                Logger::Info("The Communication Service takes no more bytes for now; {} bytes wait to be "
                             "written, {} messages behind them.",
                             m_outlet.waitingBytes(), m_pendingMessages.size());
                enableWritableNotification();
                break;
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Error while sending messages to Comm Service: {}", error_handling::shortErrorMessage(error));
    }
    // Placed after the try block, so that requests dropped before an exception are still reported.
    postRequestsFailed(dropped);
    // A stop waits for the queue to empty.
    m_changed.notify_all();
}

// The first attempt goes out under the number its caller was given, and each resend under a fresh
// one. If request 7 is resent as 12, the sent map holds it under 12 while message.oseq stays 7,
// and a late answer to 7 no longer matches this request.
bool CommServiceConnection::sendMessage(MessageHandling& message)
{
    std::uint32_t oseq = 0;
    if (message.isRequest()) {
        oseq = message.isFirstAttempt ? message.oseq : drawSequenceNumber();
    }
    Logger::Info("Sending {} [oseq: {}] to Communication Service.", message.name, oseq);
    const bool sent = message.send(oseq);
    // Registering after the send loses no answer, because readMessage needs the same lock and
    // cannot run in between.
    if (sent && message.isRequest()) {
        m_coordinator.addRequest(oseq, message.validator, message.timeout);
        m_sentRequests.emplace(oseq, message);
    }
    return sent;
}

void CommServiceConnection::readMessages()
{
    const DeliverOnExit deliver{*this};
    {
        const std::lock_guard lock(m_mutex);
        if (!linkCarriesFrames() || !m_reader) {
            return;
        }
        Logger::Debug("Reading from Comm Service socket: {} available bytes.", m_socket->available());
    }
    // The lock is taken anew for each frame, because readMessage locks by itself and runs request
    // handlers unlocked. The link may change in between, hence the repeated check. With no
    // buffered data left, the loop ends and the next readable event goes on.
    while (readMessage() == ReadResult::MessageRead) {
        const std::lock_guard lock(m_mutex);
        if (!linkCarriesFrames() || !m_reader || !m_reader->hasData()) {
            break;
        }
    }
}

ReadResult CommServiceConnection::readMessage()
{
    ConnectionLock lock(m_mutex);
    if (!linkCarriesFrames() || !m_reader) {
        return ReadResult::ConnectionClosed;
    }
    qov::protocols::pb::Header header;
    std::string content;
    // A frame already pending is taken without waiting on the socket for one that is not there.
    ReadResult result = m_reader->hasData() ? m_reader->tryReadFromBuffer(header, content) : ReadResult::NeedMoreData;
    // With part of a frame buffered and nothing on the socket, this reports NeedMoreData instead
    // of waiting under the lock. With an empty buffer it reads even when 0 bytes are available,
    // since a closed socket also shows up as readable with nothing to read.
    if (result == ReadResult::NeedMoreData && (!m_reader->hasData() || m_socket->available() > 0)) {
        result = m_reader->readWholePacket(header, content, 1);
    }
    switch (result) {
    case ReadResult::ReadFailed:
    case ReadResult::HeaderParseFailed:
    case ReadResult::ConnectionClosed:
        Logger::Error("Error reading message from Communication Service. Code: {}", static_cast<int>(result));
        return result;
    case ReadResult::NeedMoreData:
        return result;
    case ReadResult::MessageRead:
        break;
    default:
        throw error_handling::TracedError("Unknown read response code: " + std::to_string(static_cast<int>(result)));
    }
    // A non-zero oseq marks a request from the service, a non-zero rseq an answer to one of ours,
    // and a frame with neither is a plain message. Requests are handled with the lock released.
    if (header.oseq() != 0) {
        lock.unlock();
        handleRequest(header, content);
    } else if (header.rseq() != 0) {
        MessageHandling answered;
        if (handleResponse(answered, header.rseq(), header, content)) {
            // Reports the original number, not rseq: a request queued as 7 and answered as 12
            // succeeds as 7.
            post([this, oseq = answered.oseq, name = answered.name] { emit requestSucceeded(oseq, name); });
        }
    } else {
        // Header and content are captured by value, because the signal is emitted after these
        // locals are gone.
        post([this, header, content = std::move(content)] { emit messageReceived(header, content); });
    }
    return ReadResult::MessageRead;
}

// The caller holds the lock. An answer the coordinator turns down is treated like a time-out: the
// request uses up another attempt or fails, and false keeps the caller from reporting success.
bool CommServiceConnection::handleResponse(MessageHandling& out, std::uint32_t rseq,
                                           const qov::protocols::pb::Header& header, const std::string& content)
{
    if (!m_coordinator.hasRequest(rseq) || m_sentRequests.count(rseq) == 0) {
        Logger::Warning("Received response [rseq: {}] to a non-existent request!", rseq);
        return false;
    }
    if (m_coordinator.handleResponse(header, content)) {
        out = std::move(m_sentRequests.at(rseq));
        m_sentRequests.erase(rseq);
        return true;
    }
    resendRequest(rseq);
    return false;
}

// The entry for callers that do not hold the lock; resendRequest itself expects it to be held.
void CommServiceConnection::queueResendMessage(std::uint32_t timedOutOseq)
{
    const DeliverOnExit deliver{*this};
    const std::lock_guard lock(m_mutex);
    resendRequest(timedOutOseq);
}

// Takes the attempt out of the sent map first, so a second report of the same number finds nothing
// and has no effect. The attempts count resends, not sends: with 2, a request goes out up to three
// times (2, 1, 0 left) before it is reported as failed.
void CommServiceConnection::resendRequest(std::uint32_t timedOutOseq)
{
    const auto found = m_sentRequests.find(timedOutOseq);
    if (found == m_sentRequests.end()) {
        return;
    }
    MessageHandling message = std::move(found->second);
    m_sentRequests.erase(found);
    const bool loggedIn = m_userOnlineState.isUserLoggedIn();
    if (message.attemptsLeft > 0 && loggedIn && m_state == LinkState::Connected) {
        Logger::Warning("Queuing request {} [original oseq: {}; previous oseq: {}] to be resent. Attempts left: {}.",
                        message.name, message.oseq, timedOutOseq, message.attemptsLeft);
        message.isFirstAttempt = false;
        --message.attemptsLeft;
        // Resends join the end of the queue, behind messages already waiting, and get their new
        // number only when they are sent.
        m_pendingMessages.push_back(std::move(message));
        enableWritableNotification();
        return;
    }
    if (message.attemptsLeft > 0) {
        const bool stopping = m_state == LinkState::Stopping || m_state == LinkState::Stopped;
        const char* reason = !loggedIn  ? "User is logged out"
                             : stopping ? "The connection is stopping"
                                        : "No connection to CommunicationService";
        Logger::Warning("{}. Message '{}' will not be resent.", reason, message.name);
    } else {
        Logger::Error("Request {} [original oseq: {}; last attempt's oseq: {}] failed!", message.name, message.oseq,
                      timedOutOseq);
    }
    postRequestsFailed({{message.oseq, message.name}});
}

// Empties the sent map and the coordinator together, as handleResponse accepts an answer only if
// both know it. The failures are returned, not posted, so the caller has to pass them on, under
// their original numbers.
CommServiceConnection::FailedRequests CommServiceConnection::forgetSentRequests()
{
    FailedRequests failed;
    for (const auto& [oseq, message] : m_sentRequests) {
        failed.emplace_back(message.oseq, message.name);
    }
    m_sentRequests.clear();
    m_coordinator.clearRequests();
    return failed;
}

// Messages that are not requests vanish without a report, since nobody holds a number for them.
CommServiceConnection::FailedRequests CommServiceConnection::discardPendingMessages()
{
    FailedRequests failed;
    for (const MessageHandling& message : m_pendingMessages) {
        if (message.isRequest()) {
            failed.emplace_back(message.oseq, message.name);
        }
    }
    m_pendingMessages.clear();
    // The rest of a half-written frame goes too; at the start of a new link the service could not
    // make sense of it.
    m_outlet.discard();
    return failed;
}

void CommServiceConnection::resumeWriting()
{
    // What was queued while the link was down has no writable event of its own coming.
    if (!m_pendingMessages.empty()) {
        enableWritableNotification();
    }
}

// The caller holds the lock. An empty queue is not enough, because the last message leaves it
// while part of its frame may still wait in the outlet.
bool CommServiceConnection::hasUnwrittenMessagesLocked() const
{
    return !m_pendingMessages.empty() || m_outlet.isWaiting();
}

}  // namespace tolvan::service_message_interchange::internals
