#pragma once

#include "fundamentals/QtPointers.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportTransport.h"
#include "problem_reports_transport/NetworkAccessManager.h"

#include <Poco/JSON/Object.h>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QByteArray;
class QNetworkReply;
class QNetworkRequest;

namespace tolvan::problem_reports_transport {

// The transport of the problem-report sender: posts each typed report as a JSON event to
// "{host}/clients/{client id}/events" of the client events service and logs its outcome (success
// only for 204), and each older form-based report as a form to "{legacy host}/problem.php" of the
// problem-reports host, with a log snippet of the recent log lines and the report's log tails
// (success only for 200; the message and the snippet are built on the raiser's thread). Reports are handed over from
// any thread through a queued signal, so the raiser never waits on the network; requests, replies and the manager
// belong to the thread that built the poster (the main thread), whose event loop must run. At most one request per
// report kind is in flight; nothing is retried. Abandoning the requests (or destroying the poster, on its thread)
// ends those in flight at once, with the manager and its network thread.
class ProblemReportPoster : public QObject, public problem_reports::ProblemReportTransport {
    Q_OBJECT
public:
    using LegacyHostProvider = std::function<std::string()>;

    // Without a manager, a QtNetworkAccessManager. The legacy host provider gives the
    // problem-reports host with its scheme; without one the older reports are dropped.
    explicit ProblemReportPoster(std::unique_ptr<NetworkAccessManager> manager = nullptr,
                                 LegacyHostProvider legacyHost = {});
    ~ProblemReportPoster() override;

    void send(const problem_reports::ReportId& id, const Poco::JSON::Object& body,
              const std::map<std::string, std::string>& headers) override;
    void sendLegacy(const problem_reports::LegacyProblemReport& report) override;
    bool hasSentAllReports() const override;
    // Aborts and deletes the replies in flight and the manager now, so that nothing of Qt's network
    // stack is left waiting on this thread; reports handed over later are dropped. Poster's thread.
    void abandonRequests() override;

    // Replaces the manager (the old one is destroyed) and returns the new one. Poster's thread.
    NetworkAccessManager* overrideManager(std::unique_ptr<NetworkAccessManager> manager);

signals:
    void sendRequest(const tolvan::problem_reports::ReportId& id, const Poco::JSON::Object& data,
                     const std::map<std::string, std::string>& headers);
    void sendLegacyRequest(const std::string& problemType, const std::string& report, const std::string& logBuffer);

private slots:
    void onSendRequest(const tolvan::problem_reports::ReportId& id, const Poco::JSON::Object& data,
                       const std::map<std::string, std::string>& headers);
    void onSendLegacyRequest(const std::string& problemType, const std::string& report, const std::string& logBuffer);

private:
    // Empty once the requests were abandoned.
    fundamentals::UniqueQtPtr<QNetworkReply> post(const QNetworkRequest& request, const QByteArray& body);
    void onReplyFinished(const problem_reports::ReportId& id, const QNetworkReply* reply);
    void onLegacyReplyFinished(const QNetworkReply* reply);

    LegacyHostProvider m_legacyHost;
    std::mutex m_managerMutex;
    std::unique_ptr<NetworkAccessManager> m_manager;
    // Read from any thread by hasSentAllReports.
    mutable std::mutex m_mutex;
    std::map<problem_reports::ReportId, fundamentals::UniqueQtPtr<QNetworkReply>> m_inFlight;
    std::map<const QNetworkReply*, fundamentals::UniqueQtPtr<QNetworkReply>> m_legacyInFlight;
};

}  // namespace tolvan::problem_reports_transport
