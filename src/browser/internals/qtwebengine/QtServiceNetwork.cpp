#include "browser/internals/qtwebengine/QtServiceNetwork.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QVariant>
#include <QtAlgorithms>

#include <vector>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// The reply's property that says its answer began.
constexpr const char* serviceNetworkAnswerBegan = "tolvanAnswerBegan";

}  // namespace

QtServiceNetwork::QtServiceNetwork(QNetworkCookieJar* jar, QObject* parent)
    : QObject(parent), m_jar(jar), m_current(nullptr)
{
    m_jar->setParent(this);
    m_current = newManager();
}

QtServiceNetwork::~QtServiceNetwork()
{
    // The managers (and their replies) before the jar they share.
    const QList<QNetworkAccessManager*> managers = findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(managers);
}

QNetworkAccessManager* QtServiceNetwork::newManager()
{
    auto* manager = new QNetworkAccessManager(this);
    // The manager takes the jar for its own; every manager shares it, so it stays this one's.
    manager->setCookieJar(m_jar);
    m_jar->setParent(this);
    // As the engine, which runs without a proxy: one route for every request of a page.
    manager->setProxy(QNetworkProxy::NoProxy);
    return manager;
}

QNetworkAccessManager& QtServiceNetwork::current()
{
    sweep();
    return *m_current;
}

void QtServiceNetwork::answerBegan(QNetworkReply& reply)
{
    reply.setProperty(serviceNetworkAnswerBegan, true);
}

void QtServiceNetwork::retire(QNetworkReply& informational)
{
    QNetworkAccessManager* heard = informational.manager();
    if (heard == nullptr) {
        return;
    }
    if (heard == m_current) {
        m_retired.emplace_back(m_current);
        m_current = newManager();
    }
    // Cancelling a reply finishes it at once, and its exchange may send a request again: on the
    // new manager.
    const QList<QNetworkReply*> replies = heard->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies) {
        if (reply != &informational && reply->isRunning() && !reply->property(serviceNetworkAnswerBegan).toBool()) {
            reply->abort();
        }
    }
    sweep();
}

void QtServiceNetwork::sweep()
{
    std::erase_if(m_retired, [](const QPointer<QNetworkAccessManager>& manager) {
        if (manager.isNull()) {
            return true;
        }
        if (!manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly).isEmpty()) {
            return false;
        }
        manager->deleteLater();
        return true;
    });
}

}  // namespace tolvan::browser::internals::qtwebengine
