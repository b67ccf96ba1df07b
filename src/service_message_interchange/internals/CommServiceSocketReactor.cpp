#include "service_message_interchange/internals/CommServiceSocketReactor.h"

#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/NObserver.h>
#include <Poco/Net/SocketNotification.h>
#include <Poco/Net/SocketReactor.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Thread.h>

#include <exception>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;

CommServiceSocketReactor::CommServiceSocketReactor(std::recursive_mutex& connectionLock,
                                                   Poco::Net::StreamSocket& socket)
    : m_connectionLock(connectionLock), m_socket(socket),
      m_readableObserver(std::make_unique<ReadableObserver>(*this, &CommServiceSocketReactor::onSocketReadable)),
      m_writableObserver(std::make_unique<WritableObserver>(*this, &CommServiceSocketReactor::onSocketWritable)),
      m_modeRefresher(std::make_unique<ShutdownObserver>(*this, &CommServiceSocketReactor::onReactorShutdown)),
      m_thread(std::make_unique<Poco::Thread>("Comm Service Socket Reactor"))
{
}

CommServiceSocketReactor::~CommServiceSocketReactor()
{
    bool started = false;
    {
        const std::lock_guard lock(m_reactorLock);
        started = m_threadStarted || m_reactor;
    }
    if (started) {
        stop();
    }
}

void CommServiceSocketReactor::start()
{
    const std::lock_guard connection(m_connectionLock);
    const std::lock_guard reactor(m_reactorLock);
    m_reactor = std::make_unique<Poco::Net::SocketReactor>();
    // Before the first event can come: a callback waits for the connection lock held here and then
    // finds the reactor running.
    m_stopped = false;
    m_thread->start(*m_reactor);
    m_threadStarted = true;
    m_reactor->addEventHandler(m_socket, *m_readableObserver);
}

void CommServiceSocketReactor::stop()
{
    Logger::Debug("Stopping Communication Service Socket Reactor.");
    // Callbacks from here on drop their events.
    m_stopped = true;
    bool started = false;
    {
        const std::lock_guard lock(m_reactorLock);
        if (m_reactor) {
            // The socket library's reactor notices its stop only after its next event: the socket's
            // writability ends a wait for events at once, the wake-up an idle sleep.
            m_reactor->stop();
            try {
                m_reactor->addEventHandler(m_socket, *m_writableObserver);
            } catch (const Poco::Exception& error) {
                Logger::Debug("The stopping socket reactor is not woken by the socket: {}", error.displayText());
            }
            m_reactor->wakeUp();
        } else {
            Logger::Warning("Trying to remove handlers from non-existing socket reactor!");
        }
        started = m_threadStarted;
    }
    // The thread ends first, with no lock held: a callback may be waiting for the connection lock or
    // this reactor's, and finds the reactor stopping once it has them.
    if (started) {
        m_thread->join();
    }
    // Released without unregistering anything: no callback runs any more, and unregistering would
    // take each observer's lock behind ours.
    std::unique_ptr<Poco::Net::SocketReactor> ended;
    {
        const std::lock_guard lock(m_reactorLock);
        m_threadStarted = false;
        ended = std::move(m_reactor);
    }
}

bool CommServiceSocketReactor::enableSocketWritableNotificationOnce()
{
    const std::lock_guard lock(m_reactorLock);
    if (!m_reactor) {
        Logger::Error("Trying to add a handler to non-existing socket reactor!");
        return false;
    }
    m_reactor->addEventHandler(m_socket, *m_writableObserver);
    return true;
}

void CommServiceSocketReactor::addEventHandlers()
{
    const std::lock_guard lock(m_reactorLock);
    if (!m_reactor) {
        Logger::Error("Trying to add a handler to non-existing socket reactor!");
        return;
    }
    m_reactor->addEventHandler(m_socket, *m_readableObserver);
}

void CommServiceSocketReactor::removeEventHandlers()
{
    const std::lock_guard lock(m_reactorLock);
    if (!m_reactor) {
        Logger::Warning("Trying to remove handlers from non-existing socket reactor!");
        return;
    }
    unregisterLocked(*m_readableObserver);
}

std::unique_lock<std::recursive_mutex> CommServiceSocketReactor::eventLock()
{
    std::unique_lock connection(m_connectionLock, std::defer_lock);
    if (m_stopped) {
        return connection;
    }
    connection.lock();
    if (m_stopped) {
        connection.unlock();
    }
    return connection;
}

void CommServiceSocketReactor::unregisterLocked(const Poco::AbstractObserver& observer)
{
    m_reactor->removeEventHandler(m_socket, observer);
    // The reactor keeps a socket's poll mode when an observer other than its last goes: the socket
    // would stay polled for what nobody wants (writability or the end of the stream, always true),
    // and the reactor's thread would wake at once forever. Registering an observer polls it for
    // what the observers left want; the refresher's callback takes no lock, so unregistering it
    // waits for nothing. Without observers left the socket is no longer polled at all.
    m_reactor->removeEventHandler(m_socket, *m_modeRefresher);
    if (m_reactor->hasEventHandler(m_socket, *m_readableObserver) ||
        m_reactor->hasEventHandler(m_socket, *m_writableObserver)) {
        m_reactor->addEventHandler(m_socket, *m_modeRefresher);
    }
}

void CommServiceSocketReactor::onSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>&)
{
    std::unique_lock connection = eventLock();
    if (!connection) {
        return;
    }
    int available = 0;
    bool failed = false;
    try {
        available = m_socket.available();
    } catch (const Poco::Exception&) {
        failed = true;
    }
    if (failed || available <= 0) {
        {
            // The link has ended: nothing more is read, and the end is reported this once.
            const std::lock_guard lock(m_reactorLock);
            unregisterLocked(*m_readableObserver);
        }
        connection.unlock();
        if (failed) {
            Logger::Info("Communication Service socket error.");
            emit socketError();
        } else {
            Logger::Info("Communication Service socket closed.");
            emit socketClosed();
        }
        return;
    }
    connection.unlock();
    try {
        emit socketReadable();
    } catch (const std::exception& error) {
        Logger::Error("Unhandled exception in CommServiceSocketReactor::onSocketReadable: {}", error.what());
    }
}

void CommServiceSocketReactor::onSocketWritable(const Poco::AutoPtr<Poco::Net::WritableNotification>&)
{
    std::unique_lock connection = eventLock();
    if (!connection) {
        return;
    }
    {
        // Under the connection lock, as every request for the event: one made meanwhile is not lost.
        const std::lock_guard lock(m_reactorLock);
        unregisterLocked(*m_writableObserver);
    }
    connection.unlock();
    emit socketWritable();
}

void CommServiceSocketReactor::onReactorShutdown(const Poco::AutoPtr<Poco::Net::ShutdownNotification>&) {}

}  // namespace tolvan::service_message_interchange::internals
