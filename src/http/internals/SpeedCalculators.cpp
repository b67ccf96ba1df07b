/*
 * Turns byte counts into speeds in two stages. Callers of addBytes fill a pending list; a tick on
 * the timer thread sums it, divides by the time since the newest sample and emits the moving
 * average if it changed. The second calculator collects reported speeds through its slot and emits
 * their time-weighted mean from a QTimer. The first shares its state between threads under a
 * mutex, the second has no lock and relies on staying on one thread. Both emit a speed of 0 as
 * they are destroyed.
 */
#include "http/internals/SpeedCalculators.h"

#include "http/internals/TimerThread.h"

#include <QTimer>

namespace tolvan::http::internals {

ByteSpeedCalculator::ByteSpeedCalculator(QObject* parent, const SteadyClock& clock, std::chrono::milliseconds interval)
    : QObject(parent), m_clock(clock),
      m_timer(std::make_unique<TimerThread>("Download speed", interval, [this] { onCalculateSpeed(); }))
{
}

ByteSpeedCalculator::~ByteSpeedCalculator()
{
    // Joins the timer thread first, so that no tick can emit a speed after the final 0.
    m_timer.reset();
    emit speedUpdated(BytesPerSecond(0));
}

void ByteSpeedCalculator::start()
{
    m_timer->start();
}

void ByteSpeedCalculator::stop()
{
    m_timer->stop();
}

bool ByteSpeedCalculator::isRunning() const
{
    return m_timer->isRunning();
}

void ByteSpeedCalculator::reset()
{
    const std::lock_guard guard(m_mutex);
    m_calculations = SpeedCalculations();
}

void ByteSpeedCalculator::addBytes(unsigned long long bytes)
{
    // Bytes counted while stopped are dropped; otherwise they would pile up and inflate the first
    // sample after a restart.
    if (!m_timer->isRunning()) {
        return;
    }
    const std::lock_guard guard(m_mutex);
    m_calculations.pendingBytes.push_back(bytes);
}

void ByteSpeedCalculator::onCalculateSpeed()
{
    BytesPerSecond previous;
    {
        // The mutex is not recursive and updateCalculations locks it again, so this scope has to
        // end before that call.
        const std::lock_guard guard(m_mutex);
        previous = m_calculations.lastSpeed;
    }
    const BytesPerSecond average = updateCalculations();
    if (average != previous) {
        emit speedUpdated(average);
    }
}

BytesPerSecond ByteSpeedCalculator::updateCalculations()
{
    const std::lock_guard guard(m_mutex);
    std::uint64_t sum = 0;
    for (const std::uint64_t bytes : m_calculations.pendingBytes) {
        sum += bytes;
    }
    m_calculations.pendingBytes.clear();
    std::chrono::steady_clock::time_point latest{};
    BytesPerSecond total;
    for (const auto& sample : m_calculations.samples) {
        if (sample.hasValue()) {
            latest = std::max(latest, sample->first);
            total += sample->second;
        }
    }
    const auto now = m_clock.now();
    const auto distance = now - latest;
    // Below a millisecond the cast that follows gives 0, which cannot be divided by; the last
    // average stands.
    if (distance > -std::chrono::milliseconds(1) && distance < std::chrono::milliseconds(1)) {
        return m_calculations.lastSpeed;
    }
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(distance).count()) / 1000.0;
    const BytesPerSecond sample(static_cast<std::uint64_t>(static_cast<double>(sum) / seconds));
    m_calculations.samples[m_calculations.nextSample] = std::make_pair(now, sample);
    m_calculations.nextSample = static_cast<std::uint16_t>((m_calculations.nextSample + 1) % 5);
    // The total was taken before the ring slot was overwritten, so up to five older samples join
    // the new one: five of 600 and a new 1200 give (3000 + 1200) / 6 = 700.
    m_calculations.lastSpeed = (total + sample) / 6;
    return m_calculations.lastSpeed;
}

ConfigurableSpeedCalculator::ConfigurableSpeedCalculator(const std::chrono::milliseconds& interval, QObject* parent,
                                                         const SteadyClock& clock)
    : QObject(parent), m_clock(clock), m_interval(interval), m_timer(new QTimer(this))
{
    m_timer->setInterval(static_cast<int>(interval.count()));
    connect(m_timer, &QTimer::timeout, this, &ConfigurableSpeedCalculator::onCalculateAverageSpeed);
}

ConfigurableSpeedCalculator::~ConfigurableSpeedCalculator()
{
    m_timer->stop();
    emit speedUpdated(BytesPerSecond(0));
}

void ConfigurableSpeedCalculator::start()
{
    // Starting an active QTimer begins its interval anew, so repeated calls would put off the next
    // average.
    if (!m_timer->isActive()) {
        m_timer->start();
    }
}

void ConfigurableSpeedCalculator::stop()
{
    m_timer->stop();
}

void ConfigurableSpeedCalculator::reset()
{
    m_entries.clear();
    m_lastReported = BytesPerSecond();
    m_latestSpeed = BytesPerSecond();
}

void ConfigurableSpeedCalculator::onSpeedUpdated(const BytesPerSecond& speed)
{
    m_entries.push_back({speed, m_clock.now()});
    m_latestSpeed = speed;
}

void ConfigurableSpeedCalculator::onCalculateAverageSpeed()
{
    // No speed arrived since the last tick: the latest one held throughout and is itself the
    // average.
    if (m_entries.empty()) {
        if (m_latestSpeed != m_lastReported) {
            m_lastReported = m_latestSpeed;
            emit speedUpdated(m_lastReported);
        }
        return;
    }
    const auto now = m_clock.now();
    const auto intervalMs = static_cast<std::uint64_t>(std::max<std::int64_t>(m_interval.count(), 1));
    BytesPerSecond average;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const auto end = index + 1 < m_entries.size() ? m_entries[index + 1].arrived : now;
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(end - m_entries[index].arrived).count();
        // In an interval of 60 s, 400 held for 15 s adds 100 and 800 held for the other 45 s adds
        // 600, an average of 700. A negative span counts as 0, as it would wrap to a huge unsigned
        // weight.
        average += m_entries[index].speed * static_cast<std::uint64_t>(std::max<std::int64_t>(held, 0)) / intervalMs;
    }
    m_entries.clear();
    if (average != m_lastReported) {
        m_lastReported = average;
        emit speedUpdated(average);
    }
}

}  // namespace tolvan::http::internals
