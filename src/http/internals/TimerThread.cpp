/*
 * Runs a callback from a QTimer that lives on a thread of its own. Callers flip an atomic flag and
 * post the matching start or stop to that thread, since a QTimer may be controlled only from the
 * thread it lives in.
 */
#include "http/internals/TimerThread.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace tolvan::http::internals {

struct TimerThread::Impl {
    QThread thread;
    QTimer* timer = nullptr;
    std::atomic<bool> running{false};
};

TimerThread::TimerThread(std::string name, std::chrono::milliseconds interval, std::function<void()> tick)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->thread.setObjectName(QString::fromStdString(name));
    m_impl->timer = new QTimer();
    m_impl->timer->setTimerType(Qt::PreciseTimer);
    m_impl->timer->setInterval(static_cast<int>(interval.count()));
    // With the timer as context, the tick runs on the thread the timer is moved to.
    QObject::connect(m_impl->timer, &QTimer::timeout, m_impl->timer, [tick = std::move(tick)] { tick(); });
    m_impl->timer->moveToThread(&m_impl->thread);
    m_impl->thread.start();
}

TimerThread::~TimerThread()
{
    QTimer* timer = m_impl->timer;
    // Deletes the timer on its own thread and waits for that, so destroying this object from
    // within a tick would deadlock.
    QMetaObject::invokeMethod(
        timer, [timer] { delete timer; }, Qt::BlockingQueuedConnection);
    m_impl->thread.quit();
    m_impl->thread.wait();
}

bool TimerThread::start()
{
    if (m_impl->running.exchange(true)) {
        return false;
    }
    QMetaObject::invokeMethod(m_impl->timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    return true;
}

bool TimerThread::stop()
{
    if (!m_impl->running.exchange(false)) {
        return false;
    }
    // Only posted, so a tick may still run after this returns.
    QMetaObject::invokeMethod(m_impl->timer, &QTimer::stop, Qt::QueuedConnection);
    return true;
}

bool TimerThread::isRunning() const
{
    return m_impl->running.load();
}

}  // namespace tolvan::http::internals
