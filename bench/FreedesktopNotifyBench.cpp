// 1,000 cards through the desktop's notification service: each card handed to the freedesktop
// backend until the stand-in service received its Notify, beside 1,000 raw QDBusInterface calls of
// Notify to the same stand-in, on a session bus of the run's own (a child dbus-daemon). Prints the
// ratio; goal at most 1.5.

#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/FreedesktopNotificationsImpl.h"
#include "fundamentals/Language.h"
#include "test_support/EventLoopTurns.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QProcess>
#include <QThread>
#include <QVariantMap>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Counts the Notify calls it answers, on a thread of its own.
class NotifyBenchService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Atomic because the service's thread increments it while the benchmark's thread polls it.
    std::atomic<unsigned> received{0};

public slots:
    // Qt derives the D-Bus signature from these parameter types, so changing one makes callers of
    // the standard Notify miss this slot.
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        // The new count doubles as the notification's id, so ids start at 1 and never repeat
        // within a run.
        return ++received;
    }
};

void freedesktopNotify(benchmark::State& state)
{
    // An application that already exists is reused. Otherwise argc, argv and the application are
    // static, since QCoreApplication keeps referring to its arguments for as long as it lives.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    QProcess daemon;
    // With --nofork the bus stays the direct child that is killed at the end; --print-address
    // writes the address to the output read below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon.waitForStarted() ||
        !tolvan::test_support::processEventsUntil([&daemon] { return daemon.canReadLine(); })) {
        state.SkipWithError("dbus-daemon cannot be started: install the package dbus-daemon");
        return;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // The variable is changed before the backend is created, so that a session bus looked up from
    // the environment is the child's.
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    QThread thread;
    thread.start();
    NotifyBenchService service;
    // The raw calls block the benchmark's thread, so a service living there could not answer them.
    service.moveToThread(&thread);
    QDBusConnection standIn = QDBusConnection::connectToBus(address, QStringLiteral("bench stand-in"));
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds Notify behind it.
    standIn.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots);
    standIn.registerService(QStringLiteral("org.freedesktop.Notifications"));

    constexpr unsigned cards = 1000;
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> rawTime{};
    for (auto _ : state) {
        {
            // The inner scope destroys the backend before the raw calls are timed.
            tolvan::desktop_notifications::FreedesktopNotificationsImpl backend;
            backend.createWindow(tolvan::desktop_notifications::DesktopNotificationsLocation::TopRight,
                                 tolvan::fundamentals::language::Language("en-US"), 40);
            // The counter runs on across iterations and raw calls, so the waits count from here:
            // with before at 2000, card 0 waits for 2001.
            const unsigned before = service.received.load();
            const auto start = std::chrono::steady_clock::now();
            for (unsigned card = 0; card < cards; ++card) {
                backend.addNotification(std::make_shared<tolvan::desktop_notifications::GameNotification>(
                    tolvan::desktop_notifications::NotificationType::GameInstalled, "Chess", "", Poco::JSON::Object(),
                    nullptr));
                // Each card is waited for before the next is handed over, matching the raw calls,
                // which also go one at a time.
                tolvan::test_support::processEventsUntil(
                    [&service, before, card] { return service.received.load() >= before + card + 1; });
            }
            oursTime += std::chrono::steady_clock::now() - start;
        }
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("bench raw"));
        // Built before the clock starts, because QDBusInterface may query the remote object when
        // it is constructed.
        QDBusInterface raw(QStringLiteral("org.freedesktop.Notifications"),
                           QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"), client);
        const auto start = std::chrono::steady_clock::now();
        for (unsigned card = 0; card < cards; ++card) {
            // The call blocks until the reply arrives. uint(0) is spelled out because a plain 0
            // would travel as a signed integer and not fit the slot.
            raw.call(QStringLiteral("Notify"), QStringLiteral("Tolvan"), uint(0), QStringLiteral("tolvan"),
                     QStringLiteral("Game installed"), QStringLiteral("Chess is ready to play."),
                     QStringList{QStringLiteral("default"), QStringLiteral("Game installed")}, QVariantMap(), -1);
        }
        rawTime += std::chrono::steady_clock::now() - start;
    }
    const double ratio = oursTime.count() / rawTime.count();
    const double total = static_cast<double>(state.iterations()) * cards;
    // Microseconds per card: 0.6 s over 3 iterations of 1,000 cards gives 200.
    state.counters["ours_us"] = oursTime.count() * 1e6 / total;
    state.counters["raw_us"] = rawTime.count() * 1e6 / total;
    state.counters["ours/raw"] = ratio;
    std::printf("ratio card until Notify / raw Notify call: %.2f (goal: at most 1.5)\n", ratio);
    QDBusConnection::disconnectFromBus(QStringLiteral("bench stand-in"));
    QDBusConnection::disconnectFromBus(QStringLiteral("bench raw"));
    // The thread has to end before the service and the QThread are destroyed on leaving the
    // function.
    thread.quit();
    thread.wait();
    // qgetenv returns an empty array for an unset variable as well, so both cases end with the
    // variable unset.
    if (savedAddress.isEmpty()) {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.constData(), 1);
    }
    daemon.kill();
    daemon.waitForFinished();
}

BENCHMARK(freedesktopNotify)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

#include "FreedesktopNotifyBench.moc"
