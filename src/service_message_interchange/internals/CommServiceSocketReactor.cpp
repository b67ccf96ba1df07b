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
      m_errorObserver(std::make_unique<ErrorObserver>(*this, &CommServiceSocketReactor::onSocketError)),
      m_readableObserver(std::make_unique<ReadableObserver>(*this, &CommServiceSocketReactor::onSocketReadable)),
      m_writableObserver(std::make_unique<WritableObserver>(*this, &CommServiceSocketReactor::onSocketWritable)),
      m_thread(std::make_unique<Poco::Thread>("Comm Service Socket Reactor"))
{
}

CommServiceSocketReactor::~CommServiceSocketReactor()
{
    if (m_thread->isRunning()) {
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
    m_reactor->addEventHandler(m_socket, *m_errorObserver);
    m_reactor->addEventHandler(m_socket, *m_readableObserver);
}

void CommServiceSocketReactor::removeHandlersLocked()
{
    if (!m_reactor) {
        Logger::Warning("Trying to remove handlers from non-existing socket reactor!");
        return;
    }
    m_reactor->removeEventHandler(m_socket, *m_errorObserver);
    m_reactor->removeEventHandler(m_socket, *m_readableObserver);
}

void CommServiceSocketReactor::stop()
{
    Logger::Debug("Stopping Communication Service Socket Reactor.");
    // Callbacks from here on drop their events.
    m_stopped = true;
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
        }
    }
    // The thread ends first, with no lock held: a callback runs under its observer's own lock, which
    // unregistering that observer waits for, and it may be waiting for the connection lock or this
    // reactor's; once it has them it finds the reactor stopping.
    if (m_thread->isRunning()) {
        m_thread->join();
    }
    const std::lock_guard lock(m_reactorLock);
    removeHandlersLocked();
    if (m_reactor) {
        m_reactor->removeEventHandler(m_socket, *m_writableObserver);
    }
    m_reactor.reset();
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
    m_reactor->addEventHandler(m_socket, *m_errorObserver);
    m_reactor->addEventHandler(m_socket, *m_readableObserver);
}

void CommServiceSocketReactor::removeEventHandlers()
{
    const std::lock_guard lock(m_reactorLock);
    removeHandlersLocked();
}

bool CommServiceSocketReactor::watchesSocket() const
{
    return m_reactor && m_reactor->hasEventHandler(m_socket, *m_readableObserver);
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

void CommServiceSocketReactor::onSocketError(const Poco::AutoPtr<Poco::Net::ErrorNotification>&)
{
    std::unique_lock connection = eventLock();
    if (!connection) {
        return;
    }
    {
        const std::lock_guard lock(m_reactorLock);
        // A socket that failed or closed already (both can come in one round) was reported then.
        if (!watchesSocket()) {
            return;
        }
        removeHandlersLocked();
    }
    connection.unlock();
    Logger::Info("Communication Service socket error.");
    emit socketError();
}

void CommServiceSocketReactor::onSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>&)
{
    std::unique_lock connection = eventLock();
    if (!connection) {
        return;
    }
    {
        const std::lock_guard lock(m_reactorLock);
        if (!watchesSocket()) {
            return;
        }
    }
    int available = 0;
    try {
        available = m_socket.available();
    } catch (const Poco::Exception&) {
        available = 0;
    }
    if (available <= 0) {
        {
            const std::lock_guard lock(m_reactorLock);
            removeHandlersLocked();
        }
        connection.unlock();
        Logger::Info("Communication Service socket closed.");
        emit socketClosed();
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
        const std::lock_guard lock(m_reactorLock);
        if (m_reactor) {
            m_reactor->removeEventHandler(m_socket, *m_writableObserver);
            // The reactor keeps a socket's poll mode when an observer other than its last goes: the
            // socket would stay polled for writability, always true, and the reactor's thread would
            // wake at once forever. Taken out and put back with its other observers, it is polled
            // for what they want alone.
            if (m_reactor->hasEventHandler(m_socket, *m_readableObserver)) {
                removeHandlersLocked();
                m_reactor->addEventHandler(m_socket, *m_errorObserver);
                m_reactor->addEventHandler(m_socket, *m_readableObserver);
            }
        }
    }
    connection.unlock();
    emit socketWritable();
}

}  // namespace tolvan::service_message_interchange::internals
