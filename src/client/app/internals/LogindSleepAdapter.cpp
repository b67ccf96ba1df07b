/*
 * Subscribes to logind's sleep signal on construction, turns each delivery into one of two
 * callbacks, and unsubscribes on destruction. m_following links the ends: it becomes true only
 * when the bus accepted the subscription.
 */
#include "client/app/internals/LogindSleepAdapter.h"

#include "service_library/Logger.h"

#include <utility>

namespace tolvan::client::app::internals {

using service_library::Logger;

namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString logindSleepSignal = QStringLiteral("PrepareForSleep");

}  // namespace

LogindSleepAdapter::LogindSleepAdapter(QDBusConnection bus, std::function<void()> onSleep,
                                       std::function<void()> onWakeUp)
    : m_bus(std::move(bus)), m_onSleep(std::move(onSleep)), m_onWakeUp(std::move(onWakeUp))
{
    if (!m_bus.isConnected()) {
        Logger::Info("The system bus is not available: sleep and wake of the system are not followed.");
        return;
    }
    // SLOT matches by text at run time, so renaming the slot or changing its bool parameter would
    // still compile but make this connect fail. The destructor repeats the same arguments to
    // remove this subscription.
    m_following =
        m_bus.connect(logindService, logindPath, logindInterface, logindSleepSignal, this, SLOT(prepareForSleep(bool)));
    if (!m_following) {
        Logger::Info("Sleep and wake of the system are not followed: the system bus refused the subscription.");
    }
}

LogindSleepAdapter::~LogindSleepAdapter()
{
    if (m_following) {
        m_bus.disconnect(logindService, logindPath, logindInterface, logindSleepSignal, this,
                         SLOT(prepareForSleep(bool)));
    }
}

void LogindSleepAdapter::prepareForSleep(bool start)
{
    if (start) {
        Logger::Info("System sleep");
        // Calling an empty std::function throws std::bad_function_call, so either callback may be
        // left out.
        if (m_onSleep) {
            m_onSleep();
        }
    } else {
        Logger::Info("System awake");
        if (m_onWakeUp) {
            m_onWakeUp();
        }
    }
}

}  // namespace tolvan::client::app::internals
