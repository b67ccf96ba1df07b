#include "browser/internals/qtwebengine/QtClientHeaderHops.h"

#include "browser/internals/MaskedUrl.h"
#include "browser/internals/RequestClassification.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "http/LogChannels.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>

namespace tolvan::browser::internals::qtwebengine {

namespace {

constexpr std::size_t hopsRemembered = 64;

// How much of the client's headers a request carries; more is more.
enum class HopHeaders {
    None = 0,
    Headers = 1,
    Token = 2,
};

const QString& hopTokenMark()
{
    static const QString mark = QStringLiteral("tolvan-client-token");
    return mark;
}

const QString& hopHeadersMark()
{
    static const QString mark = QStringLiteral("tolvan-client-headers");
    return mark;
}

bool hopNameIs(const std::string& name, const char* wanted)
{
    return QString::fromStdString(name).compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// The user agent and the referrer go with every request: they are no headers of the client's own.
HopHeaders hopHeadersOf(const engine::HeaderMap& headers)
{
    HopHeaders carried = HopHeaders::None;
    for (const auto& [name, value] : headers) {
        if (hopNameIs(name, "Authorization")) {
            return HopHeaders::Token;
        }
        if (!hopNameIs(name, "User-Agent") && !hopNameIs(name, "Referer")) {
            carried = HopHeaders::Headers;
        }
    }
    return carried;
}

HopHeaders hopHeadersOfMark(const QUrl& url)
{
    if (!url.hasFragment()) {
        return HopHeaders::None;
    }
    const QString fragment = url.fragment();
    if (fragment == hopTokenMark()) {
        return HopHeaders::Token;
    }
    return fragment == hopHeadersMark() ? HopHeaders::Headers : HopHeaders::None;
}

void hopWrite(QWebEngineUrlRequestInfo& info, const engine::HeaderMap& headers)
{
    for (const auto& [name, value] : headers) {
        info.setHttpHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
}

bool hopIsDocument(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame;
}

}  // namespace

bool QtClientHeaderHops::sameOrigin(const QUrl& left, const QUrl& right)
{
    if (left.scheme() != right.scheme()) {
        return false;
    }
    return left.isLocalFile() ||
           (left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && left.port(-1) == right.port(-1));
}

bool QtClientHeaderHops::headersSent(const QWebEngineUrlRequestInfo& info)
{
    const QUrl initiator = info.initiator();
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeXhr && initiator.isValid() &&
        !initiator.isEmpty() && !sameOrigin(initiator, info.requestUrl())) {
        return false;
    }
    return hopIsDocument(info.resourceType()) || !info.requestUrl().hasFragment() ||
           hopHeadersOfMark(info.requestUrl()) != HopHeaders::None;
}

QUrl QtClientHeaderHops::withoutMark(const QUrl& url)
{
    return hopHeadersOfMark(url) == HopHeaders::None ? url : url.adjusted(QUrl::RemoveFragment);
}

QtClientHeaderHops::Request QtClientHeaderHops::describe(const QWebEngineUrlRequestInfo& info, const QtBrowser* browser)
{
    Request request;
    request.document = hopIsDocument(info.resourceType());
    request.mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                        info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame;
    if (request.document && browser != nullptr) {
        request.redirectedFrom = browser->redirectSourceOf(info.requestUrl().toString().toStdString());
    }
    return request;
}

namespace {

// What the client's check gives a document at that address at most: the token over "https" and the
// other headers over "http", of its own services only.
HopHeaders hopHeadersAllowedAt(const QUrl& url)
{
    try {
        const Poco::URI uri(url.toString().toStdString());
        if (!shouldAttachAccessToken(uri)) {
            return HopHeaders::None;
        }
        return uri.getScheme() == "https" ? HopHeaders::Token : HopHeaders::Headers;
    } catch (const Poco::Exception&) {
        return HopHeaders::None;
    }
}

void hopRefused(const QUrl& url, HopHeaders carried)
{
    service_library::Logger::ChannelInfo(http::securityChannel,
                                         "Redirect to URL '{}' refused: it would carry the client's {} of the "
                                         "request it came from to a host that may not have them.",
                                         maskedUrl(url.toString().toStdString()),
                                         carried == HopHeaders::Token ? "access token and headers" : "headers");
}

void hopLoadAnew(QWebEnginePage* page, const QUrl& url)
{
    if (page == nullptr) {
        return;
    }
    // The address itself may load, as a navigation of its own without the client's headers.
    QPointer<QWebEnginePage> target(page);
    QTimer::singleShot(0, page, [target, url] {
        if (target) {
            target->load(url);
        }
    });
}

}  // namespace

bool QtClientHeaderHops::refusesRedirect(const std::string& source, const QUrl& target, QWebEnginePage* page)
{
    HopHeaders carried = HopHeaders::None;
    for (const auto& [address, token] : m_documents) {
        if (address == source) {
            carried = token ? HopHeaders::Token : HopHeaders::Headers;
        }
    }
    if (static_cast<int>(carried) <= static_cast<int>(hopHeadersAllowedAt(target))) {
        return false;
    }
    hopRefused(target, carried);
    hopLoadAnew(page, target);
    return true;
}

bool QtClientHeaderHops::writeResent(QWebEngineUrlRequestInfo& info)
{
    const QString url = info.requestUrl().toString();
    for (auto resent = m_resent.begin(); resent != m_resent.end(); ++resent) {
        if (resent->first == url) {
            hopWrite(info, resent->second);
            m_resent.erase(resent);
            return true;
        }
    }
    return false;
}

QtClientHeaderHops::Step QtClientHeaderHops::apply(QWebEngineUrlRequestInfo& info, const Request& request,
                                                   const engine::HeaderMap& headers, QWebEnginePage* page)
{
    const QUrl url = info.requestUrl();
    HopHeaders carried = HopHeaders::None;
    if (!request.document) {
        carried = hopHeadersOfMark(url);
    } else if (request.redirectedFrom) {
        for (const auto& [address, token] : m_documents) {
            if (address == *request.redirectedFrom) {
                carried = token ? HopHeaders::Token : HopHeaders::Headers;
            }
        }
    }
    const HopHeaders given = hopHeadersOf(headers);
    if (static_cast<int>(carried) > static_cast<int>(given)) {
        // A sub-resource's hop; for a document only when the page's own decision missed it.
        hopRefused(url, carried);
        info.block(true);
        if (request.mainFrame) {
            hopLoadAnew(page, url);
        }
        return Step::Refused;
    }
    if (!request.document && given != HopHeaders::None && carried == HopHeaders::None) {
        QUrl marked = url;
        marked.setFragment(given == HopHeaders::Token ? hopTokenMark() : hopHeadersMark());
        m_resent.emplace_back(marked.toString(), headers);
        if (m_resent.size() > hopsRemembered) {
            m_resent.pop_front();
        }
        info.redirect(marked);
        return Step::Marked;
    }
    if (request.document) {
        // The latest decision for the address holds.
        const std::string address = url.toString().toStdString();
        std::erase_if(m_documents, [&](const auto& document) { return document.first == address; });
        // The engine sends a hop with the headers of its first request.
        const HopHeaders sent = static_cast<int>(carried) > static_cast<int>(given) ? carried : given;
        if (sent != HopHeaders::None) {
            m_documents.emplace_back(address, sent == HopHeaders::Token);
        }
        if (m_documents.size() > hopsRemembered) {
            m_documents.pop_front();
        }
    }
    hopWrite(info, headers);
    return Step::Sent;
}

}  // namespace tolvan::browser::internals::qtwebengine
