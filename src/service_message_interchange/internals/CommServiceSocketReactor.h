#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace Poco {
class Thread;
template <class C, class N>
class NObserver;
template <class C>
class AutoPtr;
namespace Net {
class StreamSocket;
class SocketReactor;
class ErrorNotification;
class ReadableNotification;
class WritableNotification;
}  // namespace Net
}  // namespace Poco

namespace tolvan::service_message_interchange::internals {

// Watches the communication-service connection's socket on the thread "Comm Service Socket
// Reactor" and turns its events into signals, emitted on that thread: readable, writable (only
// once per request), closed by the peer, failed. Lock order: the connection lock first, the
// reactor lock second; callbacks wait at most a second for the connection lock and otherwise drop
// the event (a dropped writable event is asked for again, so queued messages still go out).
// start, stop and the handler operations may be called from any thread.
class CommServiceSocketReactor : public QObject {
    Q_OBJECT
public:
    CommServiceSocketReactor(std::recursive_timed_mutex& connectionLock, Poco::Net::StreamSocket& socket);
    ~CommServiceSocketReactor() override;

    void start();
    void stop();
    bool isRunning() const { return !m_stopped; }
    // False (logged) when no reactor runs.
    bool enableSocketWritableNotificationOnce();
    void addEventHandlers();
    void removeEventHandlers();

    void onSocketError(const Poco::AutoPtr<Poco::Net::ErrorNotification>& notification);
    void onSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification);
    void onSocketWritable(const Poco::AutoPtr<Poco::Net::WritableNotification>& notification);

signals:
    void socketClosed();
    void socketError();
    void socketReadable();
    void socketWritable();

private:
    using ErrorObserver = Poco::NObserver<CommServiceSocketReactor, Poco::Net::ErrorNotification>;
    using ReadableObserver = Poco::NObserver<CommServiceSocketReactor, Poco::Net::ReadableNotification>;
    using WritableObserver = Poco::NObserver<CommServiceSocketReactor, Poco::Net::WritableNotification>;

    // Under the reactor lock.
    void removeHandlersLocked();
    // The connection lock for one event; not owned while stopped or when it stayed taken for a second.
    std::unique_lock<std::recursive_timed_mutex> eventLock();

    std::recursive_timed_mutex& m_connectionLock;
    Poco::Net::StreamSocket& m_socket;
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<ErrorObserver> m_errorObserver;
    std::unique_ptr<ReadableObserver> m_readableObserver;
    std::unique_ptr<WritableObserver> m_writableObserver;
    std::recursive_timed_mutex m_reactorLock;
    std::unique_ptr<Poco::Net::SocketReactor> m_reactor;
    std::unique_ptr<Poco::Thread> m_thread;
};

}  // namespace tolvan::service_message_interchange::internals
