/*
 * Posts requests through a QNetworkAccessManager that is a child of this object, and hands each
 * reply over to the caller.
 */
#include "problem_reports_transport/internals/QtNetworkAccessManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tolvan::problem_reports_transport {

NetworkAccessManager::NetworkAccessManager(QObject* parent) : QObject(parent) {}

NetworkAccessManager::~NetworkAccessManager() = default;

namespace internals {

QtNetworkAccessManager::QtNetworkAccessManager(QObject* parent)
    : NetworkAccessManager(parent), m_manager(new QNetworkAccessManager(this))
{
}

QtNetworkAccessManager::~QtNetworkAccessManager() = default;

fundamentals::UniqueQtPtr<QNetworkReply> QtNetworkAccessManager::post(const QNetworkRequest& request,
                                                                      const QByteArray& body)
{
    fundamentals::UniqueQtPtr<QNetworkReply> reply(m_manager->post(request, body));
    // Qt makes the reply a child of its manager; without this, the manager's destructor would
    // delete a reply that the caller's pointer still owns.
    reply->setParent(nullptr);
    return reply;
}

}  // namespace internals
}  // namespace tolvan::problem_reports_transport
