#include "http/internals/LimitedDownloader.h"
#include "http/internals/SpeedCalculators.h"

#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <QNetworkReply>

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::http::internals {
namespace {

using namespace std::chrono_literals;

// A finished reply whose body is a buffer in memory.
class BufferedReply : public QNetworkReply {
public:
    explicit BufferedReply(QByteArray body, std::optional<QByteArray> contentLength = std::nullopt)
        : m_body(std::move(body))
    {
        if (contentLength) {
            setRawHeader("Content-Length", *contentLength);
        }
        setOperation(QNetworkAccessManager::GetOperation);
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_position + QIODevice::bytesAvailable(); }
    qint64 position() const { return m_position.load(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_body.size() - m_position);
        std::memcpy(data, m_body.constData() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }

private:
    QByteArray m_body;
    std::atomic<qint64> m_position{0};
};

// Adds every count the downloader reports to `reported`, on the reporting thread.
void countDownloadedBytes(LimitedDownloader& downloader, std::atomic<unsigned long long>& reported)
{
    QObject::connect(
        &downloader, &LimitedDownloader::bytesDownloaded, &downloader,
        [&reported](unsigned long long bytes) { reported += bytes; }, Qt::DirectConnection);
}

TEST(LimitedDownloaderTest, TheLimitIsHandedOutInSlicesOfFiveMilliseconds)
{
    LimitedDownloader downloader;
    downloader.activateBandwidthLimit(BytesPerSecond(199));
    EXPECT_FALSE(downloader.isBandwidthLimitActive());
    downloader.activateBandwidthLimit(BytesPerSecond(200));
    EXPECT_TRUE(downloader.isBandwidthLimitActive());
    EXPECT_EQ(downloader.bytesPerSlice(), 1u);
    downloader.activateBandwidthLimit(BytesPerSecond(1'000'000));
    EXPECT_EQ(downloader.bytesPerSlice(), 5000u);
    EXPECT_EQ(downloader.bucketBytes(), 50000u);
    downloader.deactivateBandwidthLimit();
    EXPECT_FALSE(downloader.isBandwidthLimitActive());
}

TEST(LimitedDownloaderTest, TwoMegabytesUnderOneMegabytePerSecondTakeTwoSeconds)
{
    std::atomic<unsigned long long> reported{0};
    LimitedDownloader downloader;
    countDownloadedBytes(downloader, reported);
    downloader.activateBandwidthLimit(BytesPerSecond(1'000'000));
    downloader.startBandwidthCalculation();
    BufferedReply reply(QByteArray(2'000'000, 'x'), QByteArray("2000000"));
    const auto start = std::chrono::steady_clock::now();
    const QByteArray body = downloader.download(reply);
    const auto took = std::chrono::steady_clock::now() - start;
    downloader.stopBandwidthCalculation();
    EXPECT_EQ(body.size(), 2'000'000);
    // The limit hands out bytes on real-time ticks: a busy machine runs them late, which can only
    // make the download slower, so only the lower bound is a matter of the limit. The size of a
    // tick's share is checked above; the upper bound only shows that the ticks keep coming.
    EXPECT_GE(took, 1850ms);
    EXPECT_LT(took, 60s);
    fundamentals::waitUntil([&reported] { return reported.load() > 0; }, fundamentals::stdChronoClock, 1ms, 60s);
}

TEST(LimitedDownloaderTest, SwitchingTheLimitOffWakesAWaitingReader)
{
    LimitedDownloader downloader;
    downloader.activateBandwidthLimit(BytesPerSecond(200));
    BufferedReply reply(QByteArray(100'000, 'x'));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        downloader.download(reply);
        done = true;
    });
    // No ticks run: once the bucket's 10 bytes are read, the reader waits for ever.
    fundamentals::waitUntil([&reply] { return reply.position() >= 10; }, fundamentals::stdChronoClock, 1ms, 60s);
    EXPECT_FALSE(done.load());
    // Nothing but the switch wakes the reader, so its return is the proof.
    downloader.deactivateBandwidthLimit();
    reader.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(reply.position(), 100'000);
}

TEST(LimitedDownloaderTest, UnlimitedReadsTakeEverythingAndOversizedLengthsAreNotReserved)
{
    service_library::LogCapture capture;
    unsigned long long reported = 0;
    LimitedDownloader downloader(nullptr, true);
    QObject::connect(
        &downloader, &LimitedDownloader::bytesDownloaded, &downloader,
        [&reported](unsigned long long bytes) { reported += bytes; }, Qt::DirectConnection);
    BufferedReply all(QByteArray(5000, 'y'));
    EXPECT_EQ(downloader.download(all).size(), 5000);
    EXPECT_EQ(reported, 5000u);

    LimitedDownloader chunked;
    BufferedReply huge(QByteArray(3000, 'z'), QByteArray("3000000000"));
    EXPECT_EQ(chunked.download(huge).size(), 3000);
    EXPECT_TRUE(capture.contains("Unable to convert Content-Length header's value '3000000000'"));
}

// A body whose length the reply announced is held in room of that length, with a bandwidth limit
// or without: neither the last look for more bytes, which finds the end, nor a grant larger than
// the bytes left grows it (the downloader keeps such bodies whole, and copies one with more room).
TEST(LimitedDownloaderTest, ABodyOfAnnouncedLengthIsHeldInRoomOfItsLength)
{
    for (const bool limited : {false, true}) {
        for (const int size : {1, 1024, 10000, 100000}) {
            SCOPED_TRACE(std::string(limited ? "limited, " : "unlimited, ") + std::to_string(size));
            LimitedDownloader downloader;
            if (limited) {
                downloader.activateBandwidthLimit(BytesPerSecond(100'000'000));
                downloader.startBandwidthCalculation();
            }
            BufferedReply reply(QByteArray(size, 'a'), QByteArray::number(size));
            const QByteArray body = downloader.download(reply);
            if (limited) {
                downloader.stopBandwidthCalculation();
            }
            EXPECT_EQ(body, QByteArray(size, 'a'));
            EXPECT_LE(body.capacity(), static_cast<qsizetype>(size + size / 4));
        }
    }
}

// A reply that holds its body in parts, as one whose data is still arriving.
class ArrivingReply : public QNetworkReply {
public:
    ArrivingReply()
    {
        setRawHeader("Content-Length", "7000");
        setOperation(QNetworkAccessManager::GetOperation);
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void arrive(const QByteArray& part) { m_held += part; }
    void abort() override {}
    qint64 bytesAvailable() const override { return m_held.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_held.size());
        std::memcpy(data, m_held.constData(), static_cast<std::size_t>(count));
        m_held.remove(0, count);
        return count;
    }

private:
    QByteArray m_held;
};

TEST(LimitedDownloaderTest, BodiesTakenWhileArrivingAreCompleteAndCountedOnce)
{
    std::atomic<unsigned long long> reported{0};
    LimitedDownloader downloader;
    countDownloadedBytes(downloader, reported);
    downloader.startBandwidthCalculation();
    ArrivingReply reply;
    QByteArray collected;
    reply.arrive(QByteArray(3000, 'a'));
    downloader.collectAvailable(reply, collected);
    EXPECT_EQ(collected, QByteArray(3000, 'a'));
    EXPECT_GE(collected.capacity(), 7000);  // room for the announced length, taken once
    reply.arrive(QByteArray(2500, 'b'));
    downloader.collectAvailable(reply, collected);
    EXPECT_EQ(collected.size(), 5500);

    // Under a limit the rest is left to the limited reads.
    downloader.activateBandwidthLimit(BytesPerSecond(1'000'000));
    reply.arrive(QByteArray(1500, 'c'));
    downloader.collectAvailable(reply, collected);
    EXPECT_EQ(collected.size(), 5500);
    downloader.deactivateBandwidthLimit();

    const QByteArray body = downloader.download(reply, std::move(collected));
    EXPECT_EQ(body, QByteArray(3000, 'a') + QByteArray(2500, 'b') + QByteArray(1500, 'c'));
    fundamentals::waitUntil([&reported] { return reported.load() >= 7000; }, fundamentals::stdChronoClock, 1ms, 60s);
    downloader.stopBandwidthCalculation();
    EXPECT_EQ(reported.load(), 7000u);
}

// No idle clock: the tick runs only while the calculation is started, a limit is applied and a
// read may wait for it, and without a limit the bytes read are reported by the read itself.
TEST(LimitedDownloaderTest, TheTickRunsOnlyWhileALimitIsApplied)
{
    std::atomic<unsigned long long> reported{0};
    LimitedDownloader downloader;
    countDownloadedBytes(downloader, reported);
    struct Step {
        const char* name;
        std::function<void()> apply;
        bool ticking;
    };
    const std::vector<Step> steps = {
        {"built", [] {}, false},
        {"calculation started", [&] { downloader.startBandwidthCalculation(); }, false},
        {"limit applied", [&] { downloader.activateBandwidthLimit(BytesPerSecond(1'000'000)); }, false},
        {"limit changed", [&] { downloader.activateBandwidthLimit(BytesPerSecond(2'000'000)); }, false},
        {"limit below one byte per slice", [&] { downloader.activateBandwidthLimit(BytesPerSecond(199)); }, false},
        {"limit applied again", [&] { downloader.activateBandwidthLimit(BytesPerSecond(1'000'000)); }, false},
        {"calculation stopped", [&] { downloader.stopBandwidthCalculation(); }, false},
        {"calculation started under the limit", [&] { downloader.startBandwidthCalculation(); }, false},
        {"limit switched off", [&] { downloader.deactivateBandwidthLimit(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        EXPECT_EQ(downloader.isTicking(), step.ticking);
    }

    // Counted at once, with no tick to hand the count on.
    BufferedReply whole(QByteArray(5000, 'x'), QByteArray("5000"));
    EXPECT_EQ(downloader.download(whole).size(), 5000);
    EXPECT_EQ(reported.load(), 5000u);
    ArrivingReply arriving;
    arriving.arrive(QByteArray(3000, 'a'));
    QByteArray collected;
    downloader.collectAvailable(arriving, collected);
    EXPECT_EQ(reported.load(), 8000u);
    arriving.arrive(QByteArray(4000, 'b'));
    EXPECT_EQ(downloader.download(arriving, std::move(collected)).size(), 7000);
    EXPECT_EQ(reported.load(), 12000u);
    downloader.updateDownloadedBytes(100, 0);
    EXPECT_EQ(reported.load(), 12100u);
    EXPECT_FALSE(downloader.isTicking());
    downloader.stopBandwidthCalculation();
}

// With the limit on and nothing downloading the limiter's thread sleeps: its timer runs only while a
// read is under way, and stops with the last one, whose bytes are reported all the same.
TEST(LimitedDownloaderTest, TheLimiterSleepsWhileNothingDownloads)
{
    std::atomic<unsigned long long> reported{0};
    LimitedDownloader downloader;
    countDownloadedBytes(downloader, reported);
    downloader.activateBandwidthLimit(BytesPerSecond(200));
    downloader.startBandwidthCalculation();
    EXPECT_FALSE(downloader.isTicking());
    EXPECT_EQ(downloader.tickCount(), 0U);

    // 200 bytes a second: a reader of 100,000 bytes waits on the ticks for as long as the limit holds.
    BufferedReply reply(QByteArray(100'000, 'x'));
    std::thread reader([&] { downloader.download(reply); });
    fundamentals::waitUntil(
        [&] { return downloader.isTicking() && downloader.tickCount() > 0 && reply.position() > 10; },
        fundamentals::stdChronoClock, 1ms, 60s);
    EXPECT_TRUE(downloader.isTicking());
    EXPECT_GT(reply.position(), 10);
    // A second reader shares the running tick; the tick stops only with the last one.
    BufferedReply small(QByteArray(5, 'y'));
    EXPECT_EQ(downloader.download(small).size(), 5);
    EXPECT_TRUE(downloader.isTicking());
    downloader.deactivateBandwidthLimit();
    reader.join();
    EXPECT_FALSE(downloader.isTicking());
    EXPECT_EQ(reply.position(), 100'000);
    fundamentals::waitUntil([&] { return reported.load() == 100'005; }, fundamentals::stdChronoClock, 1ms, 60s);
    EXPECT_EQ(reported.load(), 100'005U);

    // The limit on again, with nothing to read: the timer stays stopped.
    downloader.activateBandwidthLimit(BytesPerSecond(1'000'000));
    EXPECT_FALSE(downloader.isTicking());
    // A limited read that ends reports its bytes itself, with no tick after it.
    BufferedReply quick(QByteArray(2000, 'z'), QByteArray("2000"));
    EXPECT_EQ(downloader.download(quick).size(), 2000);
    EXPECT_FALSE(downloader.isTicking());
    fundamentals::waitUntil([&] { return reported.load() == 102'005; }, fundamentals::stdChronoClock, 1ms, 60s);
    EXPECT_EQ(reported.load(), 102'005U);
    downloader.stopBandwidthCalculation();
}

TEST(ByteSpeedCalculatorTest, ASteadyRateRisesBySixthsToItsValue)
{
    test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(1000s));
    ByteSpeedCalculator calculator(nullptr, clock, 1h);
    calculator.addBytes(600'000);
    EXPECT_EQ(calculator.updateCalculations(), BytesPerSecond(0));  // no sample yet: nothing counted
    calculator.start();
    std::vector<std::uint64_t> averages;
    for (int second = 0; second < 8; ++second) {
        calculator.addBytes(300'000);
        calculator.addBytes(300'000);
        averages.push_back(calculator.updateCalculations().bytesPs());
        clock.advance(1s);
    }
    EXPECT_EQ(averages, (std::vector<std::uint64_t>{0, 100'000, 200'000, 300'000, 400'000, 500'000, 600'000, 600'000}));
    // Within a millisecond of the last sample nothing new is computed.
    clock.advance(-1s);
    EXPECT_EQ(calculator.updateCalculations(), BytesPerSecond(600'000));
    calculator.reset();
    calculator.stop();
    calculator.addBytes(1000);
    clock.advance(1s);
    EXPECT_EQ(calculator.updateCalculations(), BytesPerSecond(0));
}

TEST(ConfigurableSpeedCalculatorTest, AveragesWeightSpeedsByTheTimeTheyHeld)
{
    test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(1000s));
    std::vector<std::uint64_t> reported;  // outlives the calculator, which reports 0 when it goes
    ConfigurableSpeedCalculator calculator(60s, nullptr, clock);
    QObject::connect(&calculator, &ConfigurableSpeedCalculator::speedUpdated, &calculator,
                     [&reported](const BytesPerSecond& speed) { reported.push_back(speed.bytesPs()); });
    clock.advance(30s);
    calculator.onSpeedUpdated(BytesPerSecond(600));
    clock.advance(15s);
    calculator.onSpeedUpdated(BytesPerSecond(1200));
    clock.advance(15s);
    calculator.onCalculateAverageSpeed();  // 0 for 30 s, 600 for 15 s, 1200 for 15 s
    calculator.onCalculateAverageSpeed();  // no entries: the latest speed
    calculator.onCalculateAverageSpeed();  // unchanged: nothing reported
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{450, 1200}));
}

}  // namespace
}  // namespace tolvan::http::internals
