#include "browser/internals/qtwebengine/QtWebPage.h"

#include "browser/internals/qtwebengine/QtBrowser.h"

namespace tolvan::browser::internals::qtwebengine {

QtWebPage::QtWebPage(QWebEngineProfile* profile, std::weak_ptr<QtBrowser> browser)
    : QWebEnginePage(profile), m_browser(std::move(browser))
{
}

QStringList QtWebPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                   const QStringList& acceptedMimeTypes)
{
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
