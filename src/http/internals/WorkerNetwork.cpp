#include "http/internals/WorkerNetwork.h"

#include "service_library/Logger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;

// Qt's own wait for its network thread as the manager ends.
constexpr std::chrono::milliseconds qtManagerThreadWait{5000};
// How often the worker looks again while it waits for the end of Qt's thread.
constexpr std::chrono::milliseconds qtThreadEndPoll{50};

// How long the thread waited for a processor so far, as the kernel counts it (schedstat); nothing
// where unknown or unreadable, which makes every wait count whole.
std::chrono::nanoseconds processorWaitOf(pid_t thread)
{
    long long ranNs = 0;
    long long waitedNs = 0;
    if (thread <= 0) {
        return {};
    }
    if (std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
        schedstat >> ranNs >> waitedNs) {
        return std::chrono::nanoseconds(waitedNs);
    }
    return {};
}

// QObject::sender() is protected: taken through a derived class's pointer to it, as the language
// allows, to ask which object's signal a reply is delivering.
class ReplySenderPeek final : public QObject {
public:
    static QObject* senderOf(const QObject& receiver) { return (receiver.*(&ReplySenderPeek::sender))(); }
};

// The manager of a worker: every reply it makes tells the worker where its signals come from, until
// the worker knows Qt's thread.
class WorkerManager final : public QNetworkAccessManager {
public:
    explicit WorkerManager(WorkerNetwork& network) : m_network(&network) {}

    // The worker no longer listens (its manager is held elsewhere past its end).
    void detach() { m_network = nullptr; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoing) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoing);
        if (reply == nullptr || m_network == nullptr || m_network->qtThread() != nullptr) {
            return reply;
        }
        const auto note = [this, reply] {
            if (m_network != nullptr && m_network->qtThread() == nullptr) {
                m_network->noteSenderOf(*reply);
            }
        };
        connect(reply, &QNetworkReply::socketStartedConnecting, this, note);
        connect(reply, &QNetworkReply::requestSent, this, note);
        connect(reply, &QNetworkReply::encrypted, this, note);
        connect(reply, &QNetworkReply::metaDataChanged, this, note);
        connect(reply, &QNetworkReply::finished, this, note);
        return reply;
    }

private:
    WorkerNetwork* m_network;
};

}  // namespace

WorkerNetwork::WorkerNetwork(std::string owner, std::chrono::milliseconds endBound)
    : m_owner(std::move(owner)), m_endBound(endBound), m_manager(std::make_shared<WorkerManager>(*this)),
      m_qtThreadId(std::make_shared<std::atomic<pid_t>>(0))
{
}

WorkerNetwork::~WorkerNetwork()
{
    static_cast<WorkerManager&>(*m_manager).detach();
    const QPointer<QThread> qtThread = m_qtThread;
    const std::weak_ptr<QNetworkAccessManager> watched = m_manager;
    const auto begin = std::chrono::steady_clock::now();
    m_manager.reset();
    const auto qtWait = std::chrono::steady_clock::now() - begin;
    if (!watched.expired()) {
        Logger::Warning("The network access manager of the '{}' worker is still held as the worker ends; Qt's "
                        "network thread ends with it.",
                        m_owner);
        return;
    }
    endQtThread(qtThread, qtWait);
}

void WorkerNetwork::noteSenderOf(const QObject& reply)
{
    QObject* sender = ReplySenderPeek::senderOf(reply);
    if (sender == nullptr) {
        return;
    }
    QThread* thread = sender->thread();
    // Only Qt's network thread of this manager calls its replies from another thread.
    if (thread == nullptr || thread == QThread::currentThread() ||
        thread->objectName() != QLatin1String("QNetworkAccessManager thread")) {
        return;
    }
    m_qtThread = thread;
    // The thread tells its own kernel id, for its wait for a processor as the worker waits for it.
    auto* probe = new QObject;
    probe->moveToThread(thread);
    QMetaObject::invokeMethod(
        probe, [id = m_qtThreadId] { id->store(static_cast<pid_t>(gettid())); }, Qt::QueuedConnection);
    probe->deleteLater();
}

void WorkerNetwork::endQtThread(QPointer<QThread> qtThread, std::chrono::steady_clock::duration qtWait)
{
    if (qtThread.isNull()) {
        if (qtWait >= qtManagerThreadWait) {
            Logger::Warning("Qt's network thread of the '{}' worker may not have ended within Qt's wait of {} ms, and "
                            "none of its replies was heard from it; it is left to the process's end.",
                            m_owner, qtManagerThreadWait.count());
        }
        return;
    }
    Logger::Info("Qt's network thread of the '{}' worker had not ended within Qt's wait of {} ms; the worker waits for "
                 "its end.",
                 m_owner, qtManagerThreadWait.count());
    // The bound runs in the machine's own time: what Qt's thread waited for a processor meanwhile
    // does not count, so that only a thread that hangs reaches it however starved the machine.
    const pid_t id = m_qtThreadId->load();
    std::chrono::nanoseconds counted{0};
    auto lastWall = std::chrono::steady_clock::now();
    auto lastStarved = processorWaitOf(id);
    while (!qtThread->isFinished()) {
        // A call Qt's thread makes to this one (a reply's encryption, its certificate errors) is
        // answered, or it would wait for this thread for ever.
        QCoreApplication::sendPostedEvents();
        if (counted >= m_endBound) {
            Logger::Error("Qt's network thread of the '{}' worker has not ended within {} ms of the machine's own "
                          "time after Qt's wait; it is left to the process's end.",
                          m_owner, m_endBound.count());
            return;
        }
        qtThread->wait(QDeadlineTimer(qtThreadEndPoll));
        const auto wall = std::chrono::steady_clock::now();
        const auto starved = processorWaitOf(id);
        const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - lastWall);
        counted += span - std::clamp(starved - lastStarved, std::chrono::nanoseconds::zero(), span);
        lastWall = wall;
        lastStarved = starved;
    }
    // Its end has posted the call that deletes it later; both are delivered here, where Qt posted them.
    for (int round = 0; round < 3 && !qtThread.isNull(); ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!qtThread.isNull()) {
        Logger::Error("Qt's network thread of the '{}' worker has ended, but its object was not deleted; it is left "
                      "to the process's end.",
                      m_owner);
    }
}

}  // namespace tolvan::http::internals
