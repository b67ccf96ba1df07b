// The link's state machine: its one transition function, and the calls and threads that make and
// unmake links (start, stop, the reconnection, the destruction). The table is at the class.
#include "service_message_interchange/internals/CommServiceConnection.h"

#include "service_library/Logger.h"
#include "service_message_interchange/internals/CommServiceSocketReactor.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/ServiceLauncher.h"

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>

#include <fmt/format.h>

#include <pthread.h>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;

namespace {

constexpr std::chrono::seconds pendingMessagesWait(10);
// How long a stop waits, in all, on a socket that the service does not empty: a service that stops
// reading must not hold up the client's shut-down, while a busy one still gets the last messages.
constexpr std::chrono::milliseconds stalledServiceWait(400);
constexpr std::chrono::milliseconds pendingMessagesPoll(20);

}  // namespace

const char* linkStateName(LinkState state)
{
    switch (state) {
    case LinkState::Stopped:
        return "stopped";
    case LinkState::Connecting:
        return "connecting";
    case LinkState::Connected:
        return "connected";
    case LinkState::Reconnecting:
        return "reconnecting";
    case LinkState::Stopping:
        return "stopping";
    case LinkState::GivenUp:
        return "given up";
    }
    return "unknown";
}

CommServiceConnection::~CommServiceConnection()
{
    std::thread reconnection;
    {
        ConnectionLock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_state != LinkState::Stopping; });
        onEvent(LinkEvent::Destruction);
        reconnection = std::move(m_reconnectThread);
    }
    // Its epoch is over: it ends at its next step, and no other starts from here on.
    if (reconnection.joinable()) {
        reconnection.join();
    }
    {
        const std::lock_guard link(m_linkMutex);
        retireLink();
        const std::lock_guard lock(m_mutex);
        m_pendingMessages.clear();
        forgetSentRequests();
        onEvent(LinkEvent::StopDone, {.silent = true});
    }
    Logger::Debug("CommServiceConnection destroyed.");
}

bool CommServiceConnection::onEvent(LinkEvent event)
{
    return onEvent(event, EventDetails{});
}

void CommServiceConnection::setState(LinkState state)
{
    m_state = state;
    ++m_epoch;
    m_changed.notify_all();
}

bool CommServiceConnection::onEvent(LinkEvent event, EventDetails details)
{
    const LinkState state = m_state;
    // Outcomes of attempts: only the attempt of the current epoch is heard (i).
    const bool currentAttempt =
        details.epoch == m_epoch && (state == LinkState::Connecting || state == LinkState::Reconnecting);
    switch (event) {
    case LinkEvent::Start:
        if (state == LinkState::Connected) {
            Logger::Debug("Already connected to Communication Service.");
            return false;
        }
        // Connecting (a) and stopping (d) never reach here: the start waited for them to end.
        if (state == LinkState::Connecting || state == LinkState::Stopping) {
            return false;
        }
        // From reconnecting, the new epoch ends the reconnection at its next step (c).
        setState(LinkState::Connecting);
        return true;
    case LinkEvent::Stop:
    case LinkEvent::Destruction:
        // (d): a stop under way was waited for.
        if (state == LinkState::Stopping) {
            return false;
        }
        setState(LinkState::Stopping);
        return true;
    case LinkEvent::Drop:
        if (state == LinkState::Connected) {
            const FailedRequests inFlight = forgetSentRequests();
            // The rest of a frame for the dropped link; its request is among those in flight.
            m_outlet.discard();
            m_linkUp = false;
            const bool droppedAtOnce =
                m_linkByReconnection && std::chrono::steady_clock::now() - m_linkMadeAt <
                                            std::chrono::steady_clock::duration(m_reconnectInterval);
            setState(LinkState::Reconnecting);
            post([this] { emit disconnected(); });
            postRequestsFailed(inFlight);
            if (droppedAtOnce) {
                Logger::Error("Reconnect attempt failed (attempts left: {})! The link went down again at once.",
                              m_linkAttemptsLeft + 1);
                startReconnection(m_linkAttemptsLeft, true);
            } else {
                startReconnection(m_reconnectAttempts, false);
            }
            return true;
        }
        if (state == LinkState::Stopping && m_linkUp) {
            // (h): the stop's wait ends; it fails what is left when it closes the link.
            m_linkUp = false;
            m_outlet.discard();
            m_changed.notify_all();
            return true;
        }
        if (state == LinkState::Reconnecting) {
            Logger::Info("Reconnecting to Communication Service is already in progress.");
        } else {
            Logger::Debug("The link to Communication Service is down already; nothing more to reconnect.");
        }
        return false;
    case LinkEvent::FailedConnect:
        if (!currentAttempt) {
            return false;
        }
        if (state == LinkState::Connecting) {
            setState(LinkState::Reconnecting);
            startReconnection(m_reconnectAttempts, false);
        }
        // Reconnecting: the reconnection goes on with its next attempt (j).
        return true;
    case LinkEvent::Connect:
        if (!currentAttempt) {
            return false;
        }
        // The fresh socket becomes the link's: writers, reader and reactor use it from here on.
        *m_socket = *details.socket;
        m_reader = std::make_unique<GenericQovPbReader>(*m_socket);
        m_outlet.discard();
        m_reactor->start();
        m_linkUp = true;
        m_linkByReconnection = state == LinkState::Reconnecting;
        m_linkMadeAt = std::chrono::steady_clock::now();
        m_linkAttemptsLeft = details.attemptsLeft;
        setState(LinkState::Connected);
        if (m_linkByReconnection) {
            Logger::Info("Reconnected to Communication Service successfully!");
        } else {
            Logger::Info("Connected to Communication Service on port {}.", m_port);
        }
        post([this] { emit connected(); });
        resumeWriting();
        return true;
    case LinkEvent::GiveUp: {
        if (!currentAttempt) {
            return false;
        }
        // (k): no link will write or answer what waits.
        FailedRequests failed = forgetSentRequests();
        const FailedRequests pending = discardPendingMessages();
        failed.insert(failed.end(), pending.begin(), pending.end());
        setState(LinkState::GivenUp);
        postRequestsFailed(failed);
        post([this, error = *details.error] { emit connectingFailed(error); });
        return true;
    }
    case LinkEvent::StopDone:
        if (state != LinkState::Stopping) {
            return false;
        }
        m_linkUp = false;
        setState(LinkState::Stopped);
        if (!details.silent) {
            // (l): the link is down before what it held fails, as after a drop.
            post([this] { emit disconnected(); });
            postRequestsFailed(details.failed);
        }
        return true;
    }
    return false;
}

void CommServiceConnection::startReconnection(unsigned attempts, bool waitFirst)
{
    // The thread before, ended or ending (its epoch is over), is joined by the new one, never by the
    // thread that noticed the drop: that may be the reactor's, which a reconnection joins.
    std::thread previous = std::move(m_reconnectThread);
    m_reconnectThread =
        std::thread([this, previous = std::move(previous), epoch = m_epoch, attempts, waitFirst]() mutable {
            runReconnection(std::move(previous), epoch, attempts, waitFirst);
        });
}

void CommServiceConnection::start()
{
    const DeliverOnExit deliver{*this};
    const std::unique_lock link = lockLinkAfterAnyStop();
    std::uint64_t epoch = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (!onEvent(LinkEvent::Start)) {
            return;
        }
        epoch = m_epoch;
    }
    // The link a drop left when its reconnection has not closed it yet.
    retireLink();
    attemptConnection(epoch, false, 0);
}

std::unique_lock<std::mutex> CommServiceConnection::lockLinkAfterAnyStop()
{
    for (;;) {
        {
            ConnectionLock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_state != LinkState::Stopping; });
        }
        std::unique_lock link(m_linkMutex);
        const std::lock_guard lock(m_mutex);
        if (m_state != LinkState::Stopping) {
            return link;
        }
    }
}

void CommServiceConnection::stop(bool killService)
{
    const DeliverOnExit deliver{*this};
    Logger::Info("Stopping Communication Service interface. The service {} be killed.",
                 killService ? "will" : "will not");
    std::thread reconnection;
    {
        ConnectionLock lock(m_mutex);
        // A stop under way on another thread ends first; this one then stops a stopped link.
        m_changed.wait(lock, [this] { return m_state != LinkState::Stopping; });
        onEvent(LinkEvent::Stop);
        // A receiver of the reconnection's signals that stops the link cannot wait for its own thread.
        if (m_reconnectThread.get_id() != std::this_thread::get_id()) {
            reconnection = std::move(m_reconnectThread);
        }
    }
    // The reconnection under way ends at its next step; none outlives the stop to touch the link a
    // later start makes.
    if (reconnection.joinable()) {
        reconnection.join();
    }
    const std::lock_guard link(m_linkMutex);
    FailedRequests failed;
    {
        ConnectionLock lock(m_mutex);
        failed = drainForStop(lock, killService);
    }
    retireLink();
    if (killService) {
        m_launcher->stop();
    }
    const std::lock_guard lock(m_mutex);
    onEvent(LinkEvent::StopDone, {.failed = std::move(failed)});
}

CommServiceConnection::FailedRequests CommServiceConnection::drainForStop(ConnectionLock& lock, bool killService)
{
    FailedRequests failed;
    if (hasUnwrittenMessagesLocked() && killService) {
        Logger::Info("Discarding {} pending messages because Communication Service will be killed.",
                     m_pendingMessages.size());
        failed = discardPendingMessages();
    } else if (hasUnwrittenMessagesLocked()) {
        Logger::Info("Waiting for {} pending messages to be sent to Communication Service.", m_pendingMessages.size());
        if (!m_linkUp) {
            Logger::Error("Could not send pending messages: the link to Communication Service is down.");
        } else if (!m_reactor->enableSocketWritableNotificationOnce()) {
            Logger::Error("Could not send pending messages: couldn't enable socket writable notification");
        } else {
            // The writes go on on the reactor thread. A socket that stays full means a service that
            // does not read, and a link that dropped writes nothing more: neither is waited for.
            const auto deadline = std::chrono::steady_clock::now() + pendingMessagesWait;
            auto checked = std::chrono::steady_clock::now();
            std::chrono::steady_clock::duration stalled{0};
            while (hasUnwrittenMessagesLocked() && m_linkUp && stalled < stalledServiceWait &&
                   std::chrono::steady_clock::now() < deadline) {
                m_changed.wait_for(lock, pendingMessagesPoll);
                const auto now = std::chrono::steady_clock::now();
                if (m_outlet.isWaiting()) {
                    stalled += now - checked;
                }
                checked = now;
            }
            if (!hasUnwrittenMessagesLocked()) {
                Logger::Info("Messages have been sent; continuing Communication Service interface shutdown.");
            } else if (!m_linkUp) {
                Logger::Warning("The link to Communication Service went down while its pending messages were "
                                "written.");
            } else {
                Logger::Error("Timed out while waiting for pending messages to be sent.");
            }
        }
        // What is still unwritten will not be: the link closes next.
        if (hasUnwrittenMessagesLocked()) {
            Logger::Warning("Dropping {} messages that were not sent to Communication Service.",
                            m_pendingMessages.size());
            failed = discardPendingMessages();
        }
    }
    const FailedRequests forgotten = forgetSentRequests();
    failed.insert(failed.end(), forgotten.begin(), forgotten.end());
    return failed;
}

void CommServiceConnection::startReconnectThread()
{
    const DeliverOnExit deliver{*this};
    const std::lock_guard lock(m_mutex);
    onEvent(LinkEvent::Drop);
}

void CommServiceConnection::onLinkDropped()
{
    startReconnectThread();
}

void CommServiceConnection::runReconnection(std::thread previous, std::uint64_t epoch, unsigned attempts,
                                            bool waitFirst)
{
    // Thread names are at most 15 characters here.
    pthread_setname_np(pthread_self(), "Comm Service Re");
    if (previous.joinable()) {
        previous.join();
    }
    const auto aborted = [] { Logger::Info("Reconnecting to Communication Service aborted."); };
    {
        const std::lock_guard link(m_linkMutex);
        {
            const std::lock_guard lock(m_mutex);
            if (m_epoch != epoch) {
                aborted();
                return;
            }
        }
        retireLink();
    }
    std::string lastFailure;
    for (unsigned left = attempts; left >= 1; --left) {
        if ((waitFirst || left != attempts) && m_reconnectInterval.count() >= 1) {
            ConnectionLock lock(m_mutex);
            if (m_changed.wait_for(lock, m_reconnectInterval, [this, epoch] { return m_epoch != epoch; })) {
                lock.unlock();
                aborted();
                return;
            }
        }
        AttemptOutcome outcome;
        {
            const std::lock_guard link(m_linkMutex);
            outcome = attemptConnection(epoch, true, left - 1);
        }
        deliverSignals();
        if (outcome.result == AttemptResult::TakenOver) {
            aborted();
        }
        if (outcome.result != AttemptResult::Failed) {
            return;
        }
        lastFailure = outcome.error;
    }
    // The last attempt's reason goes with it: the one a person can act on (no network, no service).
    const error_handling::TracedError error(
        fmt::format("Failed to reconnect to Communication Service after {} attempts with reconnect interval {}ms; "
                    "the last attempt: {}",
                    m_reconnectAttempts, m_reconnectInterval.count(), lastFailure.empty() ? "none" : lastFailure));
    {
        const std::lock_guard lock(m_mutex);
        if (m_epoch != epoch) {
            aborted();
            return;
        }
        Logger::Error("Error reconnecting to Communication Service: {}", error.message());
        onEvent(LinkEvent::GiveUp, {.epoch = epoch, .error = &error});
    }
    deliverSignals();
}

CommServiceConnection::AttemptOutcome CommServiceConnection::attemptConnection(std::uint64_t epoch, bool byReconnection,
                                                                               unsigned attemptsLeftAfter)
{
    const auto current = [this, epoch] {
        const std::lock_guard lock(m_mutex);
        return m_epoch == epoch;
    };
    // Never a socket that an earlier connect used: one whose connect failed fails the next one.
    Poco::Net::StreamSocket fresh;
    try {
        if (!current()) {
            return {};
        }
        startCommService(*m_launcher);
        if (!current()) {
            return {};
        }
        connectToCommService(fresh, m_port);
    } catch (const UntrustedServiceError& error) {
        const std::lock_guard lock(m_mutex);
        if (m_epoch != epoch) {
            return {};
        }
        // Another user's socket does not go away by asking again.
        Logger::Error("{}", error.message());
        onEvent(LinkEvent::GiveUp, {.epoch = epoch, .error = &error});
        return {AttemptResult::Refused, error.message()};
    } catch (const std::exception& error) {
        const std::string text = error_handling::shortErrorMessage(error);
        const std::lock_guard lock(m_mutex);
        if (m_epoch != epoch) {
            return {};
        }
        if (byReconnection) {
            Logger::Error("Reconnect attempt failed (attempts left: {})! {}", attemptsLeftAfter + 1, text);
        } else {
            Logger::Error("Could not start or connect to Communication Service! {}", text);
        }
        onEvent(LinkEvent::FailedConnect, {.epoch = epoch});
        return {AttemptResult::Failed, text};
    }
    const std::lock_guard lock(m_mutex);
    if (!onEvent(LinkEvent::Connect, {.epoch = epoch, .socket = &fresh, .attemptsLeft = attemptsLeftAfter})) {
        fresh.close();
        return {};
    }
    return {AttemptResult::Connected, {}};
}

void CommServiceConnection::retireLink()
{
    if (m_reactor->isRunning()) {
        m_reactor->stop();
    }
    const std::lock_guard lock(m_mutex);
    m_reader.reset();
    m_outlet.discard();
    try {
        m_socket->close();
    } catch (const Poco::Exception& error) {
        Logger::Warning("Exception while stopping Communication Service and socket reactor. {}", error.displayText());
    }
}

}  // namespace tolvan::service_message_interchange::internals
