#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/TypeSafe.h"
#include "http/BytesPerSecond.h"

#include <QObject>
#include <QTime>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace tolvan::scheduling {
class SleepController;
}

namespace tolvan::client_application {

// The download limit that applies at `now`: none when limiting is off; the limit all day when the
// schedule is off; otherwise the limit inside the daily window from `scheduleStart` (included) to
// `scheduleStop` (excluded), which may run over midnight. An invalid or empty window (start equal
// to stop) never limits.
fundamentals::Optional<http::BytesPerSecond>
calculateBandwidthLimit(bool enabled, bool scheduleEnabled, const fundamentals::Optional<http::BytesPerSecond>& limit,
                        const QTime& scheduleStart, const QTime& scheduleStop, const QTime& now);

class BandwidthLimitSchedulerTimer;

// Keeps the HTTP layer's download limit in line with the bandwidth settings: recalculates once a
// minute on the timer "Scheduled Bandwidth Limit Update" (its own thread), so that a window opens
// and closes by itself, and at once when a setting changes (the slots, main thread). The stored
// settings are read and written under one mutex, so a tick never mixes old and new values; the
// limit is applied from both threads.
class BandwidthLimitScheduler : public QObject {
    Q_OBJECT
public:
    using ApplyLimit =
        fundamentals::NonNullCallable<std::function<void(const fundamentals::Optional<http::BytesPerSecond>&)>>;

    // Applies nothing until the first tick or setting change. `applyLimit` hands a limit to the
    // HTTP manager.
    BandwidthLimitScheduler(ApplyLimit applyLimit, const scheduling::SleepController& sleepController, bool enabled,
                            bool scheduleEnabled, fundamentals::Optional<http::BytesPerSecond> limit,
                            QTime scheduleStart, QTime scheduleStop);
    ~BandwidthLimitScheduler() override;

    // One recalculation with the current time of day.
    void updateBandwidthLimit();
    void stop();

public slots:
    void enabledChanged(bool enabled);
    void limitValueChanged(const fundamentals::Optional<http::BytesPerSecond>& limit);
    void scheduleEnabledChanged(bool enabled);
    void scheduleStartChanged(const QTime& start);
    void scheduleStopChanged(const QTime& stop);
    void sleep();
    void wake(const std::chrono::seconds& sleptFor);

private:
    // Stores the value and recalculates, unless the value is the stored one.
    template <typename T>
    void changeSetting(T BandwidthLimitScheduler::*member, const T& value);

    ApplyLimit m_applyLimit;
    std::unique_ptr<BandwidthLimitSchedulerTimer> m_timer;
    std::mutex m_mutex;
    bool m_enabled;
    bool m_scheduleEnabled;
    fundamentals::Optional<http::BytesPerSecond> m_limit;
    QTime m_scheduleStart;
    QTime m_scheduleStop;
};

}  // namespace tolvan::client_application
