#include "browser/internals/qtwebengine/QtClientHeaderHops.h"

#include "browser/internals/MaskedUrl.h"
#include "browser/internals/RequestClassification.h"
#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"
#include "http/LogChannels.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>

#include <algorithm>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Navigations asked about whose requests are still to come; more means the page asked about many
// it never made, and every document request then counts as a hop.
constexpr std::size_t askedAtMost = 64;
// Documents that started navigations with the client's headers; past that every hop counts as
// carrying the token.
constexpr std::size_t startersAtMost = 64;
// Refused main-frame hops loaded anew in a row: a redirect loop of the page's own ends there.
constexpr int loadsAnewAtMost = 20;
// The fragment that begins a chain the engine sends for a document that may have the client's
// headers. It is no secret: any fragment keeps a request from the client's headers.
constexpr const char* chainMark = "tolvan-chain";

bool hopNameIs(const std::string& name, const char* wanted)
{
    return QString::fromStdString(name).compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

bool hopIsDocument(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame;
}

bool hopIsMainFrame(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame;
}

void hopWrite(QWebEngineUrlRequestInfo& info, const engine::HeaderMap& headers, bool clientsOwn)
{
    for (const auto& [name, value] : headers) {
        if (clientsOwn || hopNameIs(name, "User-Agent") || hopNameIs(name, "Referer")) {
            info.setHttpHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
    }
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

bool QtClientHeaderHops::sameOrigin(const QUrl& left, const QUrl& right)
{
    if (left.scheme() != right.scheme()) {
        return false;
    }
    return left.isLocalFile() ||
           (left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && left.port(-1) == right.port(-1));
}

bool QtClientHeaderHops::marksChain(const QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    if (url.hasFragment() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return false;
    }
    // Only a hop of a kind the client hands over may be given the client's headers (a hop keeps its
    // request's kind), and only for a document that may have them. The kinds a style sheet or an
    // answer names are never handed over, but their chains are marked too: the engine would take a
    // hop of theirs that another origin sends to the client's scheme, and that names no fragment, for
    // a new request of the page at its original address, its chain forgotten (QtClientHeaderHops::ask).
    if (!QtOwnServiceRequests::handOverKind(info.resourceType()) &&
        !QtOwnServiceRequests::namedKind(info.resourceType())) {
        return false;
    }
    return info.initiator().isValid() && isTrustedDocument(info.initiator().toString().toStdString());
}

bool QtClientHeaderHops::headersSent(const QWebEngineUrlRequestInfo& info, QWebEngineProfile* profile)
{
    const QtOwnServiceRequests* own = QtOwnServiceRequests::of(profile);
    if (own != nullptr && own->renews(info)) {
        return true;
    }
    return hopIsDocument(info.resourceType()) || (QtOwnServiceRequests::handsOver(info) && own != nullptr);
}

QtClientHeaderHops::Carried QtClientHeaderHops::carriedBy(const engine::HeaderMap& headers)
{
    Carried carried = Carried::None;
    for (const auto& [name, value] : headers) {
        if (hopNameIs(name, "Authorization")) {
            return Carried::Token;
        }
        if (!hopNameIs(name, "User-Agent") && !hopNameIs(name, "Referer")) {
            carried = Carried::Headers;
        }
    }
    return carried;
}

QtClientHeaderHops::Carried QtClientHeaderHops::allowedAt(const QUrl& url)
{
    try {
        const Poco::URI uri(url.adjusted(QUrl::RemoveFragment).toString().toStdString());
        if (!shouldAttachAccessToken(uri)) {
            return Carried::None;
        }
        return uri.getScheme() == "https" ? Carried::Token : Carried::Headers;
    } catch (const Poco::Exception&) {
        return Carried::None;
    }
}

void QtClientHeaderHops::logRefused(const QUrl& url, Carried carried, bool certain)
{
    const char* what = carried == Carried::Token ? "access token and headers" : "headers";
    const std::string masked = maskedUrl(url.toString().toStdString());
    if (certain) {
        service_library::Logger::ChannelInfo(http::securityChannel,
                                             "Redirect to URL '{}' refused: it would carry the client's {} of the "
                                             "request it came from to a host that may not have them.",
                                             masked, what);
    } else {
        service_library::Logger::ChannelInfo(http::securityChannel,
                                             "Redirect to URL '{}' refused: it may carry the client's {} of the "
                                             "request it came from (the engine does not tell which one) to a host "
                                             "that may not have them.",
                                             masked, what);
    }
}

bool QtClientHeaderHops::refusesRedirect(const QUrl& target, bool mainFrame, QWebEnginePage* page)
{
    // A main frame's redirect is of a main-frame navigation, a sub-frame's of a sub-frame's.
    const QString kind = mainFrame ? QStringLiteral("main\n") : QStringLiteral("sub\n");
    const Carried carried = underWayCarried(kind);
    if (static_cast<int>(carried) <= static_cast<int>(allowedAt(target))) {
        return false;
    }
    logRefused(target, carried, false);
    if (mainFrame && m_loadsAnew < loadsAnewAtMost) {
        ++m_loadsAnew;
        hopLoadAnew(page, target);
    }
    return true;
}

void QtClientHeaderHops::navigationAsked(const QUrl& url, bool redirect)
{
    m_asked.emplace_back(url.toString(), redirect);
    if (m_asked.size() > askedAtMost) {
        // A redirect of those forgotten could no longer be told from a new navigation.
        m_asked.clear();
        m_askedOverflowed = true;
    }
}

QtClientHeaderHops::Asked QtClientHeaderHops::ask(QWebEngineUrlRequestInfo& info, QWebEngineProfile* profile)
{
    Asked asked;
    asked.url = info.requestUrl();
    // A request at a mirrored address is the client's to send only when the check handed it over
    // (each hand-over admits one). A GET or HEAD without a fragment that it did not (one a page or
    // its markup made up) goes to its original address,
    // without the client's headers, so that the engine decides the page's security policy there (the
    // client's scheme is one no policy applies to) and the check decides that request as any other.
    // Any other is refused: the engine takes the request at the original address for a new one of
    // the page, so a hop that another origin's redirect sent to the client's scheme would go on
    // there as the page's own request to its own origin, its chain forgotten (its site, its `Origin`
    // and the cookies of the page's own site). Such a hop names a fragment (every chain that may end
    // at an own service begins with one, which the engine carries on) or is a POST or beacon of a
    // chain; no reference keeps a fragment of its base or has another method. Documents are never
    // handed over.
    if (QtOwnServiceRequests::isOwnAddress(asked.url)) {
        QtOwnServiceRequests* own = QtOwnServiceRequests::of(profile);
        if (own != nullptr && own->admit(info)) {
            asked.settled = true;
            return asked;
        }
        if (own != nullptr && own->renews(info)) {
            // An event stream's reconnection: decided as a request at its original address, and
            // handed over again under its mark (apply).
            asked.url = QtOwnServiceRequests::originalOf(asked.url).adjusted(QUrl::RemoveFragment);
            return asked;
        }
        const QUrl original = QtOwnServiceRequests::originalOf(asked.url);
        const bool reference = !asked.url.hasFragment() &&
                               (info.requestMethod() == "GET" || info.requestMethod() == "HEAD") &&
                               !hopIsDocument(info.resourceType());
        if (own != nullptr && original.isValid() && reference) {
            info.redirect(original);
        } else {
            service_library::Logger::ChannelInfo(http::securityChannel,
                                                 "Request to URL '{}' refused: the client did not hand it over, and "
                                                 "it may be a redirect another origin chose.",
                                                 maskedUrl(asked.url.toString().toStdString()));
            info.block(true);
        }
        asked.settled = true;
        return asked;
    }
    asked.clientStarted = startedByClient(info);
    asked.hop = takeHop(info);
    return asked;
}

QtClientHeaderHops::Hop QtClientHeaderHops::takeHop(const QWebEngineUrlRequestInfo& info)
{
    if (!hopIsDocument(info.resourceType())) {
        return Hop::None;
    }
    const QString address = info.requestUrl().toString();
    const auto asked = [&](bool redirect) {
        return std::find_if(m_asked.begin(), m_asked.end(), [&](const std::pair<QString, bool>& navigation) {
            return navigation.first == address && navigation.second == redirect;
        });
    };
    const auto redirect = asked(true);
    const auto fresh = asked(false);
    if (redirect == m_asked.end() && fresh == m_asked.end()) {
        return Hop::Possible;
    }
    // With a redirect to the same address among them, the request may be the hop.
    const bool both = redirect != m_asked.end() && fresh != m_asked.end();
    const bool askedAsRedirect = redirect != m_asked.end();
    m_asked.erase(fresh != m_asked.end() ? fresh : redirect);
    if (both || m_askedOverflowed) {
        return Hop::Possible;
    }
    if (!askedAsRedirect) {
        return Hop::None;
    }
    return info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect ? Hop::Possible : Hop::Redirect;
}

void QtClientHeaderHops::clientReloads(const QUrl& url)
{
    constexpr std::size_t reloadsAtMost = 8;
    m_clientReloads.push_back(url.adjusted(QUrl::RemoveFragment).toString());
    if (m_clientReloads.size() > reloadsAtMost) {
        m_clientReloads.pop_front();
    }
}

bool QtClientHeaderHops::startedByClient(const QWebEngineUrlRequestInfo& info)
{
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        (info.initiator().isValid() && !info.initiator().isEmpty())) {
        return false;
    }
    if (info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped) {
        return true;
    }
    if (info.navigationType() != QWebEngineUrlRequestInfo::NavigationTypeReload) {
        return false;
    }
    const auto found = std::find(m_clientReloads.begin(), m_clientReloads.end(),
                                 info.requestUrl().adjusted(QUrl::RemoveFragment).toString());
    if (found == m_clientReloads.end()) {
        return false;
    }
    m_clientReloads.erase(found);
    return true;
}

QtClientHeaderHops::Carried QtClientHeaderHops::underWayCarried(const QString& starterOrKind) const
{
    if (m_startersOverflowed) {
        return Carried::Token;
    }
    // A kind alone ends with the line break; a starter names a document after it.
    const bool kindOnly = starterOrKind.endsWith(QLatin1Char('\n'));
    Carried carried = Carried::None;
    for (const UnderWay& navigation : m_underWay) {
        if (kindOnly ? navigation.starter.startsWith(starterOrKind) : navigation.starter == starterOrKind) {
            carried = std::max(carried, navigation.carried);
        }
    }
    return carried;
}

void QtClientHeaderHops::underWayStarted(const QString& starter, const QUrl& url, Carried carried)
{
    m_underWay.push_back(UnderWay{starter, url.adjusted(QUrl::RemoveFragment).toString(), carried});
    if (m_underWay.size() > startersAtMost) {
        // Past that, which navigation ended can no longer be told: every hop counts as carrying the
        // token.
        m_underWay.clear();
        m_startersOverflowed = true;
    }
}

void QtClientHeaderHops::mainDocumentLoaded()
{
    m_loadsAnew = 0;
    const QString kind = QStringLiteral("main\n");
    std::erase_if(m_underWay, [&kind](const UnderWay& navigation) { return navigation.starter.startsWith(kind); });
}

void QtClientHeaderHops::subFrameDocumentStarted(const QUrl& url)
{
    const QString kind = QStringLiteral("sub\n");
    const QString address = url.adjusted(QUrl::RemoveFragment).toString();
    // One document ends one navigation: another one to the same address may still be redirected.
    const auto ended = std::find_if(m_underWay.begin(), m_underWay.end(), [&](const UnderWay& navigation) {
        return navigation.starter.startsWith(kind) && navigation.url == address;
    });
    if (ended != m_underWay.end()) {
        m_underWay.erase(ended);
    }
}

QtClientHeaderHops::Step QtClientHeaderHops::apply(QWebEngineUrlRequestInfo& info, const QUrl& url,
                                                   const engine::HeaderMap& headers, QWebEnginePage* page, Hop asked)
{
    const bool hop = asked != Hop::None;
    const Carried given = carriedBy(headers);
    if (!hopIsDocument(info.resourceType())) {
        QtOwnServiceRequests* own = page == nullptr ? nullptr : QtOwnServiceRequests::of(page->profile());
        if (own != nullptr && own->renews(info)) {
            // At its mirrored address already: it goes on there, with what the check gave it now.
            own->renew(info, url, headers);
            return Step::HandedOver;
        }
        if (given != Carried::None && own != nullptr && QtOwnServiceRequests::handsOver(info)) {
            info.redirect(own->handOver(info, url, headers));
            return Step::HandedOver;
        }
        if (marksChain(info)) {
            // Asked again at the marked address, and decided there as a request that may be a hop.
            QUrl marked = info.requestUrl();
            marked.setFragment(QString::fromLatin1(chainMark));
            info.redirect(marked);
            return Step::Marked;
        }
        // Without the client's headers the check gave none; else it was told that they cannot go:
        // none of the client's own are written.
        hopWrite(info, headers, given == Carried::None);
        return Step::Sent;
    }
    const QString starter = (hopIsMainFrame(info.resourceType()) ? QStringLiteral("main\n") : QStringLiteral("sub\n")) +
                            (info.initiator().isValid() ? info.initiator().toString() : QString());
    if (hop) {
        const Carried carried = underWayCarried(starter);
        if (static_cast<int>(carried) > static_cast<int>(allowedAt(url))) {
            logRefused(url, carried, false);
            info.block(true);
            if (hopIsMainFrame(info.resourceType()) && m_loadsAnew < loadsAnewAtMost) {
                ++m_loadsAnew;
                hopLoadAnew(page, url);
            }
            return Step::Refused;
        }
    }
    // A hop goes with what its navigation carried, and may be sent on again. A certain hop with
    // only one navigation of its starter under way is that one's, which is now at the hop's address;
    // a possible one may be a navigation of its own, and every navigation under way stays.
    const Carried carried = hop ? std::max(underWayCarried(starter), given) : given;
    if (asked == Hop::Redirect &&
        std::count_if(m_underWay.begin(), m_underWay.end(),
                      [&starter](const UnderWay& navigation) { return navigation.starter == starter; }) == 1) {
        std::erase_if(m_underWay, [&starter](const UnderWay& navigation) { return navigation.starter == starter; });
    }
    if (carried != Carried::None) {
        underWayStarted(starter, url, carried);
    }
    hopWrite(info, headers, true);
    return Step::Sent;
}

}  // namespace tolvan::browser::internals::qtwebengine
