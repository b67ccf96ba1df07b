#pragma once

#include "fundamentals/QtPointers.h"

#include <QPointer>
#include <QThread>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace tolvan::http::internals {

// The network access manager of one request worker, made, used and destroyed on the worker's
// thread, and the end of the thread Qt runs the manager's HTTP on ("QNetworkAccessManager thread").
//
// Qt's manager quits that thread as it is destroyed and waits 5 s of wall time for it; a thread not
// ended by then is left with its `finished` tied to a deferred delete posted to the thread the
// manager lived on, the worker's. A worker that ends right after never delivers it, and the
// thread's object with everything it holds is left to the process's end. So the worker's end waits
// for Qt's thread on the state it reaches, not on Qt's 5 s:
//   Qt's thread at the end of the manager                  -> the worker
//   never started (no HTTP request was made)               -> ends at once
//   ended within Qt's wait (Qt deleted it)                 -> ends at once
//   still running after Qt's wait                          -> answers the calls posted to it while it
//                                                             waits for the thread's end, for at most
//                                                             `endBound` of the machine's own time (the
//                                                             wall time less that thread's wait for a
//                                                             processor), then delivers the deferred
//                                                             delete Qt left and ends
//   still running at that bound (hung)                     -> logs an error and ends; the thread's
//                                                             object is left to the process's end
//   anything else (Qt's wait ran out on a thread none of   -> logs a warning and ends
//   its replies was heard from; the manager still held
//   elsewhere)
// Qt's thread is known from the first reply whose signal came from it (its start of a connection,
// its request sent, its encryption, its headers or its end).
class WorkerNetwork {
public:
    static constexpr std::chrono::milliseconds defaultEndBound{10000};

    // `owner` names the worker in the log.
    explicit WorkerNetwork(std::string owner, std::chrono::milliseconds endBound = defaultEndBound);
    ~WorkerNetwork();
    WorkerNetwork(const WorkerNetwork&) = delete;
    WorkerNetwork& operator=(const WorkerNetwork&) = delete;

    const fundamentals::SharedQtPtr<QNetworkAccessManager>& manager() const { return m_manager; }
    // Qt's network thread of the manager once a reply was heard from it; empty before.
    QThread* qtThread() const { return m_qtThread.data(); }

    // Notes Qt's network thread where the reply's signal now delivered comes from it (called on the
    // worker's thread).
    void noteSenderOf(const QObject& reply);

private:
    void endQtThread(QPointer<QThread> qtThread, std::chrono::steady_clock::duration qtWait);

    const std::string m_owner;
    const std::chrono::milliseconds m_endBound;
    fundamentals::SharedQtPtr<QNetworkAccessManager> m_manager;
    QPointer<QThread> m_qtThread;
    // The kernel's id of Qt's thread, told by that thread itself (0 until then).
    std::shared_ptr<std::atomic<pid_t>> m_qtThreadId;
};

}  // namespace tolvan::http::internals
