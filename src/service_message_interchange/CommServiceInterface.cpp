#include "service_message_interchange/CommServiceInterface.h"

#include "service_library/Logger.h"

#include <utility>

namespace tolvan::service_message_interchange {

CommServiceInterface::CommServiceInterface(std::uint16_t port) : m_port(port) {}

CommServiceInterface::~CommServiceInterface() = default;

void CommServiceInterface::serviceCalls()
{
    for (;;) {
        std::function<void()> event;
        {
            const std::lock_guard lock(m_mutex);
            if (m_events.empty()) {
                return;
            }
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        // Receivers may queue further events or subscribe: the lock is not held while they run.
        event();
    }
}

void CommServiceInterface::start(const std::string& configPath, const std::string& scope,
                                 const std::string& environment)
{
    bool logNow = false;
    {
        const std::lock_guard lock(m_mutex);
        m_starts.push_back({configPath, scope, environment});
        logNow = !m_notInstalledLogged;
        m_notInstalledLogged = true;
    }
    if (logNow) {
        service_library::Logger::Info("The Communication Service is not installed, so it is not started.");
    }
}

void CommServiceInterface::stop(bool dueToLogout)
{
    const std::lock_guard lock(m_mutex);
    m_stops.push_back(dueToLogout);
}

std::vector<CommServiceInterface::StartRequest> CommServiceInterface::startRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_starts;
}

std::vector<bool> CommServiceInterface::stopRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_stops;
}

void CommServiceInterface::subscribeToPusherNotificationType(const std::string& topic)
{
    const std::lock_guard lock(m_mutex);
    m_subscriptions.push_back(topic);
    m_subscribed.notify_all();
}

bool CommServiceInterface::waitForSubscriptionRequestsForTesting(std::size_t count,
                                                                 std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_subscribed.wait_for(lock, timeout, [this, count] { return m_subscriptions.size() >= count; });
}

std::vector<std::string> CommServiceInterface::subscriptionRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_subscriptions;
}

void CommServiceInterface::queueConnectedForTesting()
{
    queue([this] { emit connected(); });
}

void CommServiceInterface::queueDisconnectedForTesting()
{
    queue([this] { emit disconnected(); });
}

void CommServiceInterface::queuePusherMessageForTesting(const std::string& type, const std::string& content,
                                                        const fundamentals::Optional<unsigned long long>& id)
{
    queue([this, type, content, id] { emit pusherMessageReceived(type, content, id); });
}

void CommServiceInterface::queue(std::function<void()> event)
{
    const std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

void CommServiceInterface::joinGame(unsigned long long inviterId, const std::string& gameClientId,
                                    const std::string& connectString)
{
    const std::lock_guard lock(m_mutex);
    m_joins.push_back({inviterId, gameClientId, connectString});
}

std::vector<CommServiceInterface::JoinGameRequest> CommServiceInterface::joinGameRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_joins;
}

}  // namespace tolvan::service_message_interchange
