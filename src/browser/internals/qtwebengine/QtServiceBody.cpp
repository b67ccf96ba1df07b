#include "browser/internals/qtwebengine/QtServiceBody.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace tolvan::browser::internals::qtwebengine {

QtServiceBody::QtServiceBody(std::function<void()> drained, QObject* parent)
    : QIODevice(parent), m_drained(std::move(drained))
{
}

QtServiceBody::~QtServiceBody() = default;

bool QtServiceBody::openForEngine()
{
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 QtServiceBody::room() const
{
    const std::lock_guard lock(m_mutex);
    if (m_end != End::Open || m_closed) {
        return 0;
    }
    const qint64 room = bufferedAtMost - m_buffered;
    if (room > 0) {
        return room;
    }
    // The filler waits for the engine now.
    m_waitingForRoom = true;
    return 0;
}

void QtServiceBody::append(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_end != End::Open || m_closed) {
            return;
        }
        m_chunks.push_back(bytes);
        m_buffered += bytes.size();
    }
    emit readyRead();
}

void QtServiceBody::finish(bool succeeded)
{
    // A failure is the page's request's to tell (its job fails); the engine reads once more after
    // it and stops there.
    {
        const std::lock_guard lock(m_mutex);
        if (m_end != End::Open) {
            return;
        }
        m_end = succeeded ? End::Succeeded : End::Failed;
        if (!succeeded) {
            m_chunks.clear();
            m_frontTaken = 0;
            m_buffered = 0;
        }
        m_waitingForRoom = false;
    }
    // The engine reads once more and sees the end.
    emit readyRead();
}

qint64 QtServiceBody::bufferedForTesting() const
{
    const std::lock_guard lock(m_mutex);
    return m_buffered;
}

qint64 QtServiceBody::bytesAvailable() const
{
    qint64 buffered = 0;
    {
        const std::lock_guard lock(m_mutex);
        buffered = m_end == End::Failed ? 0 : m_buffered;
    }
    return buffered + QIODevice::bytesAvailable();
}

bool QtServiceBody::atEnd() const
{
    const std::lock_guard lock(m_mutex);
    return m_end == End::Succeeded && m_buffered == 0;
}

bool QtServiceBody::closedByEngine() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

void QtServiceBody::close()
{
    bool early = false;
    {
        const std::lock_guard lock(m_mutex);
        early = !m_closed && m_end == End::Open;
        m_closed = true;
        m_chunks.clear();
        m_frontTaken = 0;
        m_buffered = 0;
        m_waitingForRoom = false;
    }
    QIODevice::close();
    if (early && m_drained) {
        // The page's request went before its answer ended: its source is to end now, not when it
        // times out. The engine may close the device on its own thread.
        QMetaObject::invokeMethod(
            this, [this] { m_drained(); }, Qt::QueuedConnection);
    }
}

qint64 QtServiceBody::readData(char* data, qint64 maxSize)
{
    bool drained = false;
    qint64 taken = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_end == End::Succeeded && m_buffered == 0) {
            // The end of a sequential device, as the engine takes it.
            return -1;
        }
        while (taken < maxSize && !m_chunks.empty()) {
            const QByteArray& front = m_chunks.front();
            const qint64 piece = std::min<qint64>(maxSize - taken, front.size() - m_frontTaken);
            std::memcpy(data + taken, front.constData() + m_frontTaken, static_cast<std::size_t>(piece));
            taken += piece;
            m_frontTaken += piece;
            if (m_frontTaken == front.size()) {
                m_chunks.pop_front();
                m_frontTaken = 0;
            }
        }
        m_buffered -= taken;
        if (m_waitingForRoom && m_buffered <= bufferedAtMost / 2) {
            m_waitingForRoom = false;
            drained = true;
        }
    }
    if (drained && m_drained) {
        // The filler lives on the main thread; the call is dropped if the device goes first.
        QMetaObject::invokeMethod(
            this, [this] { m_drained(); }, Qt::QueuedConnection);
    }
    return taken;
}

qint64 QtServiceBody::writeData(const char*, qint64)
{
    return -1;
}

}  // namespace tolvan::browser::internals::qtwebengine
