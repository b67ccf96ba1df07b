#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "http/BytesPerSecond.h"

#include <QObject>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QTimer;

namespace tolvan::http::internals {

class TimerThread;

// Turns counted bytes into a speed once per interval: a moving average of six one-second samples
// in which missing samples count as 0. addBytes may be called from any thread; the samples are
// taken on a timer thread of its own.
class ByteSpeedCalculator : public QObject {
    Q_OBJECT

public:
    using SteadyClock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    explicit ByteSpeedCalculator(QObject* parent = nullptr, const SteadyClock& clock = fundamentals::stdChronoClock,
                                 std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    ~ByteSpeedCalculator() override;

    void start();
    void stop();
    void reset();
    bool isRunning() const;
    // Takes a sample of the bytes added since the last one; the new average.
    BytesPerSecond updateCalculations();

signals:
    void speedUpdated(const tolvan::http::BytesPerSecond& speed);

public slots:
    void addBytes(unsigned long long bytes);
    void onCalculateSpeed();

private:
    struct SpeedCalculations {
        std::vector<std::uint64_t> pendingBytes;
        std::array<fundamentals::Optional<std::pair<std::chrono::steady_clock::time_point, BytesPerSecond>>, 5> samples;
        std::uint16_t nextSample = 0;
        BytesPerSecond lastSpeed;
    };

    const SteadyClock& m_clock;
    std::mutex m_mutex;
    SpeedCalculations m_calculations;
    std::unique_ptr<TimerThread> m_timer;
};

// Averages reported speeds over a longer interval, weighting each by the time it held. Lives on
// one thread: its slots and its timer run there.
class ConfigurableSpeedCalculator : public QObject {
    Q_OBJECT

public:
    using SteadyClock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    struct SpeedEntry {
        BytesPerSecond speed;
        std::chrono::steady_clock::time_point arrived;
    };

    explicit ConfigurableSpeedCalculator(const std::chrono::milliseconds& interval, QObject* parent = nullptr,
                                         const SteadyClock& clock = fundamentals::stdChronoClock);
    ~ConfigurableSpeedCalculator() override;

    void start();
    void stop();
    void reset();

signals:
    void speedUpdated(const tolvan::http::BytesPerSecond& speed);

public slots:
    void onSpeedUpdated(const tolvan::http::BytesPerSecond& speed);
    void onCalculateAverageSpeed();

private:
    const SteadyClock& m_clock;
    std::vector<SpeedEntry> m_entries;
    BytesPerSecond m_lastReported;
    BytesPerSecond m_latestSpeed;
    std::chrono::milliseconds m_interval;
    QTimer* m_timer;
};

}  // namespace tolvan::http::internals
