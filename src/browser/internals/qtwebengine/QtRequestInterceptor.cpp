#include "browser/internals/qtwebengine/QtRequestInterceptor.h"

#include "browser/internals/FrameRegistry.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

namespace tolvan::browser::internals::qtwebengine {

namespace {

engine::ResourceType interceptedResourceType(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
        return engine::ResourceType::MainFrame;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return engine::ResourceType::SubFrame;
    default:
        return engine::ResourceType::Other;
    }
}

// The value of the language pair of a "Cookie" header text.
QString interceptedLanguageValue(const std::string& cookies)
{
    const std::string name = "qov_language=";
    const std::size_t at = cookies.find(name);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t end = cookies.find(';', at);
    return QString::fromStdString(
        cookies.substr(at + name.size(), end == std::string::npos ? std::string::npos : end - at - name.size()));
}

}  // namespace

QtRequestInterceptor::QtRequestInterceptor(std::weak_ptr<QtBrowser> browser, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_browser(std::move(browser))
{
}

void QtRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const std::shared_ptr<QtBrowser> browser = m_browser.lock();
    if (!browser || browser->page() == nullptr || browser->client() == nullptr) {
        return;
    }
    QWebEnginePage& page = *browser->page();
    QtClientHeaderHops& hops = browser->clientHeaderHops();
    const QtClientHeaderHops::Asked asked = hops.ask(info, page.profile());
    if (asked.settled) {
        return;
    }
    const QUrl& url = asked.url;
    const QtClientHeaderHops::Hop hop = asked.hop;
    engine::ResourceRequest request;
    request.url = url.toString().toStdString();
    request.method = info.requestMethod().toStdString();
    request.type = interceptedResourceType(info.resourceType());
    request.initiator = info.initiator().isValid() ? info.initiator().toString().toStdString() : std::string();
    request.firstParty = info.firstPartyUrl().isValid() ? info.firstPartyUrl().toString().toStdString() : std::string();
    request.clientStarted = asked.clientStarted;
    request.redirectHop = hop == QtClientHeaderHops::Hop::Redirect;
    request.possibleRedirectHop = hop == QtClientHeaderHops::Hop::Possible;
    request.headers.emplace("User-Agent", page.profile()->httpUserAgent().toStdString());
    request.clientHeadersSent = QtClientHeaderHops::headersSent(info, page.profile());

    engine::FrameInfo frame = browser->mainFrame();
    if (request.type == engine::ResourceType::MainFrame) {
        // A page asking to replace itself names its own origin; another origin is one of its frames.
        const QUrl initiator = info.initiator();
        frame.isMain =
            !initiator.isValid() || initiator.isEmpty() || QtClientHeaderHops::sameOrigin(initiator, page.url());
        if (!frame.isMain) {
            frame.identifier = 0;
            frame.nameKnown = false;
        }
    } else if (request.type == engine::ResourceType::SubFrame) {
        std::optional<std::string> name = browser->frames()->nameOfFrameLoading(request.url);
        if (!name) {
            name = browser->nameOfRedirectedFrame(request.url);
        }
        frame = engine::FrameInfo{0, name.value_or(std::string()), request.url, false, name.has_value()};
    }
    const std::string referrer = request.referrer;
    engine::ResourceLoadResult result = engine::ResourceLoadResult::Continue;
    browser->toClient([&](engine::Client& client, const engine::BrowserPtr& self) {
        result = client.OnBeforeResourceLoad(self, frame, request);
    });
    if (result == engine::ResourceLoadResult::Cancel) {
        info.block(true);
        return;
    }
    if (request.referrer != referrer) {
        request.headers.emplace("Referer", request.referrer);
    }
    if (hops.apply(info, url, request.headers, &page, hop) != QtClientHeaderHops::Step::Sent) {
        return;
    }
    const auto cookies = request.headers.find("Cookie");
    const QString language = cookies == request.headers.end() ? QString() : interceptedLanguageValue(cookies->second);
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString key = origin.host() + QLatin1Char('\n') + language;
    if (!language.isEmpty() && !m_cookiesSet.contains(key)) {
        // Later requests get the language from the store, beside the host's other cookies.
        m_cookiesSet.insert(key);
        QNetworkCookie cookie("qov_language", language.toUtf8());
        cookie.setDomain(origin.host());
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(QDateTime(QDate(2100, 12, 31), QTime(0, 0), Qt::UTC));
        page.profile()->cookieStore()->setCookie(cookie, origin);
    }
}

}  // namespace tolvan::browser::internals::qtwebengine
