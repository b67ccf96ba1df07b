#include "http/internals/WorkerNetwork.h"

#include "http/tests/HttpTestSupport.h"

#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::http::internals {
namespace {

using namespace std::chrono_literals;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// What the worker, Qt's network thread and the test tell each other.
struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    bool workerEnded = false;

    void set(bool Handshake::*flag)
    {
        const std::lock_guard guard(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    bool waitFor(bool Handshake::*flag, std::chrono::seconds bound)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [this, flag] { return this->*flag; });
    }
};

struct QtThreadEndRow {
    const char* name;
    // Whether Qt's thread is kept busy past Qt's own wait as the manager ends (as a starved machine
    // keeps it). Without, a starved machine may still keep it past that wait: the worker then waits
    // too, and the row holds either way.
    bool heldPastQtsWait;
};

class WorkerNetworkEnd : public testing::TestWithParam<QtThreadEndRow> {};

// A worker that made a request over HTTPS and ends: nothing of Qt's network thread outlives it,
// whether that thread ended within Qt's wait or only long after, once the worker had said it waits.
TEST_P(WorkerNetworkEnd, NothingOfQtsNetworkThreadOutlivesTheWorker)
{
    testing_support::trustStandIn();
    test_support::HttpsStandIn standIn;
    standIn.on("/ok", [](const RecordedRequest&) { return ScriptedResponse::text(200, "ok"); });
    const service_library::LogCapture log;
    Handshake handshake;
    QPointer<QThread> qtThread;
    int status = 0;
    bool known = false;
    std::thread worker([&] {
        {
            WorkerNetwork network("test");
            std::unique_ptr<QNetworkReply> reply(
                network.manager()->get(QNetworkRequest(QUrl(QString::fromStdString(standIn.url("/ok"))))));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished()) {
                loop.exec();
            }
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply.reset();
            qtThread = network.qtThread();
            known = !qtThread.isNull();
            if (GetParam().heldPastQtsWait && !qtThread.isNull()) {
                auto* hold = new QObject;
                hold->moveToThread(qtThread);
                QMetaObject::invokeMethod(
                    hold,
                    [&handshake] {
                        handshake.set(&Handshake::held);
                        handshake.waitFor(&Handshake::released, 120s);
                    },
                    Qt::QueuedConnection);
                hold->deleteLater();
                handshake.waitFor(&Handshake::held, 60s);
            }
        }
        handshake.set(&Handshake::workerEnded);
    });
    if (GetParam().heldPastQtsWait) {
        // Qt's thread goes on once the worker waits for it, or once the worker ended without.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!log.contains("waits for its end") && !handshake.waitFor(&Handshake::workerEnded, 0s) &&
               std::chrono::steady_clock::now() < deadline) {
            handshake.waitFor(&Handshake::workerEnded, 1s);
        }
        handshake.set(&Handshake::released);
    }
    worker.join();
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(known) << "the worker never heard which thread Qt ran its request on";
    if (!qtThread.isNull()) {
        // Left behind: once it has ended, the deferred delete Qt tied to its end waits on a thread
        // that is gone.
        qtThread->wait(QDeadlineTimer(60s));
    }
    EXPECT_TRUE(qtThread.isNull()) << "Qt's network thread's object outlived the worker";
    if (GetParam().heldPastQtsWait) {
        EXPECT_EQ(log.count("waits for its end"), 1U);
    }
    EXPECT_FALSE(log.contains("left to the process's end"));
}

INSTANTIATE_TEST_SUITE_P(QtThreads, WorkerNetworkEnd,
                         testing::Values(QtThreadEndRow{"EndsWithinQtsWait", false},
                                         QtThreadEndRow{"HeldPastQtsWait", true}),
                         [](const testing::TestParamInfo<QtThreadEndRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvan::http::internals
