/*
 * Checks the freedesktop backend over a real D-Bus connection: cards go out as Notify calls to a
 * service run by the test, and signals sent from that service come back as card responses. The
 * fixture starts a private dbus-daemon, puts its address in the environment and registers the
 * service on a second thread. Effects arrive asynchronously, so the cases turn the event loop with
 * processEventsUntil before they check. One case runs the test program again and kills it to see
 * its bus end, and the cases without the fixture cover a missing bus and the card texts.
 */
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "desktop_notifications/FreedesktopNotificationsImpl.h"
#include "desktop_notifications/tests/RecordingNotificationsBackend.h"
#include "fundamentals/Language.h"
#include "game_tracking/GameTrackerInterface.h"
#include "service_library/LogCapture.h"
#include "test_support/ChildEndsWithTest.h"
#include "test_support/EventLoopTurns.h"

#include <Poco/JSON/Parser.h>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
#include <gmock/gmock.h>

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::desktop_notifications {
namespace {

using service_library::LogCapture;
using test_support::processEventsUntil;

// One Notify call as the desktop's service received it.
struct ReceivedNotify {
    // The fields keep the order of Notify's parameters, because the braced push_back below fills
    // them by position.
    QString appName;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// The desktop's notification service, on a thread of its own (the client's calls block the main
// thread): it records Notify, answers ids from 1 (or an error when told to) and tells "Inhibited".
class NotificationServiceStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)

public:
    bool inhibited() const { return m_inhibited.load(); }
    void setInhibited(bool value) { m_inhibited = value; }
    void setFailing(bool value) { m_failing = value; }
    // Returns a copy made under the lock, so a test can index it while the service's thread goes
    // on recording.
    std::vector<ReceivedNotify> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

public slots:
    // ExportAllSlots makes this slot the D-Bus method, so its name and parameter types are the
    // wire format: susssasa{sv}i in, u out.
    uint Notify(const QString& appName, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        std::lock_guard lock(m_mutex);
        // A call that is about to fail is recorded too, and so uses up a number: a success after
        // one failure would be answered with id 2.
        m_received.push_back({appName, replaces, icon, summary, body, actions, hints, timeout});
        if (m_failing) {
            // Sending the error makes Qt ignore the return value, so the 0 never reaches the
            // caller.
            sendErrorReply(QDBusError::Failed, QStringLiteral("no more notices"));
            return 0;
        }
        return static_cast<uint>(m_received.size());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ReceivedNotify> m_received;
    // Both switches are set on the main thread and read on the service's thread, hence atomic.
    std::atomic<bool> m_inhibited{false};
    std::atomic<bool> m_failing{false};
};

// A session bus of the test's own (never the machine's): a child dbus-daemon, its address in
// DBUS_SESSION_BUS_ADDRESS while the test runs, and the stand-in registered on it.
class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::childEndsWithTest(m_daemon);
        // With --nofork the daemon stays a direct child, so processId() and kill() concern the bus
        // itself. With --print-address it writes its address as a line on its output, which is
        // read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted()) << "dbus-daemon cannot be started: install the package dbus-daemon";
        ASSERT_TRUE(processEventsUntil([this] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
        m_thread.start();
        // Qt delivers D-Bus calls in the thread the object lives in. Left on the main thread, the
        // service could not answer while the client blocks there waiting for it.
        m_standIn.moveToThread(&m_thread);
        // Qt hands back an existing connection when a name is used again, so the bus address in
        // the name gives each test's bus its own.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("stand-in ") + m_address);
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_standIn,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // The name is claimed after the object is registered, so whoever finds the service also
        // finds its object.
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override
    {
        // The service leaves the bus before its thread stops, and the thread is waited for because
        // a QThread must not be destroyed while running. The daemon goes last, once nothing here
        // needs it.
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in ") + m_address);
        m_thread.quit();
        m_thread.wait();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Sends on the connection that owns the service name, as a receiver that filters by sender
    // would drop the signal otherwise. The type of each QVariant becomes the type on the wire,
    // which is why callers write uint(1) and not 1.
    void emitSignal(const char* name, const QList<QVariant>& arguments)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
        signal.setArguments(arguments);
        QDBusConnection(QStringLiteral("stand-in ") + m_address).send(signal);
    }
    std::shared_ptr<GameNotification> gameCard(const std::string& name)
    {
        return std::make_shared<GameNotification>(NotificationType::GameInstalled, name, "", Poco::JSON::Object(),
                                                  [this](Response response) { m_answers.push_back(response); });
    }
    // Waits for the answers, and then for one more turn of the bus to show nothing else comes.
    bool answered(std::size_t count)
    {
        // The count is the running total of the test, not the number of new answers: the first
        // case asks for 1, 3 and then 4.
        return processEventsUntil([this, count] { return m_answers.size() >= count; });
    }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    NotificationServiceStandIn m_standIn;
    std::vector<Response> m_answers;
};

// Whether the process has ended (a zombie that nobody reaped yet counts as ended).
bool freedesktopProcessEnded(pid_t pid)
{
    // Signal 0 delivers nothing and only probes whether the process exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    // The file begins like "4242 (dbus-daemon) Z", so the third word is the state; this holds as
    // long as the program's name has no space. A failed read means the process went away after the
    // probe.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText;
    std::string name;
    std::string state;
    stat >> pidText >> name >> state;
    return !stat || state == "Z";
}

// Polls every 20 ms for up to 60 seconds without turning the Qt event loop, which suits conditions
// on files and processes but not on D-Bus answers.
bool freedesktopWaitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Its presence tells the program that it is the child, and its value is the file to report to.
constexpr const char* freedesktopBusPidVariable = "TOLVAN_NOTIFICATIONS_BUS_PID_FILE";

// The test's bus ends with the test program, also when that is killed: this case runs itself
// again as a child program, which tells its bus's process id and waits; the child is killed.
TEST_F(FreedesktopNotificationsTest, TheTestsBusEndsWhenTheTestProgramIsKilled)
{
    if (const char* pidFile = std::getenv(freedesktopBusPidVariable)) {
        {
            // The text goes to a side file that is renamed when complete, so the waiting parent
            // cannot read half a line.
            std::ofstream(std::string(pidFile) + ".part") << m_daemon.processId() << " " << ::getpid() << "\n";
        }
        std::filesystem::rename(std::string(pidFile) + ".part", pidFile);
        // pause() returns after a handled signal, hence the loop. The child does not get as far as
        // TearDown, so the fixture's own kill cannot be what ends the bus.
        for (;;) {
            ::pause();
        }
    }
    const std::string pidFile =
        (std::filesystem::temp_directory_path() / ("notifications-bus-" + std::to_string(::getpid()) + ".pid"))
            .string();
    // A file left by an earlier process with the same id would pass for the child's report.
    std::filesystem::remove(pidFile);
    // Built from the running case's own names, so the child runs just this case even after a
    // rename.
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(freedesktopBusPidVariable, pidFile.c_str(), 1);
        // A test program of its own, in an isolated home of its own.
        ::unsetenv("TOLVAN_DESKTOP_NOTIFICATIONS_TEST_ROOT");
        ::unsetenv("GTEST_SHARD_INDEX");
        ::unsetenv("GTEST_TOTAL_SHARDS");
        // The program comes from /proc/self/exe and the first argument is only its displayed name.
        // If execv fails, _exit ends the child without running the parent's exit handlers or the
        // fixture's cleanup.
        const char* arguments[] = {"tolvan_desktop_notifications_tests", filter.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    const bool told = freedesktopWaitFor([&] { return std::filesystem::exists(pidFile); });
    // Zero means "not told": a missing file leaves both at 0. The check before the kill matters,
    // as kill with process id 0 would hit this program's own process group.
    pid_t bus = 0;
    pid_t tests = 0;
    std::ifstream(pidFile) >> bus >> tests;
    std::filesystem::remove(pidFile);
    // The program that runs the cases (below the one that isolates its home) is killed; the
    // isolating one ends after it.
    if (tests > 0) {
        ::kill(tests, SIGKILL);
    }
    int status = 0;
    // WNOHANG keeps a stuck child from blocking the test; after the time limit it is killed and
    // reaped below.
    const bool childEnded = freedesktopWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!childEnded) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // The checks wait until the child is reaped and the file removed, because a failing ASSERT
    // returns at once and would leave them behind.
    ASSERT_TRUE(told) << "the child test program never told its bus's process id";
    ASSERT_GT(bus, 0);
    EXPECT_TRUE(childEnded);
    // The bus is the child's child, so waitpid cannot be used for it and its state is read from
    // /proc.
    EXPECT_TRUE(freedesktopWaitFor([bus] { return freedesktopProcessEnded(bus); }))
        << "the bus " << bus << " of the killed test program still runs";
}

TEST_F(FreedesktopNotificationsTest, ACardBecomesOneNotifyAndTheDesktopsAnswersComeBack)
{
    FreedesktopNotificationsImpl backend;
    // Volume 0 is what makes the card carry the suppress-sound hint checked below.
    backend.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 0);
    backend.addNotification(gameCard("Chess"));
    ASSERT_TRUE(processEventsUntil([&backend] { return backend.shownCount() == 1; }));
    const auto received = m_standIn.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].appName, QStringLiteral("Tolvan"));
    // The client's own icon file, which a desktop shows whatever its icon theme, and its entry.
    const QUrl icon(received[0].icon);
    EXPECT_TRUE(icon.isLocalFile()) << received[0].icon.toStdString();
    EXPECT_TRUE(icon.toLocalFile().endsWith(QStringLiteral("/share/tolvan/icons/tolvan-256.png")))
        << received[0].icon.toStdString();
    EXPECT_TRUE(QFileInfo(icon.toLocalFile()).isFile()) << "the build puts the icon beside the executable";
    EXPECT_EQ(received[0].hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.qov.tolvan"));
    EXPECT_EQ(received[0].replaces, 0u);
    EXPECT_EQ(received[0].summary, QStringLiteral("Game installed"));
    EXPECT_EQ(received[0].body, QStringLiteral("Chess is ready to play."));
    // Actions travel as pairs of key and label, so these two strings are one action, and its key
    // is what ActionInvoked sends back.
    EXPECT_EQ(received[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("Game installed")}));
    EXPECT_TRUE(received[0].hints.value(QStringLiteral("suppress-sound")).toBool());
    // In the notification standard, -1 leaves the display time to the desktop.
    EXPECT_EQ(received[0].timeout, -1);

    emitSignal("ActionInvoked", {uint(1), QStringLiteral("default")});
    ASSERT_TRUE(answered(1));
    // Reason 2 is a dismissal by the user and adds two answers, Declined and then Removed, to the
    // Accepted from the action: three in all.
    emitSignal("NotificationClosed", {uint(1), uint(2)});
    ASSERT_TRUE(answered(3));
    EXPECT_THAT(m_answers, ::testing::ElementsAre(Response::Accepted, Response::Declined, Response::Removed));
    EXPECT_EQ(backend.shownCount(), 0u);

    // With sound, no hint; each end but a dismissal is only a removal.
    backend.changeVolume(9);
    backend.addNotification(gameCard("Go"));
    ASSERT_TRUE(processEventsUntil([&backend] { return backend.shownCount() == 1; }));
    // Index 1 is the second Notify, which was answered with id 2, the id the next signal closes.
    EXPECT_FALSE(m_standIn.received()[1].hints.contains(QStringLiteral("suppress-sound")));
    emitSignal("NotificationClosed", {uint(2), uint(1)});
    ASSERT_TRUE(answered(4));
    EXPECT_EQ(m_answers.back(), Response::Removed);
}

TEST_F(FreedesktopNotificationsTest, StrangeAnswersOfTheDesktopEndACardOnce)
{
    FreedesktopNotificationsImpl backend;
    backend.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 40);
    backend.addNotification(gameCard("Chess"));
    ASSERT_TRUE(processEventsUntil([&backend] { return backend.shownCount() == 1; }));
    LogCapture log;
    // Signals for ids never sent, and an action that is not the card's own.
    emitSignal("ActionInvoked", {uint(77), QStringLiteral("default")});
    emitSignal("NotificationClosed", {uint(78), uint(2)});
    emitSignal("ActionInvoked", {uint(1), QStringLiteral("snooze")});
    // The reason is not one the standard defines, so the card ends as a plain removal and a log
    // line names the number.
    emitSignal("NotificationClosed", {uint(1), uint(9)});
    // D-Bus keeps the order of one sender's messages, so the three signals before this close have
    // been handled once its answer is here.
    ASSERT_TRUE(answered(1));
    // Card 1 has already ended; if this second close still counted, it would add answers and break
    // the exact list below.
    emitSignal("NotificationClosed", {uint(1), uint(2)});
    m_standIn.setFailing(true);
    backend.addNotification(gameCard("Go"));
    // The error reply ends the card as Removed, and the service's error text appears in the log.
    ASSERT_TRUE(answered(2));
    EXPECT_THAT(m_answers, ::testing::ElementsAre(Response::Removed, Response::Removed));
    EXPECT_EQ(log.count("The desktop closed notification 1 for an unknown reason 9."), 1u);
    EXPECT_EQ(log.count("cannot be shown by the desktop: no more notices"), 1u);
    EXPECT_EQ(backend.shownCount(), 0u);
}

TEST_F(FreedesktopNotificationsTest, APageCardWithoutATitleIsRemovedUnshown)
{
    FreedesktopNotificationsImpl backend;
    backend.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 40);
    LogCapture log;
    const auto request = Poco::JSON::Parser()
                             .parse(R"({"NotificationType":1,"NotificationId":"p","Data":{"body":"only"}})")
                             .extract<Poco::JSON::Object::Ptr>();
    backend.addNotification(std::make_shared<NotificationFromFrontend>(
        request, [this](Response response) { m_answers.push_back(response); }));
    // No event loop turn is needed, since the refusal happens inside addNotification, before
    // anything goes to the bus.
    EXPECT_THAT(m_answers, ::testing::ElementsAre(Response::Removed));
    EXPECT_EQ(log.count("cannot be shown by the desktop: it has no title."), 1u);
    EXPECT_TRUE(m_standIn.received().empty());
    // With one, its title and body are the card's.
    const auto titled = Poco::JSON::Parser()
                            .parse(R"({"NotificationType":1,"NotificationId":"q","Data":{"title":"T","body":"B"}})")
                            .extract<Poco::JSON::Object::Ptr>();
    backend.addNotification(std::make_shared<NotificationFromFrontend>(titled, nullptr));
    // A size of exactly 1 also shows that the card without a title was not sent late.
    ASSERT_TRUE(processEventsUntil([this] { return m_standIn.received().size() == 1; }));
    EXPECT_EQ(m_standIn.received()[0].summary, QStringLiteral("T"));
    EXPECT_EQ(m_standIn.received()[0].body, QStringLiteral("B"));
}

TEST_F(FreedesktopNotificationsTest, TheDesktopsQuietIsItsInhibitedProperty)
{
    EXPECT_FALSE(desktopDoNotDisturb());
    // The second question sees the new value, so an answer kept from the first one would fail
    // here.
    m_standIn.setInhibited(true);
    EXPECT_TRUE(desktopDoNotDisturb());

    testing_support::SettableGameTracker tracker;
    // The backend is shared with the service so that the test can still read its shownCount().
    const auto backend = std::make_shared<FreedesktopNotificationsImpl>();
    DesktopNotifications service("top_right", fundamentals::language::Language("en-US"), 40, true, true, tracker,
                                 backend, desktopDoNotDisturb);
    LogCapture log;
    bool called = false;
    EXPECT_TRUE(service.showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                             product_modification::ProductOperationState::Installing, true, false,
                                             [&called] { called = true; }));
    // During quiet the call still returns true, but the card ends as Removed and the action
    // callback is not run.
    EXPECT_TRUE(log.contains("Game installed notification response: 'Removed'."));
    EXPECT_FALSE(called);
    m_standIn.setInhibited(false);
    EXPECT_TRUE(service.showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                             product_modification::ProductOperationState::Installing, true, false,
                                             [&called] { called = true; }));
    ASSERT_TRUE(processEventsUntil([&backend] { return backend->shownCount() == 1; }));
    // Two cards were requested and one Notify arrived, so the first was held back and not merely
    // delayed.
    EXPECT_EQ(m_standIn.received().size(), 1u);
}

TEST(FreedesktopWithoutBus, NoBusIsNoQuietAndNoCard)
{
    // The variable belongs to the whole process, so it is saved here and put back at the end for
    // the cases that follow.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LogCapture log;
    EXPECT_FALSE(desktopDoNotDisturb());
    // The shortened word matches both "Error" and "error": a missing bus is an ordinary state and
    // must not be logged as a failure.
    EXPECT_EQ(log.count("rror"), 0u);
    FreedesktopNotificationsImpl backend;
    backend.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 40);
    std::vector<Response> answers;
    backend.addNotification(
        std::make_shared<GameNotification>(NotificationType::GameUpdated, "Chess", "", Poco::JSON::Object(),
                                           [&answers](Response response) { answers.push_back(response); }));
    // With no service to ask, the card is answered before addNotification returns.
    EXPECT_THAT(answers, ::testing::ElementsAre(Response::Removed));
    EXPECT_EQ(log.count("there is no notification service on the session bus."), 1u);
    if (!saved.isEmpty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.constData(), 1);
    }
}

TEST(FreedesktopCardTexts, OneTextPerTypeWithTheGameOrTheCount)
{
    // The count 4 becomes part of the text. The cards need no callback here, because only their
    // texts are read.
    EXPECT_EQ(freedesktopCardText(
                  ScanAndImportNotification(NotificationType::ScanAndImportSuccess, 4, Poco::JSON::Object(), nullptr))
                  .body,
              "4 games imported.");
    EXPECT_EQ(freedesktopCardText(GameNotification(NotificationType::GameCloudStorageSyncedFailed, "Go", "",
                                                   Poco::JSON::Object(), nullptr))
                  .summary,
              "Cloud sync failed");
    EXPECT_EQ(freedesktopCardText(
                  GameNotification(NotificationType::GameImportSuccess, "Go", "", Poco::JSON::Object(), nullptr))
                  .body,
              "Go was added to your library.");
}

}  // namespace
}  // namespace tolvan::desktop_notifications

#include "FreedesktopNotificationsTest.moc"
