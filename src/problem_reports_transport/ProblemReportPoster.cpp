#include "problem_reports_transport/ProblemReportPoster.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "http/HttpStatusCode.h"
#include "problem_reports/LegacyProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/internals/ClientEnvironment.h"
#include "problem_reports_transport/internals/LegacyReportForm.h"
#include "problem_reports_transport/internals/QtNetworkAccessManager.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Stringifier.h>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>
#include <fmt/format.h>

#include <sstream>
#include <vector>

namespace tolvan::problem_reports_transport {

using service_library::Logger;

ProblemReportPoster::ProblemReportPoster(std::unique_ptr<NetworkAccessManager> manager, LegacyHostProvider legacyHost)
    : m_legacyHost(std::move(legacyHost)),
      m_manager(manager ? std::move(manager) : std::make_unique<internals::QtNetworkAccessManager>())
{
    // Queued even when the raiser is this thread: the request is always built later, here.
    connect(this, &ProblemReportPoster::sendRequest, this, &ProblemReportPoster::onSendRequest, Qt::QueuedConnection);
    connect(this, &ProblemReportPoster::sendLegacyRequest, this, &ProblemReportPoster::onSendLegacyRequest,
            Qt::QueuedConnection);
}

ProblemReportPoster::~ProblemReportPoster()
{
    abandonRequests();
}

void ProblemReportPoster::abandonRequests()
{
    std::map<problem_reports::ReportId, fundamentals::UniqueQtPtr<QNetworkReply>> inFlight;
    std::map<const QNetworkReply*, fundamentals::UniqueQtPtr<QNetworkReply>> legacyInFlight;
    {
        const std::lock_guard lock(m_mutex);
        inFlight.swap(m_inFlight);
        legacyInFlight.swap(m_legacyInFlight);
    }
    if (!inFlight.empty()) {
        Logger::Debug("Aborted clearing problem reports remaining statuses will be unknown.");
    }
    // Deleted at once rather than later: Qt's network thread may be blocked in a call to a reply
    // on this thread (a TLS handshake's signals), which only the reply's deletion releases when no
    // event loop runs here any more; that thread then ends with the manager below.
    const auto abandon = [this](fundamentals::UniqueQtPtr<QNetworkReply>& reply) {
        QNetworkReply* raw = reply.release();
        raw->disconnect(this);
        raw->abort();
        delete raw;
    };
    for (auto& [raw, reply] : legacyInFlight) {
        abandon(reply);
    }
    for (auto& [id, reply] : inFlight) {
        abandon(reply);
    }
    std::unique_ptr<NetworkAccessManager> manager;
    {
        const std::lock_guard lock(m_managerMutex);
        manager.swap(m_manager);
    }
}

void ProblemReportPoster::send(const problem_reports::ReportId& id, const Poco::JSON::Object& body,
                               const std::map<std::string, std::string>& headers)
{
    emit sendRequest(id, body, headers);
}

void ProblemReportPoster::sendLegacy(const problem_reports::LegacyProblemReport& report)
{
    if (!m_legacyHost) {
        Logger::Info("Dropping the problem report '{}': no transport is set.", report.type());
        return;
    }
    const std::string message = internals::legacyReportMessage(report);
    const std::string snippet = internals::legacyLogSnippet(internals::legacyReportDetails(report), report.logFiles());
    Logger::Info("Scheduling problem report '{}': {}", report.type(), message);
    emit sendLegacyRequest(report.type(), message, snippet);
}

bool ProblemReportPoster::hasSentAllReports() const
{
    const std::lock_guard lock(m_mutex);
    return m_inFlight.empty() && m_legacyInFlight.empty();
}

void ProblemReportPoster::onSendLegacyRequest(const std::string& problemType, const std::string& report,
                                              const std::string& logBuffer)
{
    try {
        const std::string url = fmt::format("{}/problem.php", m_legacyHost());
        QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
        request.setTransferTimeout(1000);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        const QByteArray body = internals::legacyReportForm(report, logBuffer);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        Logger::Info("Sending problem report of type {}: {}", problemType, report);
        fundamentals::UniqueQtPtr<QNetworkReply> reply = post(request, body);
        if (!reply) {
            Logger::Info("Dropping the problem report '{}': the requests were abandoned.", problemType);
            return;
        }
        const QNetworkReply* raw = reply.get();
        connect(
            reply.get(), &QNetworkReply::finished, this, [this, raw] { onLegacyReplyFinished(raw); },
            Qt::QueuedConnection);
        const std::lock_guard lock(m_mutex);
        m_legacyInFlight.emplace(raw, std::move(reply));
    } catch (const std::exception& error) {
        Logger::Error("Failed to post problem report '{}'. {}", problemType, error_handling::shortErrorMessage(error));
    }
}

void ProblemReportPoster::onLegacyReplyFinished(const QNetworkReply* reply)
{
    fundamentals::UniqueQtPtr<QNetworkReply> finished;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_legacyInFlight.find(reply);
        if (found == m_legacyInFlight.end()) {
            return;
        }
        finished = std::move(found->second);
        m_legacyInFlight.erase(found);
    }
    const auto status = http::tryParseHttpStatusCodeAttribute(*finished);
    // Qt reports an answer with an error status as a network error too; only a request that got no
    // answer at all failed to be sent.
    if (finished->error() != QNetworkReply::NoError && !status.hasValue()) {
        Logger::Error("The problem report failed to be sent, Qt error {} ({}). Response code: {:`N/A`}.",
                      static_cast<int>(finished->error()), finished->errorString().toStdString(), status);
        return;
    }
    if (status.hasValue() && static_cast<int>(*status) == 200) {
        Logger::Info("The problem report was successfully sent.");
        return;
    }
    Logger::Error("The problem report failed to be submitted with code '{}' and message: {}", status,
                  finished->readAll().toStdString());
}

fundamentals::UniqueQtPtr<QNetworkReply> ProblemReportPoster::post(const QNetworkRequest& request,
                                                                   const QByteArray& body)
{
    const std::lock_guard lock(m_managerMutex);
    if (!m_manager) {
        return nullptr;
    }
    return m_manager->post(request, body);
}

NetworkAccessManager* ProblemReportPoster::overrideManager(std::unique_ptr<NetworkAccessManager> manager)
{
    const std::lock_guard lock(m_managerMutex);
    m_manager = std::move(manager);
    return m_manager.get();
}

void ProblemReportPoster::onSendRequest(const problem_reports::ReportId& id, const Poco::JSON::Object& data,
                                        const std::map<std::string, std::string>& headers)
{
    try {
        std::ostringstream text;
        Poco::JSON::Stringifier::condense(data, text);
        const QByteArray body = QByteArray::fromStdString(text.str());
        const std::string url =
            fmt::format("{}/clients/{}/events", problem_reports::ProblemReportSender::instance().host(),
                        problem_reports::internals::ClientEnvironment::id());
        QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        for (const auto& [name, value] : headers) {
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

        fundamentals::UniqueQtPtr<QNetworkReply> reply = post(request, body);
        if (!reply) {
            Logger::Info("Dropping the problem report {}: the requests were abandoned.", id);
            return;
        }
        // Names only: the values carry the bearer token and the instance id.
        std::vector<std::string> names;
        for (const auto& name : request.rawHeaderList()) {
            names.push_back(name.toStdString());
        }
        Logger::Debug("Problem report sent with headers: {}.", fmt::join(names, ", "));
        Logger::Debug("Problem report sent with body: '{}'.", text.str());

        const QNetworkReply* raw = reply.get();
        connect(
            reply.get(), &QNetworkReply::finished, this, [this, id, raw] { onReplyFinished(id, raw); },
            Qt::QueuedConnection);
        connect(reply.get(), &QNetworkReply::errorOccurred, reply.get(), [](QNetworkReply::NetworkError code) {
            Logger::Trace("An error occurred with a problem report, {}.", static_cast<int>(code));
        });
        connect(reply.get(), &QNetworkReply::sslErrors, reply.get(), [](const QList<QSslError>& errors) {
            std::vector<std::string> texts;
            for (const auto& error : errors) {
                texts.push_back(
                    fmt::format("{} ({})", static_cast<int>(error.error()), error.errorString().toStdString()));
            }
            Logger::Error("A problem report reply had an SSL error, Qt SSL error codes '{}'.",
                          fmt::join(texts, "', '"));
        });

        const std::lock_guard lock(m_mutex);
        if (m_inFlight.contains(id)) {
            // One request per kind: the later one is abandoned at once.
            reply->disconnect(this);
            reply->abort();
            return;
        }
        m_inFlight.emplace(id, std::move(reply));
    } catch (const std::exception& error) {
        Logger::Error("Failed to post problem report '{}'. {}", id, error_handling::shortErrorMessage(error));
    }
}

void ProblemReportPoster::onReplyFinished(const problem_reports::ReportId& id, const QNetworkReply* reply)
{
    fundamentals::UniqueQtPtr<QNetworkReply> finished;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_inFlight.find(id);
        if (found == m_inFlight.end() || found->second.get() != reply) {
            return;
        }
        finished = std::move(found->second);
        m_inFlight.erase(found);
    }
    const auto status = http::tryParseHttpStatusCodeAttribute(*finished);
    const auto error = finished->error();
    if (error == QNetworkReply::NoError && status.hasValue() && static_cast<int>(*status) == 204) {
        Logger::Debug("Received problem report response '{}' with the body '{}'.", static_cast<int>(*status),
                      finished->readAll().toStdString());
        Logger::Info("Successfully sent problem report '{}'.", id);
        return;
    }
    const fundamentals::Optional<int> code =
        status.hasValue() ? fundamentals::Optional<int>(static_cast<int>(*status)) : fundamentals::nullOpt;
    Logger::Error("Failed to send problem report '{}'. The server replied with {} ({}) and the HTTP status code {}.",
                  id, static_cast<int>(error), finished->errorString().toStdString(), code);
}

}  // namespace tolvan::problem_reports_transport
