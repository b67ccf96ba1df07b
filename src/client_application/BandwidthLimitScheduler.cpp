/*
 * Works out which download limit applies at the current time of day and passes it to a callback. A
 * minute timer and the setting slots both end in updateBandwidthLimit(), which copies the outcome
 * out under the mutex and calls the callback after releasing it. The decision itself is in a free
 * function that takes the time as an argument and keeps no state.
 */
#include "client_application/BandwidthLimitScheduler.h"

#include "scheduling/SleepController.h"
#include "scheduling/Timer.h"
#include "service_library/Logger.h"

#include <string>
#include <utility>

namespace tolvan::client_application {

// Lives outside the unnamed namespace because the header forward-declares it for the unique_ptr
// member.
class BandwidthLimitSchedulerTimer : public scheduling::MinutesTimer {
public:
    explicit BandwidthLimitSchedulerTimer(std::function<void()> callback)
        : scheduling::MinutesTimer("Scheduled Bandwidth Limit Update", std::chrono::minutes(1), std::move(callback),
                                   std::chrono::minutes(1))
    {
    }
};

namespace {

using service_library::Logger;

std::string bandwidthTimeText(const QTime& time)
{
    return time.isValid() ? time.toString("HH:mm").toStdString() : std::string("invalid");
}

std::string bandwidthLimitText(const fundamentals::Optional<http::BytesPerSecond>& limit)
{
    return limit.hasValue() ? fmt::format("{}", *limit) : std::string("no limit");
}

}  // namespace

fundamentals::Optional<http::BytesPerSecond>
calculateBandwidthLimit(bool enabled, bool scheduleEnabled, const fundamentals::Optional<http::BytesPerSecond>& limit,
                        const QTime& scheduleStart, const QTime& scheduleStop, const QTime& now)
{
    // The master switch comes first: when it is off, neither the limit nor the schedule is looked
    // at.
    if (!enabled) {
        return fundamentals::nullOpt;
    }
    if (!scheduleEnabled) {
        return limit;
    }
    // Checked before the conversion below, since an invalid QTime counts as 0 milliseconds and
    // would pass for midnight. An invalid schedule is logged and then falls through to no limit.
    if (!scheduleStart.isValid() || !scheduleStop.isValid()) {
        Logger::Error("Invalid schedule for bandwidth limiting {} - {}.", bandwidthTimeText(scheduleStart),
                      bandwidthTimeText(scheduleStop));
    } else {
        Logger::Debug("Schedule enabled with start time {} and end time {}.", bandwidthTimeText(scheduleStart),
                      bandwidthTimeText(scheduleStop));
        const int start = scheduleStart.msecsSinceStartOfDay();
        const int stop = scheduleStop.msecsSinceStartOfDay();
        const int at = now.msecsSinceStartOfDay();
        // A window from 22:00 to 06:00 has start 79200000 above stop 21600000, so the second part
        // applies: 23:30 passes as at >= start, 05:59 passes as at < stop, and 06:00 is outside.
        // Equal times match neither part.
        const bool inside = (start < stop && at >= start && at < stop) || (start > stop && (at >= start || at < stop));
        if (inside) {
            Logger::Debug("Within limit schedule, limiting bandwidth to {}.", bandwidthLimitText(limit));
            return limit;
        }
    }
    Logger::Debug("Outside of limit schedule, not limiting bandwidth.");
    return fundamentals::nullOpt;
}

BandwidthLimitScheduler::BandwidthLimitScheduler(ApplyLimit applyLimit,
                                                 const scheduling::SleepController& sleepController, bool enabled,
                                                 bool scheduleEnabled,
                                                 fundamentals::Optional<http::BytesPerSecond> limit,
                                                 QTime scheduleStart, QTime scheduleStop)
    : m_applyLimit(std::move(applyLimit)), m_enabled(enabled), m_scheduleEnabled(scheduleEnabled),
      m_limit(std::move(limit)), m_scheduleStart(scheduleStart), m_scheduleStop(scheduleStop)
{
    connect(&sleepController, &scheduling::SleepController::sleep, this, &BandwidthLimitScheduler::sleep);
    connect(&sleepController, &scheduling::SleepController::wake, this, &BandwidthLimitScheduler::wake);
    // Created last, when the settings are already initialised, because the callback reads them
    // from the timer's thread.
    m_timer = std::make_unique<BandwidthLimitSchedulerTimer>([this] { updateBandwidthLimit(); });
}

// Members are destroyed in reverse order, so the mutex and the settings go before m_timer; the
// timer is therefore stopped here while they still exist. The destructor also needs the full timer
// type, which is known in this file.
BandwidthLimitScheduler::~BandwidthLimitScheduler()
{
    stop();
}

void BandwidthLimitScheduler::stop()
{
    if (m_timer) {
        m_timer->stop();
    }
}

void BandwidthLimitScheduler::updateBandwidthLimit()
{
    Logger::Debug("Recalculating the bandwidth limit.");
    fundamentals::Optional<http::BytesPerSecond> limit;
    {
        const std::lock_guard lock(m_mutex);
        limit = calculateBandwidthLimit(m_enabled, m_scheduleEnabled, m_limit, m_scheduleStart, m_scheduleStop,
                                        QTime::currentTime());
    }
    // Called without the mutex, so a slow callback does not hold up a thread that wants to change
    // a setting.
    m_applyLimit(limit);
}

// Takes a member pointer so that the five setting slots share the same locking and comparison.
template <typename T>
void BandwidthLimitScheduler::changeSetting(T BandwidthLimitScheduler::*member, const T& value)
{
    {
        const std::lock_guard lock(m_mutex);
        if (this->*member == value) {
            return;
        }
        this->*member = value;
    }
    // The lock's scope has to end first: updateBandwidthLimit() locks the same std::mutex, which
    // is not recursive, so calling it with the lock held would deadlock.
    updateBandwidthLimit();
}

void BandwidthLimitScheduler::enabledChanged(bool enabled)
{
    changeSetting(&BandwidthLimitScheduler::m_enabled, enabled);
}

void BandwidthLimitScheduler::limitValueChanged(const fundamentals::Optional<http::BytesPerSecond>& limit)
{
    changeSetting(&BandwidthLimitScheduler::m_limit, limit);
}

void BandwidthLimitScheduler::scheduleEnabledChanged(bool enabled)
{
    changeSetting(&BandwidthLimitScheduler::m_scheduleEnabled, enabled);
}

void BandwidthLimitScheduler::scheduleStartChanged(const QTime& start)
{
    changeSetting(&BandwidthLimitScheduler::m_scheduleStart, start);
}

void BandwidthLimitScheduler::scheduleStopChanged(const QTime& stop)
{
    changeSetting(&BandwidthLimitScheduler::m_scheduleStop, stop);
}

void BandwidthLimitScheduler::sleep()
{
    Logger::Debug("Sleep occurred. Should stop bandwidth limiter.");
}

void BandwidthLimitScheduler::wake(const std::chrono::seconds&)
{
    Logger::Debug("Wake occurred. Should restart bandwidth limiter.");
}

}  // namespace tolvan::client_application
