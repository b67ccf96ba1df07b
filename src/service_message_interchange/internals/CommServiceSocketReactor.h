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
class AbstractObserver;
namespace Net {
class StreamSocket;
class SocketReactor;
class ReadableNotification;
class WritableNotification;
class ShutdownNotification;
}  // namespace Net
}  // namespace Poco

namespace tolvan::service_message_interchange::internals {

// Watches the communication-service connection's socket on the thread "Comm Service Socket
// Reactor" and turns its events into signals, emitted on that thread: readable, writable (only
// once per request), and the end of the link once per start: closed by the peer, or failed. A
// failed TCP socket is readable too (a read then reports the failure), so the readable event
// tells both ends apart and no observer of the socket library's error event is needed; after the
// end the reactor watches for writability alone, until its owner stops it.
//
// Locks, in this order: the socket library's lock of the observer being notified (held while its
// callback runs, and taken by unregistering that observer), the connection lock, the reactor lock.
// So the callbacks take the connection lock plainly and drop the event once the reactor is
// stopping; while the thread runs, an observer is unregistered only by its own callback, besides
// the mode refresher, whose callback takes nothing; and stop ends the thread before it releases
// anything, so it is called neither with the connection lock held nor on the reactor's thread.
// start and enabling the writable event may be called from any thread; addEventHandlers and
// removeEventHandlers only where no callback can run.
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

    void onSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification);
    void onSocketWritable(const Poco::AutoPtr<Poco::Net::WritableNotification>& notification);
    // Nothing: the observer only makes the socket library poll the socket anew (see unregisterLocked).
    void onReactorShutdown(const Poco::AutoPtr<Poco::Net::ShutdownNotification>& notification);

signals:
    void socketClosed();
    void socketError();
    void socketReadable();
    void socketWritable();

private:
    using ReadableObserver = Poco::NObserver<CommServiceSocketReactor, Poco::Net::ReadableNotification>;
    using WritableObserver = Poco::NObserver<CommServiceSocketReactor, Poco::Net::WritableNotification>;
    using ShutdownObserver = Poco::NObserver<CommServiceSocketReactor, Poco::Net::ShutdownNotification>;

    // The connection lock for one event; not owned once the reactor is stopping.
    std::unique_lock<std::recursive_mutex> eventLock();
    // Under the reactor lock, with the socket library's reactor: the observer unregistered and the
    // socket polled for what the others want, or not at all without others.
    void unregisterLocked(const Poco::AbstractObserver& observer);

    std::recursive_mutex& m_connectionLock;
    Poco::Net::StreamSocket& m_socket;
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<ReadableObserver> m_readableObserver;
    std::unique_ptr<WritableObserver> m_writableObserver;
    std::unique_ptr<ShutdownObserver> m_modeRefresher;
    std::recursive_mutex m_reactorLock;
    // Under the reactor lock, or on the reactor's thread while it runs (it is replaced only while
    // the thread does not run).
    std::unique_ptr<Poco::Net::SocketReactor> m_reactor;
    std::unique_ptr<Poco::Thread> m_thread;
    // Under the reactor lock: the thread was started and not joined since.
    bool m_threadStarted = false;
};

}  // namespace tolvan::service_message_interchange::internals
