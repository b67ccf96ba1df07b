/*
 * Checks how the client ties itself to the desktop: its link handler, its icons, its launch notes,
 * the sleep and wake of the system, the help page and the end of the shutdown. Text builders are
 * tested on plain strings first, then the registration that writes their results into folders
 * below a temporary root. Sleep is tested twice, once by calling the adapter directly without a
 * bus and once through a private bus daemon with real signals. Tests that change process-wide
 * state, such as named bus connections or URL handlers, undo it themselves before they end.
 */
#include "client/app/DesktopIntegration.h"
#include "client/app/internals/LogindSleepAdapter.h"
#include "client/app/internals/UrlSchemeRegistration.h"

#include "resources/IconFolderProvider.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/ChildEndsWithTest.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/FileContents.h"
#include "test_support/LoggedLines.h"
#include "test_support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client::app {
namespace {

using internals::urlSchemeDesktopEntry;
using internals::withUrlSchemeDefault;

// One executable path and the complete Exec line expected for it, final newline included.
struct ExecCase {
    std::string executable;
    // Empty: no entry can be made.
    std::string exec;
};

TEST(DesktopIntegrationTest, TheDesktopEntryStartsTheExecutableWithTheLinkAsOneArgument)
{
    // A percent sign is doubled because a single one starts a field code such as %u. For the
    // dollar the entry holds two backslashes: reading the value as a string leaves one, and the
    // quoting rule then takes backslash and dollar as a plain dollar. A relative path, an empty
    // one and one with a newline give no entry; the newline would end the Exec line and let the
    // path add a second one.
    const std::vector<ExecCase> cases = {
        {"/opt/tolvan/bin/tolvan-client", "Exec=/opt/tolvan/bin/tolvan-client --urlProtocol %u\n"},
        // Reserved characters are quoted and escaped as desktop entries want them.
        {"/home/a b/tolvan-client", "Exec=\"/home/a b/tolvan-client\" --urlProtocol %u\n"},
        {"/x/$HOME/c", "Exec=\"/x/\\\\$HOME/c\" --urlProtocol %u\n"},
        {"/x/100%/c", "Exec=\"/x/100%%/c\" --urlProtocol %u\n"},
        {"tolvan-client", ""},
        {"", ""},
        {"/x/a\nExec=/bin/evil", ""},
    };
    for (const auto& row : cases) {
        const auto entry = urlSchemeDesktopEntry(row.executable);
        // A path that must be refused has no text to look at, so the row ends here.
        if (row.exec.empty()) {
            EXPECT_FALSE(entry.hasValue()) << row.executable;
            continue;
        }
        // Stops the test before the checks below read an entry that is not there.
        ASSERT_TRUE(entry.hasValue()) << row.executable;
        EXPECT_TRUE(entry->starts_with("[Desktop Entry]\n")) << *entry;
        EXPECT_EQ(test_support::occurrencesIn(*entry, row.exec), 1u) << *entry;
        // The count above finds the expected line, this one shows that no other Exec line stands
        // beside it.
        EXPECT_EQ(test_support::occurrencesIn(*entry, "Exec="), 1u) << *entry;
        EXPECT_EQ(test_support::occurrencesIn(*entry, "\nMimeType=x-scheme-handler/qovtolvan;\n"), 1u) << *entry;
        EXPECT_EQ(test_support::occurrencesIn(*entry, "\nNoDisplay=true\n"), 1u) << *entry;
        EXPECT_EQ(test_support::occurrencesIn(*entry, "\nStartupWMClass=QOV Tolvan\n"), 1u) << *entry;
        EXPECT_EQ(test_support::occurrencesIn(*entry, "\nIcon="), 1u) << *entry;
    }
    // The icon is the one installed beside the executable.
    EXPECT_EQ(test_support::occurrencesIn(*urlSchemeDesktopEntry("/opt/tolvan/bin/tolvan-client"),
                                          "\nIcon=/opt/tolvan/share/tolvan/icons/tolvan-256.png\n"),
              1u);
}

// The installed client (this test's build folder is laid out as one) has its icon at every size
// its windows use, the desktop's icon theme has it under the name its desktop entry gives, and the
// entry names the class of the client's windows.
TEST(DesktopIntegrationTest, TheClientsIconIsInstalledAtEveryWindowSizeAndNamedByItsDesktopEntry)
{
    const resources::IconFolderProvider installed;
    for (const unsigned int size :
         {16U, 20U, 24U, 28U, 32U, 40U, 48U, 56U, 64U, 72U, 80U, 96U, 112U, 128U, 144U, 160U}) {
        // Fatal, because a missing icon would leave nothing to decode below.
        ASSERT_TRUE(installed.iconExists(size)) << installed.folder() << " " << size;
        const std::string png = installed.iconRawPNG(size);
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
            << size;
        // The picture itself has to have the size it is asked for by, so an image stored under the
        // wrong size is noticed.
        EXPECT_EQ(image.width(), static_cast<int>(size));
        EXPECT_EQ(image.height(), static_cast<int>(size));
        EXPECT_TRUE(image.hasAlphaChannel()) << size;
    }
    // 17 is not one of the sizes: the provider reports it as absent and returns empty data instead
    // of the nearest icon.
    EXPECT_FALSE(installed.iconExists(17));
    EXPECT_TRUE(installed.iconRawPNG(17).empty());
    // Size 16 exists in the real folder, so the answer here depends on the folder alone.
    EXPECT_FALSE(resources::IconFolderProvider(installed.folder() + "/missing").iconExists(16));

    // Two steps up lead from the icon folder to the shared one, as from
    // /opt/tolvan/share/tolvan/icons to /opt/tolvan/share.
    const std::filesystem::path share = std::filesystem::path(installed.folder()).parent_path().parent_path();
    for (const char* size : {"16x16", "32x32", "48x48", "128x128", "256x256"}) {
        EXPECT_TRUE(
            std::filesystem::is_regular_file(share / "icons" / "hicolor" / size / "apps" / "com.qov.tolvan.png"))
            << size;
    }
    const std::string entry = test_support::readFileContents(share / "applications" / "com.qov.tolvan.desktop");
    // The installed entry names the icon by its theme name, unlike the entry built at run time,
    // which gives the full path of a PNG.
    EXPECT_EQ(test_support::occurrencesIn(entry, "\nIcon=com.qov.tolvan\n"), 1u) << entry;
    EXPECT_EQ(test_support::occurrencesIn(entry, "\nStartupWMClass=QOV Tolvan\n"), 1u) << entry;
}

// The text of a mimeapps.list before and after our default is set; the name only labels a failure.
struct MimeAppsCase {
    std::string name;
    std::string before;
    std::string after;
};

TEST(DesktopIntegrationTest, OurDefaultIsSetOnceAndEveryOtherLineStays)
{
    const std::string ours = "x-scheme-handler/qovtolvan=com.qov.tolvan.desktop\n";
    // Our line goes directly below the group's heading. An older line for the scheme is dropped
    // from that group even with spaces around its equals sign. Where the group is missing it is
    // added at the end after a blank line, and a last line without a newline gets one first, so
    // the heading does not run into it.
    const std::vector<MimeAppsCase> cases = {
        {"empty", "", "[Default Applications]\n" + ours},
        {"other defaults",
         "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n",
         "[Default Applications]\n" + ours +
             "text/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n"},
        {"another handler of ours replaced",
         "[Default Applications]\nx-scheme-handler/qovtolvan = other.desktop\ntext/html=firefox.desktop\n",
         "[Default Applications]\n" + ours + "text/html=firefox.desktop\n"},
        {"no defaults group, no final newline", "[Added Associations]\nimage/png=gimp.desktop;",
         "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n" + ours},
        // An association of another group names our type too: it is not a default and stays.
        {"association kept", "[Added Associations]\nx-scheme-handler/qovtolvan=a.desktop;\n",
         "[Added Associations]\nx-scheme-handler/qovtolvan=a.desktop;\n\n[Default Applications]\n" + ours},
        {"already set", "[Default Applications]\n" + ours, "[Default Applications]\n" + ours},
    };
    for (const auto& row : cases) {
        const std::string once = withUrlSchemeDefault(row.before);
        EXPECT_EQ(once, row.after) << row.name;
        // The client registers again at later starts, so a second pass over its own result must
        // change nothing; otherwise the list would grow with each start.
        EXPECT_EQ(withUrlSchemeDefault(once), once) << row.name;
    }
}

class DesktopIntegrationFolders : public ::testing::Test {
protected:
    // Everything the integration writes stays below the temporary root, so the desktop settings of
    // the user who runs the tests are not touched.
    DesktopIntegration::Environment environment(const std::string& executable = "/opt/tolvan/bin/tolvan-client")
    {
        DesktopIntegration::Environment folders;
        folders.executablePath = executable;
        folders.applicationsFolder = (root / "data" / "applications").string();
        folders.configurationFolder = (root / "config").string();
        // Nothing creates this socket, so connecting fails and the tests do not depend on the
        // machine's own system bus. The bus test replaces the address.
        folders.busAddress = "unix:path=" + (root / "no-bus").string();
        return folders;
    }
    // The file name has to be the one that the default line in mimeapps.list points to, or the
    // desktop would not find the entry.
    std::filesystem::path entryPath() const { return root / "data" / "applications" / "com.qov.tolvan.desktop"; }
    std::filesystem::path mimeAppsPath() const { return root / "config" / "mimeapps.list"; }

    test_support::TemporaryDirectory root;
};

TEST_F(DesktopIntegrationFolders, TwoStartsWriteTheEntryAndOneDefaultAndKeepTheOtherDefaults)
{
    // Only the configuration folder exists beforehand, for the list written next. The applications
    // folder is left out, so the registration has to create it with its parent.
    std::filesystem::create_directories(root / "config");
    {
        // The unnamed stream is closed at the end of the statement, so the list is complete on
        // disk before the client reads it.
        std::ofstream(mimeAppsPath()) << "[Default Applications]\ntext/html=firefox.desktop\n";
    }
    for (int start = 0; start < 2; ++start) {
        // A new object for each round, as in a new process: the second start can learn of the
        // first only from the files.
        DesktopIntegration integration({}, environment());
        EXPECT_TRUE(integration.registerUrlScheme());
    }
    const std::string entry = test_support::readFileContents(entryPath());
    EXPECT_EQ(entry, *urlSchemeDesktopEntry("/opt/tolvan/bin/tolvan-client"));
    struct stat status {};
    ASSERT_EQ(::stat(entryPath().c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the mode
    // has to be exactly 0644.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    const std::string list = test_support::readFileContents(mimeAppsPath());
    EXPECT_EQ(test_support::occurrencesIn(list, "x-scheme-handler/qovtolvan=com.qov.tolvan.desktop\n"), 1u) << list;
    EXPECT_EQ(test_support::occurrencesIn(list, "text/html=firefox.desktop\n"), 1u) << list;

    // Another executable path (the client moved) replaces the entry.
    DesktopIntegration moved({}, environment("/usr/bin/tolvan-client"));
    EXPECT_TRUE(moved.registerUrlScheme());
    EXPECT_NE(test_support::readFileContents(entryPath()).find("Exec=/usr/bin/tolvan-client --urlProtocol %u\n"),
              std::string::npos);
}

TEST_F(DesktopIntegrationFolders, AConfigurationFolderThatCannotBeWrittenIsAWarningAndTheEntryIsStillWritten)
{
    // Even the superuser cannot make a folder below a file.
    {
        // The configuration folder's own path is taken by a plain file, so the folder cannot be
        // created.
        std::ofstream(root / "config") << "a file";
    }
    const service_library::LogCapture log;
    DesktopIntegration integration({}, environment());
    // One failed half makes the whole result false, yet the other half is still carried out, as
    // the entry checked at the end shows.
    EXPECT_FALSE(integration.registerUrlScheme());
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityWarning,
                                       "The client is not made the default handler of 'qovtolvan' links: Could "
                                       "not create the folder"));
    EXPECT_TRUE(std::filesystem::is_regular_file(entryPath()));
}

// The launch goes on without either companion service (noted at Info: this platform has none, which
// is no fault), and its parameters are logged with the secrets masked, whatever spelling of the
// option carried them.
TEST_F(DesktopIntegrationFolders, TheLaunchNotesTheMissingServicesAndMasksTheSecretsOfItsParameters)
{
    const service_library::LogCapture log;
    DesktopIntegration integration({}, environment());
    // The three secrets come in three forms: after an equals sign, as the next argument with the
    // option in capitals, and after a colon. The branch name is no secret and has to stay
    // readable, although its option begins like the one for the branch password.
    integration.applicationDidFinishLaunching({"tolvan-client", "--branch=beta", "--branchPassword=Kq7SecretBranch",
                                               "--LOGINUSER", "Rt9SecretToken", "--mailRuAuthCode:Mc4SecretCode"});
    for (const char* note : {"The privileged client service cannot be installed",
                             "Communication Service is not installed!", "Client service is not installed!"}) {
        // Looking at both levels shows that the note is logged as information and not repeated as
        // a warning.
        EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityInformation, note)) << note;
        EXPECT_FALSE(test_support::loggedAt(log, service_library::Logger::PriorityWarning, note)) << note;
    }
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityInformation, "Launch params: '"));
    EXPECT_TRUE(log.contains("--branch=beta"));
    // The two ends of each value are searched for separately, so a mask that hides just a part is
    // noticed: Kq7SecretBranch is looked up as Kq7Secret and as SecretBranch.
    for (const char* secret : {"Kq7Secret", "Rt9Secret", "Mc4Secret", "SecretBranch", "SecretToken", "SecretCode"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
    // The environment's bus address leads nowhere, so the launch ends without following sleep and
    // is not stopped by it.
    EXPECT_FALSE(integration.isFollowingSleep());
    EXPECT_TRUE(std::filesystem::is_regular_file(entryPath()));
    EXPECT_EQ(test_support::occurrencesIn(test_support::readFileContents(mimeAppsPath()),
                                          "x-scheme-handler/qovtolvan=com.qov.tolvan.desktop\n"),
              1u);
}

// A read-only configuration folder, as a user who is not its owner meets it: the child drops its
// privileges first, since the superuser writes anywhere.
TEST_F(DesktopIntegrationFolders, AReadOnlyConfigurationFolderFailsWithoutTouchingItsList)
{
    // Serves as both user and group id of the child. Giving a folder to another user takes the
    // superuser's rights, so the test has to be started with them.
    constexpr uid_t unprivileged = 65534;
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "data");
    const std::string before = "[Default Applications]\ntext/html=firefox.desktop\n";
    {
        std::ofstream(mimeAppsPath()) << before;
    }
    // The child has to pass through the root folder after it has given up its rights. The
    // configuration folder then lets it read and enter but not create files, and the data folder
    // becomes its own, so the entry can be written there.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root / "config").c_str(), 0555), 0);
    ASSERT_EQ(::chown((root / "data").c_str(), unprivileged, unprivileged), 0);
    const auto folders = environment();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path. A normal return would run the rest of the test
    // program a second time and destroy its copy of the fixture, whose temporary folder the parent
    // still needs.
    if (child == 0) {
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group. Status 3 tells a failure here from a failed check, which gives 1.
        if (::setgid(unprivileged) != 0 || ::setuid(unprivileged) != 0) {
            ::_exit(3);
        }
        // Both functions return an empty result on success, so the default must give a non-empty
        // one and the entry an empty one.
        const bool defaultFailed = !internals::writeUrlSchemeDefault(folders.configurationFolder).empty();
        const bool entryWritten =
            internals::writeUrlSchemeDesktopEntry(folders.applicationsFolder, folders.executablePath).empty();
        ::_exit(defaultFailed && entryWritten ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that was ended by a signal has no exit status, so this is settled before the status
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The old list has to be whole, not cut short or emptied by the failed attempt.
    EXPECT_EQ(test_support::readFileContents(mimeAppsPath()), before);
    EXPECT_TRUE(std::filesystem::is_regular_file(entryPath()));
}

TEST(DesktopIntegrationTest, PrepareForSleepReachesTheHandlersInItsOrder)
{
    std::vector<std::string> calls;
    DesktopIntegration::Handlers handlers{[&calls] { calls.push_back("handleSleep"); },
                                          [&calls] { calls.push_back("handleWakeUp"); }};
    DesktopIntegration integration(std::move(handlers));
    const service_library::LogCapture log;
    // The address leads to no bus, so the adapter gets no signals and the test calls
    // prepareForSleep() itself. The callbacks stand between the adapter and the integration and
    // note what has been logged by the time they run.
    internals::LogindSleepAdapter adapter(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tolvan-test-bus"),
                                      QStringLiteral("tolvan-test-no-bus")),
        [&] {
            // The flag is turned into 1 or 0 at the moment of the call, so a 1 in the list proves
            // that the adapter logged its line before it called back.
            calls.push_back("System sleep logged: " +
                            std::to_string(test_support::loggedAt(log, service_library::Logger::PriorityInformation,
                                                                  "System sleep")));
            integration.receivedSleepNote();
        },
        [&] {
            calls.push_back("System awake logged: " +
                            std::to_string(test_support::loggedAt(log, service_library::Logger::PriorityInformation,
                                                                  "System awake")));
            integration.receivedWakeNote();
        });
    // No bus: one Info line, no error.
    EXPECT_FALSE(adapter.isFollowing());
    EXPECT_EQ(log.count("The system bus is not available: sleep and wake of the system are not followed."), 1u);
    // A larger priority number means a less severe record, so everything logged so far has to rank
    // below a warning.
    for (const auto& record : log.records()) {
        EXPECT_GT(record.priority, service_library::Logger::PriorityWarning) << record.text;
    }

    // True announces the sleep and false the waking, as in logind's signal.
    adapter.prepareForSleep(true);
    adapter.prepareForSleep(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"System sleep logged: 1", "handleSleep", "System awake logged: 1",
                                               "handleWakeUp"}));
    // Qt keeps a named connection until it is disconnected, and a later connect under the same
    // name would get the old one back.
    QDBusConnection::disconnectFromBus(QStringLiteral("tolvan-test-no-bus"));
}

// A message bus of the test's own (the standard daemon with a configuration that lets anyone own
// any name), on a socket in a temporary folder; stopped with the object.
class DesktopIntegrationBus {
public:
    DesktopIntegrationBus()
    {
        const std::string socket = (m_folder / "bus").string();
        {
            // The stream is a temporary that closes with this statement, so the daemon started
            // below reads a complete configuration.
            std::ofstream(m_folder / "bus.conf")
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path="
                << socket
                << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                   "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
        }
        test_support::childEndsWithTest(m_daemon);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QString::fromStdString("--config-file=" + (m_folder / "bus.conf").string())});
        // The daemon prints its address once it listens.
        while (m_daemon.state() != QProcess::NotRunning && !m_daemon.canReadLine()) {
            // Waits without a time limit. The loop ends with a full line or with the end of the
            // process, so a daemon that cannot start does not hang the test.
            m_daemon.waitForReadyRead(-1);
        }
        // Without a daemon there is no line and the address stays empty, which the test checks
        // before it uses the bus.
        address = QString::fromUtf8(m_daemon.readLine()).trimmed().toStdString();
    }
    ~DesktopIntegrationBus()
    {
        // The wait lets the daemon finish before its process object and its folder are destroyed.
        m_daemon.terminate();
        m_daemon.waitForFinished(-1);
    }

    std::string address;

private:
    // Declared before the process so that it is destroyed after it: the socket and the
    // configuration lie in this folder.
    test_support::TemporaryDirectory m_folder;
    QProcess m_daemon;
};

// Sends logind's signal from a connection of its own, which owns logind's name or not, and waits
// until the bus has taken it.
void desktopIntegrationSendPrepareForSleep(QDBusConnection& sender, bool start)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    // Sending only hands the message over and does not tell when the bus has passed it on, hence
    // the call that follows. A failed assertion ends this helper alone, not the test that called
    // it.
    ASSERT_TRUE(sender.send(signal));
    // The bus answers in order: once the reply is back, the signal has been routed.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    ASSERT_EQ(sender.call(ping).type(), QDBusMessage::ReplyMessage);
}

// Sleep and wake come from logind's signal on the bus, and only from the owner of logind's name.
TEST_F(DesktopIntegrationFolders, OnlyLogindsPrepareForSleepOnTheBusReachesTheHandlers)
{
    // The application object keeps references to the count and the arguments, so they are declared
    // before it and outlive it.
    int argc = 1;
    char name[] = "tolvan_client_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    // A process may have just one application object, and another test may have made it already.
    // Bus signals are delivered through its event loop.
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    const DesktopIntegrationBus bus;
    ASSERT_FALSE(bus.address.empty());
    std::vector<std::string> calls;
    auto folders = environment();
    folders.busAddress = bus.address;
    {
        // The inner scope destroys the integration while the bus is still running and before the
        // test's own connections are closed.
        DesktopIntegration integration(
            {[&calls] { calls.push_back("handleSleep"); }, [&calls] { calls.push_back("handleWakeUp"); }}, folders);
        integration.applicationDidFinishLaunching({"tolvan-client"});
        ASSERT_TRUE(integration.isFollowingSleep());

        // Different connection names give two separate connections. With one name Qt would return
        // the same connection twice, and the impostor would own logind's name as well.
        QDBusConnection logind =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("tolvan-test-logind"));
        QDBusConnection impostor =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("tolvan-test-other"));
        // The name gets its owner only after the integration has begun to follow, so it must also
        // accept an owner that appears later.
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        // The impostor's signal is routed first and says wake. If it were let through, the list
        // would begin with handleWakeUp, so the check after logind's signal needs no extra waiting
        // time to prove that nothing came from the impostor.
        desktopIntegrationSendPrepareForSleep(impostor, false);
        desktopIntegrationSendPrepareForSleep(logind, true);
        // Signals reach the handlers only while events are processed, so the test has to turn the
        // loop itself.
        ASSERT_TRUE(test_support::processEventsUntil([&calls] { return !calls.empty(); }));
        EXPECT_EQ(calls, std::vector<std::string>{"handleSleep"});
        desktopIntegrationSendPrepareForSleep(logind, false);
        ASSERT_TRUE(test_support::processEventsUntil([&calls] { return calls.size() == 2; }));
        EXPECT_EQ(calls, (std::vector<std::string>{"handleSleep", "handleWakeUp"}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tolvan-test-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tolvan-test-other"));
}

// Receives what QDesktopServices is asked to open.
class DesktopIntegrationOpenedUrls : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by its name as text, so renaming it would compile and still
    // break the test.
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(DesktopIntegrationTest, HelpOpensTheStoresGeneralSupportPage)
{
    DesktopIntegrationOpenedUrls urls;
    // With handlers for both schemes the page is caught here, whichever of the two its address
    // uses, and no browser is opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "open");
    const DesktopIntegration integration({}, {});
    EXPECT_TRUE(integration.helpPressed());
    // The handlers are removed before the first fatal check: an early return would otherwise leave
    // Qt with a pointer to the destroyed receiver.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(urls.opened.size(), 1u);
    const std::string url = urls.opened.front().toString().toStdString();
    // The path is spelled out here, since the comparison with supportPageUrl() alone would accept
    // any page on which the two agree.
    EXPECT_TRUE(url.ends_with("/support/contact/general_website_questions")) << url;
    EXPECT_EQ(url, DesktopIntegration::supportPageUrl());
}

TEST(DesktopIntegrationTest, TheLastStepOfTheShutdownSaysTheClientIsTerminated)
{
    const service_library::LogCapture log;
    DesktopIntegration integration({}, {});
    // The flag starts out false and changes when it is set, not by constructing the object.
    EXPECT_FALSE(integration.appInitialized());
    integration.setAppInitialized(true);
    EXPECT_TRUE(integration.appInitialized());
    integration.completeShutdown();
    EXPECT_EQ(log.count("Client terminated"), 1u);
}

}  // namespace
}  // namespace tolvan::client::app

#include "DesktopIntegrationTest.moc"
