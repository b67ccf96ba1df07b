#include "http/internals/LimitedDownloader.h"

#include "http/internals/TimerThread.h"
#include "service_library/Logger.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <array>
#include <limits>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;
using namespace std::chrono_literals;

constexpr std::uint64_t slicesPerSecond = 200;
constexpr std::uint64_t slicesInBucket = 10;
constexpr unsigned long long readChunk = 1024;

}  // namespace

class LimitedDownloader::Transfer {
public:
    explicit Transfer(LimitedDownloader& owner) : m_owner(owner)
    {
        ++m_owner.m_transfers;
        m_owner.updateTicking();
    }
    ~Transfer()
    {
        if (--m_owner.m_transfers == 0) {
            m_owner.updateTicking();
            // No tick may come after the last read: its bytes are counted and reported now.
            if (m_owner.m_limitActive.load()) {
                m_owner.onCalculateBandwidth();
            }
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

private:
    LimitedDownloader& m_owner;
};

LimitedDownloader::LimitedDownloader(QObject* parent, bool useReadAllWhenUnlimited)
    : QObject(parent), m_lastTick(std::chrono::steady_clock::now()), m_useReadAllWhenUnlimited(useReadAllWhenUnlimited),
      m_timer(std::make_unique<TimerThread>("Bandwidth limiter", 5ms, [this] {
          ++m_ticks;
          onCalculateBandwidth();
      }))
{
    Logger::Debug("{} use readAll when download is unlimited.", m_useReadAllWhenUnlimited ? "Will" : "Won't");
}

LimitedDownloader::~LimitedDownloader()
{
    m_timer.reset();
    if (m_limitActive.exchange(false)) {
        Logger::Info("Bandwidth limit switched off.");
    }
    wakeReaders();
}

void LimitedDownloader::activateBandwidthLimit(const BytesPerSecond& limit)
{
    const std::uint64_t slice = limit.bytesPs() / slicesPerSecond;
    if (slice == 0) {
        deactivateBandwidthLimit();
        return;
    }
    const bool wasActive = m_limitActive.load();
    const std::uint64_t previous = m_bytesPerSlice.load();
    m_lastTick = std::chrono::steady_clock::now();
    m_bytesPerSlice = slice;
    m_bucketBytes = slice * slicesInBucket;
    m_limitActive = true;
    updateTicking();
    if (wasActive && slice != previous) {
        Logger::Info("Bandwidth limit changed to {} bytes per slice, was {}.", slice, previous);
    } else if (!wasActive && slice == previous) {
        Logger::Debug("Bandwidth limit enabled and limit per slice is the same as last time {}.", slice);
    } else if (!wasActive) {
        Logger::Debug("Bandwidth limit enabled and changed to {} bytes per slice, was {}.", slice, previous);
    }
}

void LimitedDownloader::deactivateBandwidthLimit()
{
    if (m_limitActive.exchange(false)) {
        Logger::Info("Bandwidth limit switched off.");
    }
    updateTicking();
    wakeReaders();
    reportUnlimitedBytes();
}

bool LimitedDownloader::isBandwidthLimitActive() const
{
    return m_limitActive.load();
}

void LimitedDownloader::startBandwidthCalculation()
{
    if (!m_calculating.exchange(true)) {
        Logger::Debug("Starting bandwidth calculation clock.");
    }
    updateTicking();
}

void LimitedDownloader::stopBandwidthCalculation()
{
    if (m_calculating.exchange(false)) {
        Logger::Debug("Stopping bandwidth calculation clock.");
    }
    updateTicking();
}

bool LimitedDownloader::isTicking() const
{
    return m_timer && m_timer->isRunning();
}

void LimitedDownloader::updateTicking()
{
    // Without a limit nothing waits for a tick and readers report their bytes themselves, and
    // without a transfer nobody reads: the clock only runs while a limited read may wait for it.
    const std::lock_guard guard(m_tickingMutex);
    if (!m_timer) {
        return;
    }
    if (m_calculating.load() && m_limitActive.load() && m_transfers.load() > 0) {
        if (!m_timer->isRunning()) {
            refillAfterIdle();
            m_timer->start();
        }
    } else {
        m_timer->stop();
    }
}

void LimitedDownloader::refillAfterIdle()
{
    const auto now = std::chrono::steady_clock::now();
    const auto idle = now - m_lastTick.exchange(now);
    const std::uint64_t slice = m_bytesPerSlice.load();
    const std::uint64_t full = slice * slicesInBucket;
    const std::uint64_t level = m_bucketBytes.load();
    if (level >= full) {
        return;
    }
    const auto slices = static_cast<std::uint64_t>(std::max<std::chrono::steady_clock::rep>(
                            std::chrono::duration_cast<std::chrono::microseconds>(idle).count(), 0)) /
                        5000;
    m_bucketBytes = std::min<std::uint64_t>(full, level + std::min<std::uint64_t>(slices, slicesInBucket) * slice);
}

void LimitedDownloader::reportUnlimitedBytes()
{
    if (m_limitActive.load()) {
        return;
    }
    if (const std::uint64_t counted = m_consumedBytes.exchange(0); counted != 0) {
        emit bytesDownloaded(counted);
    }
}

void LimitedDownloader::wakeReaders()
{
    {
        const std::lock_guard guard(m_mutex);
        ++m_tickGeneration;
    }
    m_bytesAvailable.notify_all();
}

void LimitedDownloader::onCalculateBandwidth()
{
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - m_lastTick.exchange(now);
    const std::uint64_t consumed = m_consumedBytes.exchange(0);
    if (m_limitActive.load()) {
        const std::uint64_t slice = m_bytesPerSlice.load();
        const std::uint64_t full = slice * slicesInBucket;
        const std::uint64_t level = m_bucketBytes.load();
        if (level < consumed) {
            m_bucketBytes = full;
        } else if (level < full) {
            const long double micros =
                static_cast<long double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
            const long double refill = micros / 5000.0L * static_cast<long double>(slice);
            m_bucketBytes = level - consumed + static_cast<std::uint64_t>(std::max(refill, 0.0L));
        } else {
            m_bucketBytes = level - consumed;
        }
        wakeReaders();
    }
    if (consumed != 0) {
        emit bytesDownloaded(consumed);
    }
}

unsigned long long LimitedDownloader::reserve(unsigned long long wanted)
{
    std::uint64_t consumed = m_consumedBytes.load();
    while (true) {
        const std::uint64_t level = m_bucketBytes.load();
        const std::uint64_t chunk = consumed > level ? wanted : std::min<std::uint64_t>(wanted, level - consumed);
        if (chunk == 0) {
            return 0;
        }
        if (m_consumedBytes.compare_exchange_weak(consumed, consumed + chunk)) {
            return chunk;
        }
    }
}

unsigned long long LimitedDownloader::availableBytes(const unsigned long long& wanted)
{
    return reserve(wanted);
}

unsigned long long LimitedDownloader::waitForAvailableBytes(const unsigned long long& wanted)
{
    const Transfer transfer(*this);
    bool reserved = false;
    return reserveWaiting(wanted, reserved);
}

unsigned long long LimitedDownloader::reserveWaiting(unsigned long long wanted, bool& reserved)
{
    reserved = false;
    while (m_limitActive.load()) {
        if (const unsigned long long chunk = reserve(wanted); chunk != 0) {
            reserved = true;
            return chunk;
        }
        std::unique_lock lock(m_mutex);
        const std::uint64_t generation = m_tickGeneration;
        if (const unsigned long long chunk = reserve(wanted); chunk != 0) {
            reserved = true;
            return chunk;
        }
        if (!m_limitActive.load()) {
            break;
        }
        m_bytesAvailable.wait(lock, [&] { return m_tickGeneration != generation; });
    }
    return wanted;
}

void LimitedDownloader::updateDownloadedBytes(unsigned long long read, unsigned long long reserved)
{
    if (m_limitActive.load()) {
        m_consumedBytes.fetch_add(read - reserved);
    } else {
        m_consumedBytes.fetch_add(read);
        reportUnlimitedBytes();
    }
}

QByteArray LimitedDownloader::download(fundamentals::UniqueQtPtr<QNetworkReply>& reply)
{
    return download(*reply);
}

QByteArray LimitedDownloader::download(QNetworkReply& reply)
{
    return download(reply, QByteArray());
}

void LimitedDownloader::reserveBody(QNetworkReply& reply, QByteArray& body) const
{
    if (reply.operation() == QNetworkAccessManager::HeadOperation) {
        Logger::Debug("Ignoring Content-Length header, because responses to HEAD requests have no data to download.");
    } else if (reply.hasRawHeader("Content-Length")) {
        const QByteArray value = reply.rawHeader("Content-Length");
        bool converted = false;
        const qulonglong length = value.toULongLong(&converted);
        if (converted && length <= static_cast<qulonglong>(std::numeric_limits<std::int32_t>::max())) {
            body.reserve(static_cast<qsizetype>(length));
        } else {
            Logger::Info("Unable to convert Content-Length header's value '{}' to a 'C++ int' for use when reserving "
                         "the reply size. Buffer will dynamically change size as needed.",
                         value.toStdString());
        }
    } else {
        Logger::Debug("Content-Length header was not sent. Reply buffer will dynamically change size as needed.");
    }
}

namespace {

// Reads up to `wanted` bytes of the reply straight behind the body's end: one copy out of the
// network buffers, no zero-filling, and room that grows geometrically where no length was
// announced. The count read, or 0 at the end or on failure.
qint64 readBehind(QNetworkReply& reply, QByteArray& body, qint64 wanted)
{
    if (reply.bytesAvailable() <= 0) {
        // A look for bytes the reply does not announce (most often its end) leaves the body's room
        // as it is: growing it for the look doubled every body held at its exact length.
        std::array<char, readChunk> probe{};
        const qint64 read = reply.read(probe.data(), std::min<qint64>(wanted, static_cast<qint64>(probe.size())));
        if (read > 0) {
            body.append(probe.data(), static_cast<qsizetype>(read));
        }
        return std::max<qint64>(read, 0);
    }
    const qsizetype size = body.size();
    if (size + wanted > body.capacity()) {
        body.reserve(std::max(size + wanted, body.capacity() * 2));
    }
    body.resize(size + wanted);
    const qint64 read = reply.read(body.data() + size, wanted);
    body.resize(size + std::max<qint64>(read, 0));
    return std::max<qint64>(read, 0);
}

}  // namespace

void LimitedDownloader::collectAvailable(QNetworkReply& reply, QByteArray& body)
{
    if (m_limitActive.load() || m_useReadAllWhenUnlimited) {
        return;
    }
    if (body.capacity() == 0) {
        reserveBody(reply, body);
    }
    for (qint64 available = reply.bytesAvailable(); available > 0; available = reply.bytesAvailable()) {
        const qint64 read = readBehind(reply, body, available);
        m_consumedBytes.fetch_add(static_cast<unsigned long long>(read));
        if (read == 0) {
            break;
        }
    }
    reportUnlimitedBytes();
}

QByteArray LimitedDownloader::download(QNetworkReply& reply, QByteArray collected)
{
    const Transfer transfer(*this);
    if (m_useReadAllWhenUnlimited && !m_limitActive.load()) {
        QByteArray all = reply.readAll();
        emit bytesDownloaded(static_cast<unsigned long long>(all.size()));
        collected.append(all);
        return collected;
    }
    QByteArray result = std::move(collected);
    if (result.capacity() == 0) {
        reserveBody(reply, result);
    }
    while (true) {
        bool reserved = false;
        const unsigned long long chunk = reserveWaiting(readChunk, reserved);
        // Without a limit everything the reply holds is taken at once.
        const qint64 available = reply.bytesAvailable();
        // What the reply announces, within a grant: a read of more grew a body of exact room.
        const qint64 wanted = available > 0 ? (reserved ? std::min(static_cast<qint64>(chunk), available) : available)
                              : reserved    ? static_cast<qint64>(chunk)
                                            : static_cast<qint64>(std::min(chunk, readChunk));
        const qint64 read = readBehind(reply, result, wanted);
        const auto counted = static_cast<unsigned long long>(read);
        m_consumedBytes.fetch_add(counted - (reserved ? chunk : 0));
        if (read <= 0) {
            break;
        }
    }
    reportUnlimitedBytes();
    return result;
}

}  // namespace tolvan::http::internals
