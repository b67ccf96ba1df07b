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
// once per request), closed by the peer (once per start), failed. Lock order: the socket library's
// lock of the observer being notified (held while its callback runs), the connection lock, the
// reactor lock. The callbacks take the connection lock and drop the event once the reactor is
// stopping; stop ends the thread before it unregisters anything, so it must not be called with
// the connection lock held nor on the reactor's thread. start and enabling the writable event may
// be called from any thread; removeEventHandlers only where no callback can run meanwhile.
class CommServiceSocketReactor : public QObject {
    Q_OBJECT
public:
    CommServiceSocketReactor(std::recursive_mutex& connectionLock, Poco::Net::StreamSocket& socket);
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
    // Under the reactor lock: whether the readable and error events are still watched for, that is
    // whether the socket was neither closed nor failed since the start.
    bool watchesSocket() const;
    // The connection lock for one event; not owned once the reactor is stopping.
    std::unique_lock<std::recursive_mutex> eventLock();

    std::recursive_mutex& m_connectionLock;
    Poco::Net::StreamSocket& m_socket;
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<ErrorObserver> m_errorObserver;
    std::unique_ptr<ReadableObserver> m_readableObserver;
    std::unique_ptr<WritableObserver> m_writableObserver;
    std::recursive_mutex m_reactorLock;
    std::unique_ptr<Poco::Net::SocketReactor> m_reactor;
    std::unique_ptr<Poco::Thread> m_thread;
};

}  // namespace tolvan::service_message_interchange::internals
