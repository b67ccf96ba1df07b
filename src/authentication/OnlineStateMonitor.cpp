/*
 * Keeps the online state and the sign-in failure flag under one mutex and turns sign-in results,
 * connectivity changes and lost authentication into state changes. Those changes go through
 * setState, which stores the new value under the lock and publishes it after letting go. The
 * starting state is written directly by initialize and is logged but not published. The publisher
 * at the top is the sending side: it tells the registered monitors that authentication was lost.
 */
#include "authentication/OnlineStateMonitor.h"

#include "communication/Actions.h"
#include "fundamentals/SingletonInstance.h"
#include "service_library/Logger.h"

namespace tolvan::authentication {

using service_library::Logger;

UserOnlineState::~UserOnlineState() = default;

UserAuthenticationStateMonitor::~UserAuthenticationStateMonitor() = default;

void UserAuthenticationStatePublisher::publishAuthLost()
{
    communication::ClientMonitorRegistry::Instance().push(
        [](communication::AbstractMonitor* monitor) {
            // The registry hands over monitors by their common base; one of another kind gives a
            // null cast and is passed over.
            if (auto* authentication = dynamic_cast<UserAuthenticationStateMonitor*>(monitor)) {
                authentication->handleAuthLost();
            }
        },
        typeid(UserAuthenticationStatePublisher));
}

OnlineStateMonitor::OnlineStateMonitor() = default;

OnlineStateMonitor::~OnlineStateMonitor() = default;

void OnlineStateMonitor::initialize(bool authorized)
{
    OnlineState state;
    {
        const std::lock_guard guard(m_mutex);
        m_state = authorized ? OnlineState::AuthorizedOffline : OnlineState::Offline;
        // Copied so that the log line below can run without the lock.
        state = m_state;
    }
    Logger::Debug("OnlineStateMonitor initialized with state '{}'", state);
}

OnlineState OnlineStateMonitor::state() const
{
    const std::lock_guard guard(m_mutex);
    return m_state;
}

bool OnlineStateMonitor::hasSignInFailed() const
{
    const std::lock_guard guard(m_mutex);
    return m_signInFailed;
}

void OnlineStateMonitor::setState(OnlineState newState, std::unique_lock<std::mutex>& lock)
{
    // A repeated state is not published again. The lock is still held on this path and is released
    // by the caller's unique_lock.
    if (m_state == newState) {
        return;
    }
    const OnlineState old = m_state;
    m_state = newState;
    m_signInFailed = false;
    // Released before publishing because the mutex is not recursive: a receiver calling state() on
    // this same thread would otherwise lock it twice. From here on another thread may change
    // m_state, so the lines below use just the local values.
    lock.unlock();
    Logger::Info("OnlineStateMonitor changed state from '{}' to '{}'.", old, newState);
    m_publisher.publishAction<communication::QovOnlineStateChangedAction>(newState);
}

void OnlineStateMonitor::handleSignInSuccess()
{
    std::unique_lock lock(m_mutex);
    setState(OnlineState::Online, lock);
}

void OnlineStateMonitor::handleSignInFailure()
{
    const std::lock_guard guard(m_mutex);
    // Leaves the state as it is; the flag stands until setState next makes a real change.
    m_signInFailed = true;
}

void OnlineStateMonitor::handleAuthLost()
{
    std::unique_lock lock(m_mutex);
    // With nobody signed in there is nothing to lose, so Offline, Anonymous and Undefined stay as
    // they are.
    if (m_state == OnlineState::Online || m_state == OnlineState::AuthorizedOffline) {
        setState(OnlineState::Anonymous, lock);
    }
}

bool OnlineStateMonitor::isUserLoggedIn()
{
    const std::lock_guard guard(m_mutex);
    return isLoggedIn(m_state);
}

bool OnlineStateMonitor::isUserLoggedInAndOnline()
{
    const std::lock_guard guard(m_mutex);
    return m_state == OnlineState::Online;
}

bool OnlineStateMonitor::isOffline()
{
    const std::lock_guard guard(m_mutex);
    return m_state == OnlineState::Offline || m_state == OnlineState::AuthorizedOffline;
}

void OnlineStateMonitor::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void OnlineStateMonitor::visit(const communication::InternetConnectivityChangedAction& action)
{
    std::unique_lock lock(m_mutex);
    // Connectivity moves a signed-in user between two states: AuthorizedOffline becomes Online on
    // a connection, Online becomes AuthorizedOffline without one. Offline stays Offline even when
    // connected, since a connection alone signs nobody in.
    if (m_state == OnlineState::AuthorizedOffline && action.isConnected()) {
        setState(OnlineState::Online, lock);
    } else if (m_state == OnlineState::Online && !action.isConnected()) {
        setState(OnlineState::AuthorizedOffline, lock);
    }
}

}  // namespace tolvan::authentication

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::authentication::OnlineStateMonitor, std::mutex>;
