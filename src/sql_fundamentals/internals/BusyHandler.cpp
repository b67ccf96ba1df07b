/*
 * Decides, each time SQLite finds the database locked, whether the connection waits and tries
 * again or gives up. The handler asks the session registry first, whose bounds can end a wait
 * before the connection's own timeout does; only then does busyPause weigh the number of tries
 * against that timeout. Pauses carry random jitter from one generator shared by the process, so
 * that waiting sessions do not retry in step.
 */
#include "sql_fundamentals/internals/BusyHandler.h"

#include "fundamentals/Join.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/internals/SessionRegistry.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace tolvan::sql_fundamentals::internals {
namespace {

class BusyNoise {
public:
    BusyNoise() : m_engine(std::random_device("/dev/urandom")()), m_distribution(0.0F, 3.0F) {}

    float draw()
    {
        // A draw changes both the engine and the distribution, so one lock covers the two.
        const std::lock_guard lock(m_mutex);
        return m_distribution(m_engine);
    }

private:
    std::mutex m_mutex;
    std::mt19937 m_engine;
    std::normal_distribution<float> m_distribution;
};

std::string runningSessionsOn(const std::string& key)
{
    // The local snapshot keeps both iterators valid until the names are joined.
    const auto sessions = SessionRegistry::instance().snapshot();
    const auto [first, last] = sessions.equal_range(key);
    return fundamentals::string_algorithms::join(first, last, ", ",
                                                 [](const auto& entry) { return "'" + entry.second + "'"; });
}

}  // namespace

std::optional<std::chrono::milliseconds> busyPause(int tries, std::chrono::milliseconds timeout, float noise)
{
    // Counts tries, not elapsed time, at about 10 ms each: a timeout of 1000 ms gives up at try
    // 100, and one below 10 ms at the first call.
    if (tries >= timeout.count() / 10) {
        return std::nullopt;
    }
    // The noise loses its fraction: 4.7 gives 14 ms, while -12.3 gives -2 and therefore no pause.
    const auto pause = 10 + static_cast<long long>(noise);
    return std::chrono::milliseconds(pause > 0 ? pause : 0);
}

float drawBusyNoise()
{
    // Never destroyed: a busy handler may still run on another thread while the process exits.
    static auto* noise = new BusyNoise();
    return noise->draw();
}

int busyHandler(void* context, int tries)
try {
    auto& busy = *static_cast<BusyHandlerContext*>(context);
    // SQLite counts from 0 again for each new wait, so the start time is renewed here and later
    // calls measure from it.
    if (tries == 0) {
        busy.waitBegan = std::chrono::steady_clock::now();
    }
    SessionRegistry::instance().noteBusyWait(busy.key);
    if (SessionRegistry::instance().isPastWaitBound(busy.waitBegan)) {
        service_library::Logger::Warning(
            "The session '{}' stops waiting for the busy database: the client is stopping. Running Sessions: {}",
            busy.name, runningSessionsOn(busy.key));
        return 0;
    }
    if (const auto end = SessionRegistry::instance().loopThreadWaitEnd(busy.waitBegan);
        end && std::chrono::steady_clock::now() >= *end) {
        service_library::Logger::Warning("The session '{}' stops waiting for the busy database: the main thread takes "
                                         "the user's input first. Running Sessions: {}",
                                         busy.name, runningSessionsOn(busy.key));
        SessionRegistry::instance().noteLoopHeldOut();
        return 0;
    }
    const float noise = drawBusyNoise();
    if (tries % 100 == 0) {
        service_library::Logger::Debug(
            "The session '{}' encountered a busy connection. Currently reattempted connection {} times.", busy.name,
            tries);
    }
    const auto pause = busyPause(tries, busy.timeout, noise);
    if (!pause) {
        service_library::Logger::Warning(
            "The session '{}' reached the maximum number of busy connection reattempts. Running Sessions: {}",
            busy.name, runningSessionsOn(busy.key));
        return 0;
    }
    if (pause->count() > 0) {
        std::this_thread::sleep_for(*pause);
    }
    return 1;
} catch (...) {
    // Nothing may unwind into SQLite; giving up lets the statement fail as busy.
    return 0;
}

}  // namespace tolvan::sql_fundamentals::internals
