#include "browser/internals/qtwebengine/QtBrowserHost.h"

#include "browser/CefClientApp.h"
#include "browser/internals/engine/BrowserSettings.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/QtWindow.h"
#include "service_library/Logger.h"

#include <QCursor>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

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

}  // namespace

QtBrowserHost::QtBrowserHost(const engine::EngineSettings& settings)
    : m_common(
          std::make_shared<QtProfile>(engine::ProfileOptions{"common", settings.cachePath, true, settings.userAgent}))
{
    if (!QtEngine::engineProcessAvailable()) {
        service_library::Logger::Error("Failed to initialize CEF!");
    }
}

QtBrowserHost::~QtBrowserHost()
{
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
        options.pageMayUseBridge = [](const std::string&) { return false; };
    }
    const std::shared_ptr<QtBrowser> browser = QtBrowser::create(*qtProfile, options, request.client);
    Entry& entry = m_entries[browser->identifier()];
    entry.browser = browser;
    entry.page = browser->page();
    entry.profile = std::move(profile);
    entry.window = std::shared_ptr<QtWindow>(new QtWindow(browser), deleteQtWindowLater);
    if (request.frame.width > 0 && request.frame.height > 0) {
        entry.window->setGeometry(request.frame.x, request.frame.y, request.frame.width, request.frame.height);
    }
    browser->load(request.url);
    return browser;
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
    return std::make_shared<QtProfile>(
        engine::ProfileOptions{std::string(), std::string(), false, m_common->userAgent()});
}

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
        QNetworkCookie qtCookie(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
        if (cookie.domain) {
            qtCookie.setDomain(QString::fromStdString(*cookie.domain));
        }
        qtCookie.setPath(QString::fromStdString(cookie.path.value_or("/")));
        store->setCookie(qtCookie, origin);
    }
    return true;
}

ScreenPoint QtBrowserHost::cursorPosition() const
{
    const QPoint position = QCursor::pos();
    return {position.x(), position.y()};
}

}  // namespace tolvan::browser::internals::qtwebengine
