/*
 * Runs a job over and over on one thread, waiting on a condition variable between rounds, and
 * stops it through a flag that the loop and the destructor share under one mutex.
 */
#include "http/internals/HousekeepingThread.h"

#include "service_library/Logger.h"

#include <system_error>
#include <utility>

namespace tolvan::http::internals {

HousekeepingThread::HousekeepingThread(std::chrono::milliseconds interval, std::function<void()> work)
{
    m_thread = std::thread([this, interval, work = std::move(work)] {
        std::unique_lock lock(m_mutex);
        do {
            // The job runs unlocked, so the destructor can clear the flag meanwhile; the predicate
            // then ends the next wait at once.
            lock.unlock();
            work();
            lock.lock();
            m_wake.wait_for(lock, interval, [this] { return !m_running; });
        } while (m_running);
    });
}

HousekeepingThread::~HousekeepingThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    try {
        m_thread.join();
    } catch (const std::system_error& error) {
        service_library::Logger::Error(
            "System exception occurred while waiting for joining the processing thread. Error: {}.", error.what());
    }
}

}  // namespace tolvan::http::internals
