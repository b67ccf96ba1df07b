#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

namespace tolvan::browser::internals::qtwebengine {

// The body of an answer the client sends for a page, as the engine reads it: a sequential,
// read-only device that the client fills as the answer comes and the engine empties as the page
// takes it. The engine reads it on its IO thread (`read`, `atEnd`, `bytesAvailable`, `size`,
// `isReadable`, `close`) after it heard `readyRead` on the main thread, so the two sides share
// nothing but the buffered bytes and the end, under one mutex; the base device's own state is the
// engine's alone once the device is handed over.
//
// Main thread: `room`, `append` and `finish`; each append and the end emit `readyRead` there. The
// buffer holds at most `bufferedAtMost` bytes: the filler appends no more than the room and stops
// when there is none; once the room answered none, `drained` is called on the main thread (a
// queued call, dropped when the device is gone) when the engine took half of the buffer, and also
// when the engine closes the device before its end, so that the filler stops its source at once.
//
// The end comes once. The engine of Debian 12 ends a sequential device at a read of -1 (and takes
// it as a success) and fails it only by its job's `fail`: after a success `atEnd` is true and a
// read answers -1 once the buffer is empty (a later engine ends at `atEnd` already); after a
// failure, which the filler tells the job first, a read answers nothing and `atEnd` stays false.
// The device belongs to the page's request (its parent) and goes with it.
class QtServiceBody : public QIODevice {
public:
    static constexpr qint64 bufferedAtMost = 1024 * 1024;

    QtServiceBody(std::function<void()> drained, QObject* parent);
    ~QtServiceBody() override;

    // Opened read-only and unbuffered: every read reaches the shared buffer.
    bool openForEngine();

    // How many bytes may still be appended; none once ended or closed by the engine.
    qint64 room() const;
    // At most `room()` bytes.
    void append(const QByteArray& bytes);
    // The answer ended, whole or not (the job was failed first); later calls change nothing.
    void finish(bool succeeded);
    // The engine closed the device (the page's request went): nothing more is taken.
    bool closedByEngine() const;
    // Bytes appended and not yet read.
    qint64 bufferedForTesting() const;

    bool isSequential() const override { return true; }
    // The length of the content, when the answer tells it: the engine takes `size` for it (its
    // progress events and length), so it is set only before the device is handed over, and only to
    // the length the body will have. None (0) when unknown.
    void setExpectedLength(qint64 length) { m_expectedLength = std::max<qint64>(length, 0); }
    qint64 size() const override { return m_expectedLength; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    enum class End {
        Open,
        Succeeded,
        Failed,
    };

    const std::function<void()> m_drained;
    mutable std::mutex m_mutex;
    // Shared with the engine's thread.
    std::deque<QByteArray> m_chunks;
    qsizetype m_frontTaken = 0;
    qint64 m_buffered = 0;
    End m_end = End::Open;
    bool m_closed = false;
    mutable bool m_waitingForRoom = false;
    // Written before the engine has the device, read by it after.
    qint64 m_expectedLength = 0;
};

}  // namespace tolvan::browser::internals::qtwebengine
