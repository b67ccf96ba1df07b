#include "browser/internals/qtwebengine/QtBrowserHost.h"

#include "browser/CefClientApp.h"
#include "browser/PageResource.h"
#include "browser/internals/engine/BrowserSettings.h"
#include "browser/internals/engine/Client.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtPageDriving.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/QtWindow.h"
#include "service_library/Logger.h"

#include <QCursor>
#include <QDateTime>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Windows go with a deferred deletion: one may be released from inside its own event.
void deleteQtWindowLater(QtWindow* window)
{
    if (window != nullptr) {
        window->hide();
        window->deleteLater();
    }
}

// Hands each request of one page to the filter; runs on the main thread (Qt 6 asks page
// interceptors there). The headers it adds never follow a redirect to a host that may not have them.
class QtBrowserHostRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    QtBrowserHostRequestInterceptor(engine::PageRequestFilter filter, std::weak_ptr<QtBrowser> browser,
                                    QWebEnginePage* page)
        : QWebEngineUrlRequestInterceptor(page), m_filter(std::move(filter)), m_browser(std::move(browser)),
          m_page(page)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const std::shared_ptr<QtBrowser> browser = m_browser.lock();
        if (!browser) {
            info.block(true);
            return;
        }
        QtClientHeaderHops& hops = browser->clientHeaderHops();
        const QtClientHeaderHops::Asked asked = hops.ask(info, m_page->profile());
        if (asked.settled) {
            return;
        }
        const QUrl& url = asked.url;
        const QtClientHeaderHops::Hop hop = asked.hop;
        engine::PageRequest request;
        request.url = url.toString().toStdString();
        request.mainFrameNavigation = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        request.initiator = info.initiator().isValid() ? info.initiator().toString().toStdString() : std::string();
        request.clientStarted = asked.clientStarted;
        request.redirectHop = hop == QtClientHeaderHops::Hop::Redirect;
        request.possibleRedirectHop = hop == QtClientHeaderHops::Hop::Possible;
        request.clientHeadersSent = QtClientHeaderHops::headersSent(info, m_page->profile());
        m_filter(request);
        if (request.cancel) {
            info.block(true);
            return;
        }
        hops.apply(info, url, request.extraHeaders, m_page, hop);
    }

private:
    engine::PageRequestFilter m_filter;
    std::weak_ptr<QtBrowser> m_browser;
    QWebEnginePage* m_page;
};

}  // namespace

// The engine tells of the cookies its store takes one at a time, in the order the store took them,
// but apart from the navigations: the cookie an answer set may be told after the navigation that
// answer caused. A marker cookie the mirror writes itself is told after every cookie the store took
// before it, so its arrival is the moment the mirror has all of them.
class QtBrowserHost::CookieMirror {
public:
    explicit CookieMirror(QWebEngineCookieStore& store) : m_store(&store)
    {
        QObject::connect(&store, &QWebEngineCookieStore::cookieAdded, &m_context, [this](const QNetworkCookie& cookie) {
            if (isMarker(cookie)) {
                markerArrived(cookie);
                return;
            }
            remove(cookie);
            m_cookies.push_back(cookie);
        });
        QObject::connect(&store, &QWebEngineCookieStore::cookieRemoved, &m_context,
                         [this](const QNetworkCookie& cookie) { remove(cookie); });
    }
    std::vector<http::Cookie> cookies() const
    {
        std::vector<http::Cookie> result;
        for (const QNetworkCookie& cookie : m_cookies) {
            result.emplace_back(cookie.name().toStdString(), cookie.value().toStdString(),
                                cookie.domain().toStdString(), cookie.path().toStdString());
        }
        return result;
    }
    void afterSettling(std::function<void()> done)
    {
        if (!m_store) {
            done();
            return;
        }
        const QByteArray name = markerPrefix() + QByteArray::number(++m_markers);
        m_settling.emplace(name, std::move(done));
        m_store->setCookie(QNetworkCookie(name, "1"), markerOrigin());
        // A store that never tells of the marker (its engine gone) leaves the waiter with the cookies
        // told so far, not waiting for ever.
        QTimer::singleShot(settleBound, &m_context, [this, name] {
            if (m_settling.count(name) != 0) {
                service_library::Logger::Warning("The login profile's cookie store did not tell of its marker within "
                                                 "{} s: its cookies are taken as they are.",
                                                 std::chrono::duration_cast<std::chrono::seconds>(settleBound).count());
                settle(name);
            }
        });
    }

private:
    static constexpr std::chrono::milliseconds settleBound{10000};
    static QByteArray markerPrefix() { return QByteArrayLiteral("tolvan-cookies-settled-"); }
    // A host no page can be of, so that no request carries a marker and no page sets one.
    static QUrl markerOrigin() { return QUrl(QStringLiteral("https://cookies-settled.invalid/")); }
    static bool isMarker(const QNetworkCookie& cookie)
    {
        QString domain = cookie.domain();
        if (domain.startsWith(QLatin1Char('.'))) {
            domain.remove(0, 1);
        }
        return cookie.name().startsWith(markerPrefix()) && domain == markerOrigin().host();
    }
    void markerArrived(const QNetworkCookie& marker)
    {
        if (m_store) {
            m_store->deleteCookie(marker, markerOrigin());
        }
        settle(marker.name());
    }
    void settle(const QByteArray& name)
    {
        const auto found = m_settling.find(name);
        if (found == m_settling.end()) {
            return;
        }
        const std::function<void()> done = std::move(found->second);
        m_settling.erase(found);
        done();
    }
    void remove(const QNetworkCookie& cookie)
    {
        m_cookies.erase(std::remove_if(m_cookies.begin(), m_cookies.end(),
                                       [&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); }),
                        m_cookies.end());
    }

    QPointer<QWebEngineCookieStore> m_store;
    QObject m_context;
    std::vector<QNetworkCookie> m_cookies;
    // The waiters for each marker written, by the marker's name.
    std::map<QByteArray, std::function<void()>> m_settling;
    std::uint64_t m_markers = 0;
};

QtBrowserHost::QtBrowserHost(const engine::EngineSettings& settings)
    : m_common(
          std::make_shared<QtProfile>(engine::ProfileOptions{"common", settings.cachePath, true, settings.userAgent}))
{
    if (!QtEngine::engineProcessAvailable()) {
        service_library::Logger::Error("Failed to initialize CEF!");
    }
    // Said where pages are made, once (a start that only hands its arguments over starts no
    // debugger): a warning reaches the log and the terminal.
    if (const std::optional<std::string> address = QtEngine::remoteDebuggingAddress()) {
        service_library::Logger::Warning(
            "Remote debugging of the pages is on (\"cefDebug\" in config.json), at {}: any local user can read and "
            "drive the pages, and have the client install, uninstall and launch games or sign out. Take \"cefDebug\" "
            "out of config.json unless you are debugging the pages.",
            *address);
    }
    // The engine's start read the channel from the environment; a host made with settings of its own
    // may name it there.
    const std::string& drivingSocket =
        settings.pageDrivingSocket.empty() ? QtEngine::settings().pageDrivingSocket : settings.pageDrivingSocket;
    if (!drivingSocket.empty()) {
        m_pageDriving = std::make_unique<QtPageDriving>(drivingSocket, [this] {
            std::vector<QtPageDriving::DrivenPage> pages;
            for (const auto& [identifier, entry] : m_entries) {
                const std::shared_ptr<QtBrowser> browser = entry.browser.lock();
                if (entry.page && browser) {
                    pages.push_back({entry.page, browser->view()});
                }
            }
            return pages;
        });
    }
}

QtBrowserHost::~QtBrowserHost()
{
    m_pageDriving.reset();
    for (auto& [identifier, entry] : m_entries) {
        entry.window.reset();
    }
}

std::unique_ptr<engine::BrowserHost> QtBrowserHost::create(const engine::EngineSettings& settings)
{
    return std::make_unique<QtBrowserHost>(settings);
}

void QtBrowserHost::prune()
{
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        // The profile stays until the page is really gone.
        entry =
            entry->second.page.isNull() && entry->second.browser.expired() ? m_entries.erase(entry) : std::next(entry);
    }
}

engine::BrowserPtr QtBrowserHost::createBrowser(const engine::BrowserRequest& request)
{
    prune();
    std::shared_ptr<engine::Profile> profile = request.profile ? request.profile : m_common;
    auto* qtProfile = dynamic_cast<QtProfile*>(profile.get());
    if (qtProfile == nullptr) {
        return nullptr;
    }
    QtBrowser::Options options;
    fillCefBrowserSettings(options.settings);
    options.fileUrlPowers = request.fileUrlPowers;
    if (!request.pageBridge) {
        options.bridgePages = std::vector<std::string>();
    } else if (m_pageDelegates) {
        options.delegate = m_pageDelegates();
    }
    const std::shared_ptr<QtBrowser> browser = QtBrowser::create(*qtProfile, options, request.client);
    Entry& entry = m_entries[browser->identifier()];
    entry.browser = browser;
    entry.page = browser->page();
    entry.profile = std::move(profile);
    entry.window = std::shared_ptr<QtWindow>(new QtWindow(browser), deleteQtWindowLater);
    entry.pageBridge = request.pageBridge;
    if (request.frame.width > 0 && request.frame.height > 0) {
        entry.window->setGeometry(request.frame.x, request.frame.y, request.frame.width, request.frame.height);
    }
    adoptPopupsOf(browser);
    browser->load(request.url);
    return browser;
}

void QtBrowserHost::adoptPopupsOf(const std::shared_ptr<QtBrowser>& opener)
{
    std::weak_ptr<QtBrowser> weak = opener;
    opener->setNewWindowHandler(
        [this, weak](QWebEngineNewWindowRequest& request, const engine::PopupWindowInfo& placement) {
            if (const std::shared_ptr<QtBrowser> self = weak.lock()) {
                openPopup(self, request, placement);
            }
        });
}

void QtBrowserHost::openPopup(const std::shared_ptr<QtBrowser>& opener, QWebEngineNewWindowRequest& request,
                              const engine::PopupWindowInfo& placement)
{
    prune();
    const auto openerEntry = m_entries.find(opener->identifier());
    std::shared_ptr<engine::Profile> profile =
        openerEntry != m_entries.end() && openerEntry->second.profile ? openerEntry->second.profile : m_common;
    const bool pageBridge = openerEntry != m_entries.end() && openerEntry->second.pageBridge;
    auto* qtProfile = dynamic_cast<QtProfile*>(profile.get());
    if (qtProfile == nullptr || opener->page() == nullptr) {
        return;
    }
    const std::string url = request.requestedUrl().toString().toStdString();
    QtBrowser::Options options;
    fillCefBrowserSettings(options.settings);
    options.popup = true;
    options.popupUrl = url;
    // Other files and remote addresses from a file page only for the client's own pages; the
    // engine's defaults for the rest.
    try {
        options.fileUrlPowers = pageBridge && page_resource::isPageResource(url);
    } catch (const std::exception&) {
        options.fileUrlPowers = false;
    }
    if (!pageBridge) {
        options.bridgePages = std::vector<std::string>();
    } else if (m_pageDelegates) {
        // The pop-up's own start data; its script gives it only to documents of the client's own
        // origins.
        options.delegate = m_pageDelegates();
    }
    const std::shared_ptr<QtBrowser> popup = QtBrowser::create(*qtProfile, options, opener->client());
    Entry& entry = m_entries[popup->identifier()];
    entry.browser = popup;
    entry.page = popup->page();
    entry.profile = std::move(profile);
    entry.pageBridge = pageBridge;
    entry.window = std::shared_ptr<QtWindow>(new QtWindow(popup), deleteQtWindowLater);
    if (placement.width > 0 && placement.height > 0) {
        entry.window->setGeometry(placement.x, placement.y, placement.width, placement.height);
    } else {
        entry.window->move(placement.x, placement.y);
    }
    adoptPopupsOf(popup);
    const bool openerIsFilePage = opener->page()->url().isLocalFile();
    if (options.fileUrlPowers || !openerIsFilePage) {
        // The page keeps its hold on the window it opened: the client's pages talk to their
        // windows, and sign-in pages to theirs.
        request.openIn(popup->page());
    } else {
        // Other content a client page opens loads on its own, without a hold on the client's page
        // (and without the file page's origin, which only pages with file powers may leave).
        popup->load(url);
    }
}

std::shared_ptr<engine::NativeWindow> QtBrowserHost::nativeWindow(const engine::BrowserHandle& handle)
{
    const auto found = m_entries.find(handle.identifier());
    if (found != m_entries.end() && found->second.window) {
        return found->second.window;
    }
    auto* qtBrowser = dynamic_cast<const QtBrowser*>(&handle);
    if (qtBrowser == nullptr || qtBrowser->page() == nullptr) {
        return nullptr;
    }
    // A pop-up a page opened: its window is made now.
    const std::shared_ptr<QtBrowser> browser = const_cast<QtBrowser*>(qtBrowser)->shared_from_this();
    Entry& entry = m_entries[browser->identifier()];
    entry.browser = browser;
    entry.page = browser->page();
    entry.window = std::shared_ptr<QtWindow>(new QtWindow(browser), deleteQtWindowLater);
    return entry.window;
}

std::shared_ptr<engine::Profile> QtBrowserHost::createInMemoryProfile()
{
    for (auto mirror = m_cookieMirrors.begin(); mirror != m_cookieMirrors.end();) {
        const bool stillUsed = std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
            return entry.second.profile.get() == mirror->first;
        });
        mirror = stillUsed ? std::next(mirror) : m_cookieMirrors.erase(mirror);
    }
    auto profile =
        std::make_shared<QtProfile>(engine::ProfileOptions{std::string(), std::string(), false, m_common->userAgent()});
    m_cookieMirrors[profile.get()] = std::make_shared<CookieMirror>(*profile->qtProfile()->cookieStore());
    return profile;
}

bool QtBrowserHost::setRequestFilter(engine::BrowserHandle& handle, engine::PageRequestFilter filter)
{
    auto* browser = dynamic_cast<QtBrowser*>(&handle);
    if (browser == nullptr || browser->page() == nullptr) {
        return false;
    }
    // The page owns its interceptor: it goes with the page.
    browser->page()->setUrlRequestInterceptor(
        new QtBrowserHostRequestInterceptor(std::move(filter), browser->weak_from_this(), browser->page()));
    return true;
}

std::vector<http::Cookie> QtBrowserHost::cookiesOf(const engine::Profile& profile) const
{
    const auto found = m_cookieMirrors.find(&profile);
    return found == m_cookieMirrors.end() ? std::vector<http::Cookie>() : found->second->cookies();
}

void QtBrowserHost::afterCookiesSettle(const engine::Profile& profile, std::function<void()> done)
{
    const auto found = m_cookieMirrors.find(&profile);
    if (found == m_cookieMirrors.end()) {
        done();
        return;
    }
    found->second->afterSettling(std::move(done));
}

bool QtBrowserHost::runScript(engine::BrowserHandle& handle, const std::string& code)
{
    auto* browser = dynamic_cast<QtBrowser*>(&handle);
    if (browser == nullptr || browser->page() == nullptr) {
        return false;
    }
    browser->page()->runJavaScript(QString::fromStdString(code));
    return true;
}

namespace {

// A session cookie of the engine's store; the path "/" unless the cookie names one.
QNetworkCookie hostQtCookie(const http::Cookie& cookie)
{
    QNetworkCookie qtCookie(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    if (cookie.domain) {
        qtCookie.setDomain(QString::fromStdString(*cookie.domain));
    }
    qtCookie.setPath(QString::fromStdString(cookie.path.value_or("/")));
    return qtCookie;
}

}  // namespace

bool QtBrowserHost::setCookiesForUrl(engine::Profile& profile, const std::string& url,
                                     const std::vector<http::Cookie>& cookies)
{
    auto* qtProfile = dynamic_cast<QtProfile*>(&profile);
    if (qtProfile == nullptr) {
        return false;
    }
    QWebEngineCookieStore* store = qtProfile->qtProfile()->cookieStore();
    const QUrl origin(QString::fromStdString(url));
    for (const http::Cookie& cookie : cookies) {
        store->setCookie(hostQtCookie(cookie), origin);
    }
    // Reported to the mirror as the store answers.
    store->loadAllCookies();
    return true;
}

bool QtBrowserHost::setSharedProfileCookie(const std::string& url, const http::Cookie& cookie,
                                           std::chrono::sys_seconds expiry)
{
    QNetworkCookie qtCookie = hostQtCookie(cookie);
    qtCookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(expiry.time_since_epoch().count(), Qt::UTC));
    m_common->qtProfile()->cookieStore()->setCookie(qtCookie, QUrl(QString::fromStdString(url)));
    return true;
}

ScreenPoint QtBrowserHost::cursorPosition() const
{
    const QPoint position = QCursor::pos();
    return {position.x(), position.y()};
}

}  // namespace tolvan::browser::internals::qtwebengine
