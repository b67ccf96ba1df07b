#pragma once

#include "problem_reports_transport/NetworkAccessManager.h"

class QNetworkAccessManager;

namespace tolvan::problem_reports_transport::internals {

// Posts through a Qt network access manager of its own. Its thread's only.
class QtNetworkAccessManager : public NetworkAccessManager {
    Q_OBJECT
public:
    explicit QtNetworkAccessManager(QObject* parent = nullptr);
    ~QtNetworkAccessManager() override;

    fundamentals::UniqueQtPtr<QNetworkReply> post(const QNetworkRequest& request, const QByteArray& body) override;

private:
    QNetworkAccessManager* m_manager;
};

}  // namespace tolvan::problem_reports_transport::internals
