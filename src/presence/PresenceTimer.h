#pragma once

#include "client_base/FocusState.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SupportedPlatform.h"
#include "preferences/ConfigurationProvider.h"
#include "scheduling/Timer.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace tolvan::presence {

// When the friends' presence of each other platform is to be polled again: the platform's interval
// while the client has the focus, or the longer one otherwise.
class ExternalPresenceCheckDeadlineProvider {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    ExternalPresenceCheckDeadlineProvider(
        std::function<client_base::FocusState()> focusState,
        std::unordered_map<fundamentals::SupportedPlatform, preferences::PresenceIntervals> intervals,
        const Clock& clock);

    // Without configured intervals: 60 s focused, 300 s unfocused or unknown.
    std::chrono::milliseconds platformInterval(const fundamentals::SupportedPlatform& platform) const;
    std::chrono::steady_clock::time_point provide(const fundamentals::SupportedPlatform& platform) const;

private:
    std::function<client_base::FocusState()> m_focusState;
    std::unordered_map<fundamentals::SupportedPlatform, preferences::PresenceIntervals> m_intervals;
    const Clock* m_clock;
};

// One deadline per platform; a tick signals every platform whose deadline has passed and sets its
// next one. The due platforms are collected under the lock and signalled after it is released, so
// a handler may add or remove platforms; the signal comes on the thread that ran the operation.
class PresenceTimer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds initialDelay{10000};

    PresenceTimer(ExternalPresenceCheckDeadlineProvider provider, const std::chrono::milliseconds& tickInterval);
    ~PresenceTimer() override;

    // A platform that has a deadline keeps it.
    void addPlatform(const fundamentals::SupportedPlatform& platform);
    void removePlatform(const fundamentals::SupportedPlatform& platform);
    // Every deadline from now, nothing signalled.
    void reset();
    void tick();
    // Every platform signalled at once.
    void flush();
    void reschedule(const fundamentals::SupportedPlatform& platform,
                    const std::unique_lock<std::shared_timed_mutex>& lock);

signals:
    void checkPresenceStatus(const tolvan::fundamentals::SupportedPlatform& platform);

private:
    void signalPlatforms(const std::vector<fundamentals::SupportedPlatform>& platforms);

    std::shared_timed_mutex m_lock;
    const ExternalPresenceCheckDeadlineProvider m_provider;
    std::unordered_map<fundamentals::SupportedPlatform, std::chrono::steady_clock::time_point> m_deadlines;
    // Last, so its thread never sees a timer that is not yet built or already gone.
    std::unique_ptr<scheduling::MillisecondsTimer> m_timer;
};

}  // namespace tolvan::presence
