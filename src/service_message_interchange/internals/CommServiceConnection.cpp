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
#include <pthread.h>
#include <unistd.h>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;

namespace {

constexpr std::chrono::seconds connectionLockWait(1);
constexpr std::chrono::seconds pendingMessagesWait(10);
// How long a stop waits, in all, on a socket that the service does not empty: a service that stops
// reading must not hold up the client's shut-down, while a busy one still gets the last messages.
constexpr std::chrono::milliseconds stalledServiceWait(400);
constexpr std::chrono::milliseconds pendingMessagesPoll(20);

// Refuses a service whose socket belongs to neither this user nor root (see UntrustedServiceError)
// or whose owner cannot be told (see UnknownServiceOwnerError).
void checkCommServiceOwner(Poco::Net::StreamSocket& socket, std::uint16_t port)
{
    const std::vector<uid_t> owners = operating_system::peerSocketOwners(
        {operating_system::ipv4Loopback, port}, {operating_system::ipv4Loopback, socket.address().port()}, true);
    if (owners.empty()) {
        throw UnknownServiceOwnerError(fmt::format(
            "Refusing the Communication Service on 127.0.0.1:{}: the owner of its socket cannot be told.", port));
    }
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
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
        // Processes the client starts must not inherit the link.
        const int descriptor = socket.impl()->sockfd();
        ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError("Unable to establish socket connection!", error);
    }
    try {
        checkCommServiceOwner(socket, port);
    } catch (...) {
        socket.close();
        throw;
    }
}

CommServiceConnection::CommServiceConnection(std::unique_ptr<ServiceLauncher> launcher,
                                             authentication::UserOnlineState& userOnlineState, std::uint16_t port,
                                             std::chrono::milliseconds reconnectInterval,
                                             std::uint8_t reconnectAttempts, const Clock& clock)
    : m_clock(clock), m_launcher(std::move(launcher)), m_socket(std::make_unique<Poco::Net::StreamSocket>()),
      m_port(port), m_reactor(std::make_unique<CommServiceSocketReactor>(m_mutex, *m_socket)), m_coordinator(clock),
      m_userOnlineState(userOnlineState), m_reconnectInterval(reconnectInterval), m_reconnectAttempts(reconnectAttempts)
{
    connect(m_reactor.get(), &CommServiceSocketReactor::socketClosed, this, &CommServiceConnection::onLinkDropped,
            Qt::DirectConnection);
    connect(m_reactor.get(), &CommServiceSocketReactor::socketError, this, &CommServiceConnection::onLinkDropped,
            Qt::DirectConnection);
    connect(m_reactor.get(), &CommServiceSocketReactor::socketReadable, this, &CommServiceConnection::readMessages,
            Qt::DirectConnection);
    connect(m_reactor.get(), &CommServiceSocketReactor::socketWritable, this, &CommServiceConnection::sendMessages,
            Qt::DirectConnection);
    connect(&m_coordinator, &RequestCoordinator::requestTimedOut, this, &CommServiceConnection::queueResendMessage,
            Qt::DirectConnection);
}

CommServiceConnection::~CommServiceConnection()
{
    // Ends a reconnection that still waits between its attempts; a drop from here on starts none,
    // so no thread is left to the member's destructor.
    std::thread reconnection;
    {
        const std::lock_guard lock(m_reconnectMutex);
        m_isStopping = true;
        reconnection = std::move(m_reconnectThread);
    }
    m_reconnectWait.notify_all();
    if (reconnection.joinable()) {
        reconnection.join();
    }
    if (m_reactor->isRunning()) {
        m_reactor->stop();
    }
    Logger::Debug("CommServiceConnection destroyed.");
}

void CommServiceConnection::openReaderAndReactor()
{
    if (!m_reactor->isRunning()) {
        m_reader = std::make_unique<GenericQovPbReader>(*m_socket);
        m_reactor->start();
    }
}

void CommServiceConnection::closeLink()
{
    if (m_reactor->isRunning()) {
        m_reactor->stop();
    }
    m_reader.reset();
    m_socket->close();
}

void CommServiceConnection::start()
{
    {
        // Before anything that asks for it: a start that fails must be able to reconnect.
        const std::lock_guard stopping(m_reconnectMutex);
        m_isStopping = false;
    }
    std::unique_lock lock(m_mutex);
    if (m_isConnected) {
        Logger::Debug("Already connected to Communication Service.");
        return;
    }
    try {
        startCommService(*m_launcher);
        m_outlet.discard();
        connectToCommService(*m_socket, m_port);
        openReaderAndReactor();
        m_isConnected = true;
        resumeWriting();
        lock.unlock();
        Logger::Info("Connected to Communication Service on port {}.", m_port);
        emit connected();
    } catch (const UntrustedServiceError& error) {
        if (lock.owns_lock()) {
            lock.unlock();
        }
        refuseService(error);
    } catch (const std::exception& error) {
        if (lock.owns_lock()) {
            lock.unlock();
        }
        Logger::Error("Could not start or connect to Communication Service! {}",
                      error_handling::shortErrorMessage(error));
        startReconnectThread();
    }
}

bool CommServiceConnection::isConnected() const
{
    const std::lock_guard lock(m_mutex);
    return m_isConnected;
}

void CommServiceConnection::clearTimedOutRequests()
{
    const std::lock_guard lock(m_mutex);
    m_coordinator.clearTimedOutRequests();
}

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

bool CommServiceConnection::enableWritableNotification()
{
    if (!m_reactor->enableSocketWritableNotificationOnce()) {
        Logger::Warning("Tried to enable socket writable notification on deleted socket reactor");
        return false;
    }
    return true;
}

std::uint32_t CommServiceConnection::queueGenericMessage(const std::string& name, Send send, Validator validator,
                                                         std::chrono::milliseconds timeout, std::uint8_t attempts)
{
    if (m_isStopping) {
        Logger::Warning("The connection is stopping. Message '{}' will not be scheduled.", name);
        return 0;
    }
    if (!m_userOnlineState.isUserLoggedIn()) {
        Logger::Warning("User is logged out. Message '{}' will not be scheduled.", name);
        return 0;
    }
    const std::lock_guard lock(m_mutex);
    if (m_isStopping) {
        Logger::Info("The connection is stopping. Message '{}' will not be scheduled.", name);
        return 0;
    }
    if (!m_isConnected) {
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

void CommServiceConnection::sendMessages()
{
    FailedRequests dropped;
    {
        std::unique_lock lock(m_mutex, std::defer_lock);
        if (!lockOnReactorThread(lock)) {
            return;
        }
        try {
            // The rest of a frame goes first; while the socket has no room for it, nothing else.
            if (!m_outlet.flush()) {
                enableWritableNotification();
                return;
            }
            while (!m_pendingMessages.empty()) {
                MessageHandling message = m_pendingMessages.front();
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
    }
    emitRequestsFailed(dropped);
}

bool CommServiceConnection::sendMessage(MessageHandling& message)
{
    std::uint32_t oseq = 0;
    if (message.isRequest()) {
        oseq = message.isFirstAttempt ? message.oseq : drawSequenceNumber();
    }
    Logger::Info("Sending {} [oseq: {}] to Communication Service.", message.name, oseq);
    const bool sent = message.send(oseq);
    if (sent && message.isRequest()) {
        m_coordinator.addRequest(oseq, message.validator, message.timeout);
        m_sentRequests.emplace(oseq, message);
    }
    return sent;
}

bool CommServiceConnection::lockOnReactorThread(std::unique_lock<std::recursive_timed_mutex>& lock)
{
    // A thread that stops the reactor holds the lock while it waits for this thread to end.
    while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
        if (!m_reactor->isRunning()) {
            return false;
        }
    }
    return true;
}

void CommServiceConnection::readMessages()
{
    {
        std::unique_lock lock(m_mutex, std::defer_lock);
        if (!lockOnReactorThread(lock) || !m_reader) {
            return;
        }
        Logger::Debug("Reading from Comm Service socket: {} available bytes.", m_socket->available());
    }
    while (readMessage() == ReadResult::MessageRead) {
        std::unique_lock lock(m_mutex, std::defer_lock);
        if (!lockOnReactorThread(lock) || !m_reader || !m_reader->hasData()) {
            break;
        }
    }
}

ReadResult CommServiceConnection::readMessage()
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!lockOnReactorThread(lock) || !m_reader) {
        return ReadResult::ConnectionClosed;
    }
    qov::protocols::pb::Header header;
    std::string content;
    // A frame already pending is taken without waiting on the socket for one that is not there.
    ReadResult result = m_reader->hasData() ? m_reader->tryReadFromBuffer(header, content) : ReadResult::NeedMoreData;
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
    if (header.oseq() != 0) {
        lock.unlock();
        handleRequest(header, content);
    } else if (header.rseq() != 0) {
        MessageHandling answered;
        if (handleResponse(answered, header.rseq(), header, content)) {
            lock.unlock();
            emit requestSucceeded(answered.oseq, answered.name);
        }
    } else {
        lock.unlock();
        emit messageReceived(header, content);
    }
    return ReadResult::MessageRead;
}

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
    queueResendMessage(rseq);
    return false;
}

void CommServiceConnection::queueResendMessage(std::uint32_t timedOutOseq)
{
    std::unique_lock lock(m_mutex);
    const auto found = m_sentRequests.find(timedOutOseq);
    if (found == m_sentRequests.end()) {
        return;
    }
    MessageHandling message = std::move(found->second);
    m_sentRequests.erase(found);
    const bool loggedIn = m_userOnlineState.isUserLoggedIn();
    if (message.attemptsLeft > 0 && !m_isStopping && loggedIn && m_isConnected) {
        Logger::Warning("Queuing request {} [original oseq: {}; previous oseq: {}] to be resent. Attempts left: {}.",
                        message.name, message.oseq, timedOutOseq, message.attemptsLeft);
        message.isFirstAttempt = false;
        --message.attemptsLeft;
        m_pendingMessages.push_back(std::move(message));
        enableWritableNotification();
        return;
    }
    lock.unlock();
    if (message.attemptsLeft > 0) {
        const char* reason = !loggedIn        ? "User is logged out"
                             : !isConnected() ? "No connection to CommunicationService"
                                              : "The connection is stopping";
        Logger::Warning("{}. Message '{}' will not be resent.", reason, message.name);
    } else {
        Logger::Error("Request {} [original oseq: {}; last attempt's oseq: {}] failed!", message.name, message.oseq,
                      timedOutOseq);
    }
    emit requestFailed(message.oseq, message.name);
}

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

CommServiceConnection::FailedRequests CommServiceConnection::discardPendingMessages()
{
    FailedRequests failed;
    for (const MessageHandling& message : m_pendingMessages) {
        if (message.isRequest()) {
            failed.emplace_back(message.oseq, message.name);
        }
    }
    m_pendingMessages.clear();
    m_outlet.discard();
    return failed;
}

void CommServiceConnection::emitRequestsFailed(const FailedRequests& failed)
{
    for (const auto& [oseq, name] : failed) {
        emit requestFailed(oseq, name);
    }
}

void CommServiceConnection::resumeWriting()
{
    // What was queued while the link was down has no writable event of its own coming.
    if (!m_pendingMessages.empty()) {
        enableWritableNotification();
    }
}

bool CommServiceConnection::hasUnwrittenMessages()
{
    const std::lock_guard lock(m_mutex);
    return !m_pendingMessages.empty() || m_outlet.isWaiting();
}

void CommServiceConnection::refuseService(const UntrustedServiceError& error)
{
    Logger::Error("{}", error.message());
    FailedRequests failed;
    {
        const std::lock_guard lock(m_mutex);
        failed = discardPendingMessages();
    }
    emitRequestsFailed(failed);
    emit connectingFailed(error);
}

void CommServiceConnection::onLinkDropped()
{
    // Said before the reconnection starts, so that the failures of the requests the drop took,
    // which the reconnection reports, always come after it.
    emit disconnected();
    startReconnectThread();
}

void CommServiceConnection::startReconnectThread()
{
    std::thread finished;
    {
        const std::lock_guard lock(m_reconnectMutex);
        if (m_isStopping) {
            Logger::Info("The connection is stopping; no reconnection to Communication Service is started.");
            return;
        }
        if (m_reconnecting) {
            // What the running reconnection made may be what just went down: it does not count as
            // done before it tried again.
            m_reconnectAgain = true;
            Logger::Info("Reconnecting to Communication Service is already in progress.");
            return;
        }
        // A reconnection that counts as done touches nothing more, so joining it takes no time.
        finished = std::move(m_reconnectThread);
        m_reconnecting = true;
        m_reconnectAgain = false;
        m_reconnectThread = std::thread([this] { runReconnection(); });
    }
    if (finished.joinable()) {
        finished.join();
    }
}

bool CommServiceConnection::takeRequestToReconnectAgain()
{
    const std::lock_guard lock(m_reconnectMutex);
    return std::exchange(m_reconnectAgain, false);
}

bool CommServiceConnection::endReconnection()
{
    const std::lock_guard lock(m_reconnectMutex);
    if (m_reconnectAgain && !m_isStopping) {
        m_reconnectAgain = false;
        return false;
    }
    m_reconnecting = false;
    return true;
}

void CommServiceConnection::runReconnection()
{
    // Thread names are at most 15 characters here.
    pthread_setname_np(pthread_self(), "Comm Service Re");
    for (;;) {
        try {
            if (reconnectWithManyAttempts(m_reconnectAttempts, m_reconnectInterval)) {
                return;
            }
            continue;
        } catch (const UntrustedServiceError& error) {
            refuseService(error);
        } catch (const error_handling::TracedError& error) {
            Logger::Error("Error reconnecting to Communication Service: {}", error.message());
            // No link will write what waits: each request ends here.
            FailedRequests failed;
            {
                const std::lock_guard lock(m_mutex);
                failed = forgetSentRequests();
                const FailedRequests pending = discardPendingMessages();
                failed.insert(failed.end(), pending.begin(), pending.end());
            }
            emitRequestsFailed(failed);
            emit connectingFailed(error);
        }
        // A start that failed while this one gave up asked for the link again.
        if (endReconnection()) {
            return;
        }
        Logger::Info("The link to Communication Service was asked for again while reconnecting ended; reconnecting "
                     "again.");
    }
}

bool CommServiceConnection::reconnectWithManyAttempts(unsigned attempts, std::chrono::milliseconds interval)
{
    {
        const std::lock_guard lock(m_mutex);
        // The link is down from here: nothing more is queued for it until it is back.
        m_isConnected = false;
        if (m_reactor->isRunning()) {
            m_reactor->stop();
        }
        m_reader.reset();
    }
    for (unsigned left = attempts; left >= 1; --left) {
        try {
            reconnect();
            if (m_isStopping) {
                Logger::Info("Reconnecting to Communication Service aborted.");
                return endReconnection();
            }
            // A drop of the new link before it was announced is not announced as connected.
            if (!takeRequestToReconnectAgain()) {
                emit connected();
                if (endReconnection()) {
                    return true;
                }
                // The drop's disconnected may have been heard before this connected: the last word
                // on the link is that it is down.
                emit disconnected();
            }
            Logger::Error("Reconnect attempt failed (attempts left: {})! The link went down again at once.", left);
            FailedRequests forgotten;
            {
                const std::lock_guard lock(m_mutex);
                forgotten = takeLinkDown();
            }
            emitRequestsFailed(forgotten);
        } catch (const UntrustedServiceError&) {
            // Another user's socket does not go away by asking again.
            throw;
        } catch (const std::exception& error) {
            Logger::Error("Reconnect attempt failed (attempts left: {})! {}", left,
                          error_handling::shortErrorMessage(error));
        }
        if (left > 1 && interval.count() >= 1) {
            std::unique_lock wait(m_reconnectMutex);
            if (m_reconnectWait.wait_for(wait, interval, [this] { return m_isStopping.load(); })) {
                wait.unlock();
                Logger::Info("Reconnecting to Communication Service aborted.");
                return endReconnection();
            }
        }
    }
    throw error_handling::TracedError(
        fmt::format("Failed to reconnect to Communication Service after {} attempts with reconnect interval {}ms.",
                    attempts, interval.count()));
}

CommServiceConnection::FailedRequests CommServiceConnection::takeLinkDown()
{
    const FailedRequests forgotten = forgetSentRequests();
    m_isConnected = false;
    closeLink();
    m_outlet.discard();
    return forgotten;
}

void CommServiceConnection::reconnect()
{
    if (m_isStopping) {
        return;
    }
    std::unique_lock lock(m_mutex, std::defer_lock);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::hours(24);
    while (!lock.try_lock_for(connectionLockWait)) {
        if (m_isStopping || std::chrono::steady_clock::now() >= giveUp) {
            return;
        }
    }
    if (m_isStopping) {
        return;
    }
    // The rest of a frame of the old connection would corrupt the new one; its request is among
    // those forgotten.
    const FailedRequests forgotten = takeLinkDown();
    // The old link's reactor has ended: what asked for a reconnection before this point is
    // answered by this attempt.
    takeRequestToReconnectAgain();
    try {
        if (!m_isStopping) {
            startCommService(*m_launcher);
        }
        if (!m_isStopping) {
            connectToCommService(*m_socket, m_port);
        }
        if (m_isStopping) {
            m_socket->close();
        } else {
            openReaderAndReactor();
            m_isConnected = true;
            resumeWriting();
            Logger::Info("Reconnected to Communication Service successfully!");
        }
    } catch (...) {
        lock.unlock();
        emitRequestsFailed(forgotten);
        throw;
    }
    lock.unlock();
    emitRequestsFailed(forgotten);
}

void CommServiceConnection::stop(bool killService)
{
    Logger::Info("Stopping Communication Service interface. The service {} be killed.",
                 killService ? "will" : "will not");
    std::thread reconnection;
    {
        const std::lock_guard stopping(m_reconnectMutex);
        m_isStopping = true;
        if (m_reconnectThread.get_id() != std::this_thread::get_id()) {
            reconnection = std::move(m_reconnectThread);
        }
    }
    m_reconnectWait.notify_all();
    // A reconnection under way ends at its next step; none outlives the stop to touch the link a
    // later start makes.
    if (reconnection.joinable()) {
        reconnection.join();
    }
    std::unique_lock lock(m_mutex);
    FailedRequests failed;
    const bool unwritten = !m_pendingMessages.empty() || m_outlet.isWaiting();
    if (unwritten && killService) {
        Logger::Info("Discarding {} pending messages because Communication Service will be killed.",
                     m_pendingMessages.size());
        failed = discardPendingMessages();
    } else if (unwritten) {
        Logger::Info("Waiting for {} pending messages to be sent to Communication Service.", m_pendingMessages.size());
        if (!m_reactor->enableSocketWritableNotificationOnce()) {
            Logger::Error("Could not send pending messages: couldn't enable socket writable notification");
        } else {
            lock.unlock();
            // The writes go on on the reactor thread; a socket that stays full means a service that
            // does not read, and a link that went down will not write: neither is waited for long.
            const auto deadline = std::chrono::steady_clock::now() + pendingMessagesWait;
            auto checked = std::chrono::steady_clock::now();
            std::chrono::steady_clock::duration stalled{0};
            bool written = false;
            while (!(written = !hasUnwrittenMessages()) && stalled < stalledServiceWait &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(pendingMessagesPoll);
                const auto now = std::chrono::steady_clock::now();
                {
                    const std::lock_guard check(m_mutex);
                    if (m_outlet.isWaiting() || !m_isConnected) {
                        stalled += now - checked;
                    }
                }
                checked = now;
            }
            if (written) {
                Logger::Info("Messages have been sent; continuing Communication Service interface shutdown.");
            } else {
                Logger::Error("Timed out while waiting for pending messages to be sent.");
            }
            lock.lock();
        }
        // What is still unwritten will not be: the link closes below.
        if (!m_pendingMessages.empty() || m_outlet.isWaiting()) {
            Logger::Warning("Dropping {} messages that were not sent to Communication Service.",
                            m_pendingMessages.size());
            failed = discardPendingMessages();
        }
    }
    const FailedRequests forgotten = forgetSentRequests();
    failed.insert(failed.end(), forgotten.begin(), forgotten.end());
    m_isConnected = false;
    try {
        closeLink();
    } catch (const Poco::Exception& error) {
        Logger::Warning("Exception while stopping Communication Service and socket reactor. {}", error.displayText());
    }
    m_outlet.discard();
    if (killService) {
        m_launcher->stop();
    }
    lock.unlock();
    // The link is down before what it held fails, as after a drop.
    emit disconnected();
    emitRequestsFailed(failed);
}

}  // namespace tolvan::service_message_interchange::internals
