#pragma once

#include "fundamentals/QtPointers.h"

#include <QObject>

class QByteArray;
class QNetworkReply;
class QNetworkRequest;

namespace tolvan::problem_reports_transport {

// What carries the requests of the problem-report poster; another implementation can take its
// place (ProblemReportPoster::overrideManager). Used on the poster's thread only.
class NetworkAccessManager : public QObject {
    Q_OBJECT
public:
    explicit NetworkAccessManager(QObject* parent = nullptr);
    ~NetworkAccessManager() override;

    // The reply belongs to the caller, out of Qt's parent ownership.
    virtual fundamentals::UniqueQtPtr<QNetworkReply> post(const QNetworkRequest& request, const QByteArray& body) = 0;
};

}  // namespace tolvan::problem_reports_transport
