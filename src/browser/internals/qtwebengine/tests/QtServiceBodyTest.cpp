#include "browser/internals/qtwebengine/QtServiceBody.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// The events of a stream: "data: N " and a filler that names N, so that a lost, repeated or
// corrupted piece shows.
std::string serviceBodyEvent(int index)
{
    return "data: " + std::to_string(index) + " " + std::string(480, static_cast<char>('a' + index % 26)) + "\n\n";
}

// Reads the body as the engine of Debian 12 does on its IO thread: after each "readyRead" heard on the
// main thread it reads until a read gives nothing; after each read it asks `atEnd` (which ends a
// device that is not sequential), and a read of -1 ends a sequential one. It closes the device at
// the end, as the engine does. A later engine ends at `atEnd` already: whenever that is true, every
// byte must have been read.
class EngineLikeReader {
public:
    explicit EngineLikeReader(QtServiceBody& body, const std::string& expected) : m_body(body), m_expected(expected)
    {
        QObject::connect(&body, &QIODevice::readyRead, &body, [this] {
            const std::lock_guard lock(m_mutex);
            ++m_posted;
            m_wake.notify_one();
        });
    }
    ~EngineLikeReader() { join(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    bool done() const { return m_done; }

    std::string received;
    int ends = 0;
    int endsAtEnd = 0;
    int earlyAtEnds = 0;
    qint64 mostAvailable = 0;

private:
    void run()
    {
        std::vector<char> buffer(32 * 1024);
        int seen = 0;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_posted > seen; });
                seen = m_posted;
            }
            for (;;) {
                mostAvailable = std::max(mostAvailable, m_body.bytesAvailable());
                const qint64 read = m_body.read(buffer.data(), static_cast<qint64>(buffer.size()));
                if (read > 0) {
                    received.append(buffer.data(), static_cast<std::size_t>(read));
                }
                const bool atEnd = m_body.atEnd();
                if (atEnd && received.size() != m_expected.size()) {
                    ++earlyAtEnds;
                }
                if (read == 0) {
                    break;
                }
                if (read < 0) {
                    ++ends;
                    endsAtEnd += atEnd ? 1 : 0;
                    m_body.close();
                    m_done = true;
                    return;
                }
            }
        }
    }

    QtServiceBody& m_body;
    const std::string& m_expected;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_posted = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST(QtServiceBodyTest, AReaderOnTheEnginesThreadGetsEveryByteOnceInOrderAndTheEndOnce)
{
    constexpr int events = 30000;
    QObject job;
    std::function<void()> feed;
    auto* body = new QtServiceBody([&feed] { feed(); }, &job);
    ASSERT_TRUE(body->openForEngine());
    EXPECT_TRUE(body->isSequential());
    EXPECT_EQ(body->size(), 0);
    std::vector<std::size_t> eventEnds;
    std::string sent;
    for (int index = 0; index < events; ++index) {
        sent += serviceBodyEvent(index);
        eventEnds.push_back(sent.size());
    }
    EngineLikeReader reader(*body, sent);
    // Event by event, each cut where the room ends, as the exchange cuts what the service sent.
    std::size_t offset = 0;
    std::size_t appended = 0;
    int fullTimes = 0;
    qint64 mostBuffered = 0;
    feed = [&] {
        for (qint64 room = body->room(); room > 0 && offset < sent.size(); room = body->room()) {
            const std::size_t eventEnd = *std::upper_bound(eventEnds.begin(), eventEnds.end(), offset);
            const std::size_t piece = std::min<std::size_t>(static_cast<std::size_t>(room), eventEnd - offset);
            body->append(QByteArray(sent.data() + offset, static_cast<qsizetype>(piece)));
            offset += piece;
            ++appended;
            mostBuffered = std::max(mostBuffered, body->bufferedForTesting());
        }
        if (offset == sent.size()) {
            body->finish(true);
            return;
        }
        // The reader starts once the buffer was full: the bound is met at least once. Room comes
        // back by the queued call of the drained body.
        if (++fullTimes == 1) {
            reader.start();
        }
    };
    feed();
    ASSERT_TRUE(pumpUntil([&] { return reader.done(); }));
    reader.join();
    EXPECT_GE(appended, static_cast<std::size_t>(events));
    EXPECT_EQ(reader.ends, 1);
    EXPECT_EQ(reader.endsAtEnd, 1);
    EXPECT_EQ(reader.earlyAtEnds, 0);
    EXPECT_TRUE(reader.received == sent) << "received " << reader.received.size() << " of " << sent.size();
    EXPECT_GE(fullTimes, 1);
    EXPECT_LE(mostBuffered, QtServiceBody::bufferedAtMost);
    EXPECT_LE(reader.mostAvailable, QtServiceBody::bufferedAtMost);
}

TEST(QtServiceBodyTest, TheEndComesOnceAsTheEngineTakesIt)
{
    struct Row {
        const char* name;
        bool succeeded;
        // Read before and after the end: -1 is the end, 0 nothing yet.
        qint64 readBeforeEnd;
        qint64 readAfterEnd;
        bool atEndAfterReading;
    };
    const std::vector<Row> rows = {
        {"success with the rest still buffered", true, 3, -1, true},
        {"failure drops what was buffered", false, 3, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QObject job;
        int drained = 0;
        auto* body = new QtServiceBody([&drained] { ++drained; }, &job);
        ASSERT_TRUE(body->openForEngine());
        int readyReads = 0;
        QObject::connect(body, &QIODevice::readyRead, body, [&readyReads] { ++readyReads; });
        char buffer[16] = {};
        EXPECT_EQ(body->read(buffer, sizeof(buffer)), 0);
        EXPECT_FALSE(body->atEnd());
        body->append("abc");
        body->append("def");
        EXPECT_EQ(readyReads, 2);
        EXPECT_EQ(body->bytesAvailable(), 6);
        EXPECT_EQ(body->read(buffer, 3), row.readBeforeEnd);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        body->finish(row.succeeded);
        EXPECT_EQ(readyReads, 3);
        // Once ended, the end stays what it was and nothing more is taken.
        body->finish(!row.succeeded);
        body->append("ghi");
        EXPECT_EQ(readyReads, 3);
        EXPECT_EQ(body->room(), 0);
        if (row.succeeded) {
            EXPECT_FALSE(body->atEnd());
            EXPECT_EQ(body->read(buffer, sizeof(buffer)), 3);
            EXPECT_EQ(std::string(buffer, 3), "def");
        }
        EXPECT_EQ(body->read(buffer, sizeof(buffer)), row.readAfterEnd);
        EXPECT_EQ(body->atEnd(), row.atEndAfterReading);
        body->close();
        EXPECT_EQ(drained, 0);
    }
}

TEST(QtServiceBodyTest, ADrainedBodyCallsItsFillerOnTheMainThreadAndAClosedOneTakesNothing)
{
    QObject job;
    int drained = 0;
    auto* body = new QtServiceBody([&drained] { ++drained; }, &job);
    ASSERT_TRUE(body->openForEngine());
    const QByteArray piece(64 * 1024, 'x');
    while (body->room() > 0) {
        body->append(piece.left(static_cast<qsizetype>(std::min<qint64>(body->room(), piece.size()))));
    }
    EXPECT_EQ(body->bufferedForTesting(), QtServiceBody::bufferedAtMost);
    std::vector<char> buffer(QtServiceBody::bufferedAtMost);
    // Less than half taken: no call yet.
    std::thread([&] { EXPECT_EQ(body->read(buffer.data(), 1024), 1024); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(drained, 0);
    std::thread([&] {
        EXPECT_EQ(body->read(buffer.data(), QtServiceBody::bufferedAtMost / 2), QtServiceBody::bufferedAtMost / 2);
    }).join();
    EXPECT_EQ(drained, 0);
    ASSERT_TRUE(pumpUntil([&] { return drained == 1; }));
    // The engine closed it (the page's request ended): nothing more goes in, and the filler is
    // called once on the main thread to stop its source.
    std::thread([&] { body->close(); }).join();
    EXPECT_EQ(body->room(), 0);
    body->append("more");
    EXPECT_EQ(body->bufferedForTesting(), 0);
    EXPECT_TRUE(body->closedByEngine());
    ASSERT_TRUE(pumpUntil([&] { return drained == 2; }));
    body->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(drained, 2);
    // A call still queued when the device goes is dropped with it.
    auto* early = new QtServiceBody([&drained] { ++drained; }, &job);
    ASSERT_TRUE(early->openForEngine());
    while (early->room() > 0) {
        early->append(piece.left(static_cast<qsizetype>(std::min<qint64>(early->room(), piece.size()))));
    }
    std::thread([&] { early->read(buffer.data(), QtServiceBody::bufferedAtMost); }).join();
    delete early;
    QCoreApplication::processEvents();
    EXPECT_EQ(drained, 2);
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
