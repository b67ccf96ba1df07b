/*
 * Times the steps of the start on a second thread and logs a step that lasts. step() and end()
 * change the shared state under the mutex and wake watch(), which otherwise times out once per
 * interval and writes a line.
 */
#include "app/StartWatch.h"

#include "service_library/Logger.h"

#include <utility>

namespace tolvan::client_application {

// m_thread is declared last, so the state watch() reads is built before the thread starts.
StartWatch::StartWatch(std::chrono::milliseconds interval)
    : m_interval(interval), m_stepBegan(std::chrono::steady_clock::now()), m_thread([this] { watch(); })
{
}

StartWatch::~StartWatch()
{
    // Must come before join(), which would otherwise wait for a loop that never leaves.
    end();
    m_thread.join();
}

void StartWatch::step(std::string what)
{
    {
        const std::lock_guard lock(m_mutex);
        m_step = std::move(what);
        m_stepBegan = std::chrono::steady_clock::now();
        ++m_stepNumber;
    }
    m_changed.notify_all();
}

void StartWatch::end()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

void StartWatch::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_ended) {
        // Compared by number, so a step given the same text again still restarts the interval.
        const unsigned watched = m_stepNumber;
        // A new step begins the interval anew: only a step that lasts is named.
        if (m_changed.wait_for(lock, m_interval, [&] { return m_ended || m_stepNumber != watched; })) {
            continue;
        }
        if (m_step.empty()) {
            continue;
        }
        const auto lasted =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_stepBegan);
        service_library::Logger::Info("The start still waits, for {} s now, while {}.", lasted.count(), m_step);
    }
}

}  // namespace tolvan::client_application
