/*
 * Puts a browser's say in front of its page's navigations and file dialogs, and picks the console
 * lines that reach the log. Each override locks the weak browser pointer for its own call. Once
 * the browser is gone, navigations and dialogs get Qt's default behaviour, and a logged exception
 * carries 0 as its browser identifier.
 */
#include "browser/internals/qtwebengine/QtWebPage.h"

#include "browser/internals/MaskedUrl.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtClientHeaderHops.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"

namespace tolvan::browser::internals::qtwebengine {

QtWebPage::QtWebPage(QWebEngineProfile* profile, std::weak_ptr<QtBrowser> browser)
    : QWebEnginePage(profile), m_browser(std::move(browser))
{
}

bool QtWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (const std::shared_ptr<QtBrowser> browser = m_browser.lock()) {
        if (!browser->acceptNavigation(url, isMainFrame, type == NavigationTypeBackForward,
                                       type == NavigationTypeTyped || type == NavigationTypeReload,
                                       type == NavigationTypeRedirect)) {
            return false;
        }
        // This comes before Qt's own answer below, so a main-frame navigation that Qt then refuses
        // has refreshed the script all the same.
        if (isMainFrame) {
            browser->refreshStartScript();
        }
        // Qt is asked before the navigation is noted, so a refused one leaves no entry for the
        // request check.
        if (!QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame)) {
            return false;
        }
        // Its request comes next: the request check tells a redirect's hop by this.
        browser->clientHeaderHops().navigationAsked(url, type == NavigationTypeRedirect);
        return true;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QStringList QtWebPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                   const QStringList& acceptedMimeTypes)
{
    // The callback sets this by reference and it is read right after the call; if the callback
    // never ran, the dialog opens.
    bool cancelled = false;
    if (const std::shared_ptr<QtBrowser> browser = m_browser.lock()) {
        browser->toClient(
            [&](engine::Client& client, const engine::BrowserPtr& self) { cancelled = client.OnFileDialog(self); });
    }
    if (cancelled) {
        return {};
    }
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {

void QtWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceId)
{
    // Both tests are needed: console.error('failed') has the error level but not the prefix, so it
    // is dropped, while 'Uncaught TypeError: x' passes.
    if (level != ErrorMessageLevel || !message.startsWith(QStringLiteral("Uncaught"))) {
        return;
    }
    const std::shared_ptr<QtBrowser> browser = m_browser.lock();
    service_library::Logger::Warning("Uncaught exception in V8! Browser: {}, script '{}', line {}: {}",
                                     browser ? browser->identifier() : 0, maskedUrl(sourceId.toStdString()), lineNumber,
                                     logging::obfuscation::maskSensitiveText(message.toStdString()));
}

}  // namespace tolvan::browser::internals::qtwebengine
