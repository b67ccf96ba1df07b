#pragma once

#include "fundamentals/QtPointers.h"
#include "http/BytesPerSecond.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QNetworkReply;

namespace tolvan::http::internals {

class TimerThread;

// Hands out reply bodies in slices so that the average read rate stays at the bandwidth limit,
// and counts the bytes it hands out. The 5 ms tick runs on a thread of its own, so that readers
// blocked in download() on any other thread are always woken; it runs only while the calculation
// is started, a limit is applied and a transfer reads (download(), waitForAvailableBytes()): an
// idle client's limiter thread sleeps. The bucket refills over the idle time as the ticks would
// have, up to its size, when the tick starts again; the last transfer's end reports its bytes.
// Without a limit every read reports its bytes itself.
class LimitedDownloader : public QObject {
    Q_OBJECT

public:
    explicit LimitedDownloader(QObject* parent = nullptr, bool useReadAllWhenUnlimited = false);
    ~LimitedDownloader() override;

    void activateBandwidthLimit(const BytesPerSecond& limit);
    void deactivateBandwidthLimit();
    bool isBandwidthLimitActive() const;
    void startBandwidthCalculation();
    void stopBandwidthCalculation();
    // Whether the tick runs now, and how often it ran.
    bool isTicking() const;
    std::uint64_t tickCount() const { return m_ticks.load(); }

    QByteArray download(fundamentals::UniqueQtPtr<QNetworkReply>& reply);
    QByteArray download(QNetworkReply& reply);
    // Reads the rest of the body after what `collectAvailable` took already.
    QByteArray download(QNetworkReply& reply, QByteArray collected);
    // While no limit is active, takes what the reply holds now into `body` (counted like any read),
    // so that a body is copied out of the network buffers while it arrives; with a limit it
    // leaves everything to download().
    void collectAvailable(QNetworkReply& reply, QByteArray& body);

    unsigned long long availableBytes(const unsigned long long& wanted);
    unsigned long long waitForAvailableBytes(const unsigned long long& wanted);
    void updateDownloadedBytes(unsigned long long read, unsigned long long reserved);

    std::uint64_t bytesPerSlice() const { return m_bytesPerSlice.load(); }
    std::uint64_t bucketBytes() const { return m_bucketBytes.load(); }

signals:
    void bytesDownloaded(const unsigned long long& bytes);

public slots:
    void onCalculateBandwidth();

private:
    // Reserves up to `wanted` bytes without waiting; 0 when the bucket is empty.
    unsigned long long reserve(unsigned long long wanted);
    // Reserves, waiting for ticks while the bucket is empty; `wanted` unreserved without a limit.
    unsigned long long reserveWaiting(unsigned long long wanted, bool& reserved);
    void wakeReaders();
    // Starts or stops the tick as the calculation, the limit and the transfers call for.
    void updateTicking();
    // Refills the bucket for the time no tick ran, up to its size.
    void refillAfterIdle();
    // Counts a transfer for as long as it reads; the last one's end settles its bytes.
    class Transfer;
    // Without a limit, reports what was counted since the last report.
    void reportUnlimitedBytes();
    // Takes room for the whole body when the reply announces its length.
    void reserveBody(QNetworkReply& reply, QByteArray& body) const;

    std::atomic<std::uint64_t> m_bytesPerSlice{0};
    std::atomic<bool> m_limitActive{false};
    std::atomic<std::uint64_t> m_consumedBytes{0};
    std::atomic<std::uint64_t> m_bucketBytes{0};
    std::mutex m_mutex;
    std::condition_variable m_bytesAvailable;
    std::uint64_t m_tickGeneration = 0;
    std::atomic<std::chrono::steady_clock::time_point> m_lastTick;
    bool m_useReadAllWhenUnlimited = false;
    std::atomic<bool> m_calculating{false};
    std::atomic<unsigned> m_transfers{0};
    std::atomic<std::uint64_t> m_ticks{0};
    // Orders the tick's start and stop calls of concurrent limit changes.
    std::mutex m_tickingMutex;
    std::unique_ptr<TimerThread> m_timer;
};

}  // namespace tolvan::http::internals
