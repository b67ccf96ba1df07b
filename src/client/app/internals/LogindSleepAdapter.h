#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace tolvan::client::app::internals {

// Follows the system's sleep and wake through logind's "PrepareForSleep" signal on the bus it is
// given (the system bus in the client): true before the system sleeps, false once it is awake.
// Only signals sent by the owner of "org.freedesktop.login1" reach it. Lives on the thread whose
// event loop delivers the bus's signals (the main thread).
class LogindSleepAdapter : public QObject {
    Q_OBJECT

public:
    LogindSleepAdapter(QDBusConnection bus, std::function<void()> onSleep, std::function<void()> onWakeUp);
    ~LogindSleepAdapter() override;

    // Whether the bus was there and the signal is followed.
    bool isFollowing() const { return m_following; }

public slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    std::function<void()> m_onSleep;
    std::function<void()> m_onWakeUp;
    bool m_following = false;
};

}  // namespace tolvan::client::app::internals
