#include "http/PlatformSetup.h"

#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/Optional.h"
#include "fundamentals/QtPointers.h"
#include "http/AuthenticationTokens.h"
#include "http/BytesPerSecond.h"
#include "http/LogChannels.h"
#include "http/QtMetaTypes.h"
#include "http/internals/RequestContext.h"
#include "service_library/Logger.h"

#include <QFile>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace tolvan::http {
namespace {

using service_library::Logger;

std::once_flag certificatesLoaded;

void installCertificates(const file_system::Path& file)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile certificateFile(QString::fromStdString(file.string()));
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        Logger::Fatal("The certificate file was not found at '{}'.", file.string());
        throw error_handling::NonRecoverableErrorNotification(
            "The certificate file was not found. This is an essential component. Please reinstall the application.");
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromDevice(&certificateFile, QSsl::Pem);
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull()) {
            throw error_handling::TracedError(
                fmt::format("Failed to load valid a certificate from '{}'. Certificate in chain:\n{}", file.string(),
                            certificate.toText().toStdString()));
        }
    }
    if (certificates.isEmpty()) {
        throw error_handling::TracedError(
            fmt::format("Failed to load valid a certificate from '{}'. Certificate in chain:\n{}", file.string(), ""));
    }
    configuration.setCaCertificates(certificates);
    configuration.setLocalCertificateChain({});
    QSslConfiguration::setDefaultConfiguration(configuration);
    Logger::ChannelInfo(httpTrafficChannel, "Successfully loaded the certificates inside '{}'.", file.string());
}

template <typename T>
void registerUnderNames(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        qRegisterMetaType<T>(name);
    }
}

}  // namespace

void loadSslCertificates(const file_system::Path& file)
{
    std::call_once(certificatesLoaded, [&file] { installCertificates(file); });
}

bool checkIfNetworkInterfaceAvailable()
{
    std::ifstream routes("/proc/net/route");
    if (!routes) {
        return false;
    }
    constexpr unsigned long routeUp = 0x1;
    bool reachable = false;
    std::string line;
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string interface;
        std::string destination;
        std::string gateway;
        std::string flags;
        if (!(fields >> interface >> destination >> gateway >> flags)) {
            continue;
        }
        if (destination == "00000000" && (std::stoul(flags, nullptr, 16) & routeUp) != 0) {
            reachable = true;
            break;
        }
    }
    // A default route needs no connection to be dialled first.
    if (Logger::IsTraceEnabled()) {
        Logger::Trace("The network interface {} reachable and it {} need a connection.", reachable ? "is" : "is not",
                      "does not");
    }
    return reachable;
}

void registerQtMetaTypes()
{
    registerUnderNames<BytesPerSecond>({"tolvan::http::BytesPerSecond", "http::BytesPerSecond"});
    registerUnderNames<fundamentals::SharedQtPtr<QNetworkReply>>(
        {"tolvan::fundamentals::SharedQtPtr<QNetworkReply>", "fundamentals::SharedQtPtr<QNetworkReply>"});
    registerUnderNames<fundamentals::SharedQtPtr<QNetworkAccessManager>>(
        {"tolvan::fundamentals::SharedQtPtr<QNetworkAccessManager>",
         "fundamentals::SharedQtPtr<QNetworkAccessManager>"});
    registerUnderNames<fundamentals::Optional<BytesPerSecond>>(
        {"tolvan::fundamentals::Optional< tolvan::http::BytesPerSecond>",
         "fundamentals::Optional< tolvan::http::BytesPerSecond>"});
    registerUnderNames<internals::RequestContext>(
        {"tolvan::http::internals::RequestContext", "http::internals::RequestContext", "internals::RequestContext"});
    registerUnderNames<AuthenticationTokens>({"tolvan::http::AuthenticationTokens", "http::AuthenticationTokens"});
}

}  // namespace tolvan::http
