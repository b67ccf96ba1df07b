/*
 * Runs the client's launch steps on the desktop and passes sleep and wake on to the handlers it
 * was given. The constructor first replaces empty environment members with real paths, which the
 * launch steps then use. applicationDidFinishLaunching checks the services, fixes privileges,
 * registers the link handler and starts following sleep, in that order; a failed link registration
 * is logged and does not stop the later steps. The sleep adapter calls back into this object,
 * which therefore has to outlive it.
 */
#include "client/app/DesktopIntegration.h"

#include "client/app/internals/LogindSleepAdapter.h"
#include "client/app/internals/UrlSchemeRegistration.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/CommServiceController.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceController.h"
#include "service_message_interchange/ClientServiceInterface.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <sys/stat.h>

#include <utility>

namespace tolvan::client::app {

using service_library::Logger;

namespace {

// Appended directly to the host, so the leading slash is the separator between them.
constexpr const char* supportPagePath = "/support/contact/general_website_questions";
// Qt keeps the connection under this name; followSleep opens it and the destructor closes it, so
// both must use the same one.
const QString desktopIntegrationBusName = QStringLiteral("tolvan-desktop-integration-bus");

bool desktopIntegrationItemExists(const std::string& path)
{
    struct stat status {};
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing. Any error, such as a folder that may not be searched, counts as not existing.
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

DesktopIntegration::DesktopIntegration(Handlers handlers) : DesktopIntegration(std::move(handlers), Environment{}) {}

DesktopIntegration::DesktopIntegration(Handlers handlers, Environment environment)
    : m_handlers(std::move(handlers)), m_environment(std::move(environment))
{
    // Each member is filled in on its own, so a caller can replace one path and keep the real
    // value of the others. An empty busAddress is left empty, because followSleep takes that as
    // the choice of the system bus.
    if (m_environment.executablePath.empty()) {
        m_environment.executablePath = ApplicationEnvironment::GetExecutablePath();
    }
    if (m_environment.applicationsFolder.empty() || m_environment.configurationFolder.empty()) {
        const auto folders = internals::UrlSchemeFolders::fromEnvironment();
        if (m_environment.applicationsFolder.empty()) {
            m_environment.applicationsFolder = folders.applications;
        }
        if (m_environment.configurationFolder.empty()) {
            m_environment.configurationFolder = folders.configuration;
        }
    }
}

DesktopIntegration::~DesktopIntegration()
{
    // The adapter was built on the bus connection and its callbacks hold this object, so it goes
    // before the connection is closed and the members are destroyed.
    m_sleepAdapter.reset();
    // Only a connection opened under our own name is closed. The system bus connection is shared
    // by the whole process and stays open.
    if (!m_environment.busAddress.empty()) {
        QDBusConnection::disconnectFromBus(desktopIntegrationBusName);
    }
}

void DesktopIntegration::applicationDidFinishLaunching(const std::vector<std::string>& arguments)
{
    checkCompanionServices();
    Logger::Info("Launch params: '{}'.",
                 commandline_tolvan::CmdlineOptionsTolvan(arguments).createArgumentsStringForLogging());
    fixPrivileges();
    registerUrlScheme();
    followSleep();
}

void DesktopIntegration::checkCompanionServices()
{
    // The privileged client service does not exist on this platform and the communication service
    // is started from the client's own folder: the client runs without either as it should, so
    // their absence is no fault to warn of.
    Logger::Info("The privileged client service cannot be installed or started on this platform; skipping both.");
    if (!service_library::CommServiceController().isInstalled()) {
        Logger::Info("Communication Service is not installed!");
    }
    if (!service_message_interchange::ClientServiceController({}, {}).isInstalled()) {
        Logger::Info("Client service is not installed!");
    }
}

void DesktopIntegration::fixPrivileges()
{
    service_message_interchange::ClientServiceInterface service;
    const std::string& executable = m_environment.executablePath;
    // Privileges are fixed for the folder of the executable: "/opt/app/client" gives "/opt/app".
    // For "/client" the slash is at 0 and substr would give an empty string, so "/" is passed
    // instead. A path without a slash names no folder and is skipped.
    const auto slash = executable.find_last_of('/');
    if (slash != std::string::npos) {
        service.fixPrivileges(slash == 0 ? std::string("/") : executable.substr(0, slash));
    }
    const std::string sharedRoot = ApplicationEnvironment::GetApplicationSupportRootPath();
    if (desktopIntegrationItemExists(sharedRoot)) {
        service.fixPrivileges(sharedRoot);
    }
}

bool DesktopIntegration::registerUrlScheme()
{
    // Both files are attempted even if the first fails, and one failure is enough for false. The
    // writers return an empty string on success and otherwise the text for the warning.
    bool registered = true;
    const std::string entry =
        internals::writeUrlSchemeDesktopEntry(m_environment.applicationsFolder, m_environment.executablePath);
    if (!entry.empty()) {
        Logger::Warning("The 'qovtolvan' links are not handled by this client: {}.", entry);
        registered = false;
    }
    const std::string defaults = internals::writeUrlSchemeDefault(m_environment.configurationFolder);
    if (!defaults.empty()) {
        Logger::Warning("The client is not made the default handler of 'qovtolvan' links: {}.", defaults);
        registered = false;
    }
    return registered;
}

void DesktopIntegration::followSleep()
{
    // Without an address this is the process's shared system bus, otherwise a separate connection
    // under our own name.
    QDBusConnection bus = m_environment.busAddress.empty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(m_environment.busAddress),
                                                              desktopIntegrationBusName);
    m_sleepAdapter = std::make_unique<internals::LogindSleepAdapter>(
        bus, [this] { receivedSleepNote(); }, [this] { receivedWakeNote(); });
}

bool DesktopIntegration::isFollowingSleep() const
{
    // Before followSleep has run there is no adapter, and the answer is false.
    return m_sleepAdapter != nullptr && m_sleepAdapter->isFollowing();
}

void DesktopIntegration::receivedSleepNote()
{
    // Calling an empty std::function would throw, so a handler that was not set is skipped.
    if (m_handlers.sleep) {
        m_handlers.sleep();
    }
}

void DesktopIntegration::receivedWakeNote()
{
    if (m_handlers.wakeUp) {
        m_handlers.wakeUp();
    }
}

void DesktopIntegration::completeShutdown()
{
    // No companion program listens for the client's end here, and the privileged service, which
    // would be stopped, does not exist.
    Logger::Info("Client terminated");
}

std::string DesktopIntegration::supportPageUrl()
{
    return preferences::ConfigurationProvider::instance().qovWwwHost(true) + supportPagePath;
}

bool DesktopIntegration::openSupportPage()
{
    const std::string url = supportPageUrl();
    // True means that the request was handed on to the desktop, not that the page was loaded.
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) {
        Logger::Warning("The support page '{}' could not be opened.", url);
        return false;
    }
    return true;
}

}  // namespace tolvan::client::app
