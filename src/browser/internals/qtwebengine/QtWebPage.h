#pragma once

#include <QWebEnginePage>

#include <memory>

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;

// The page of a QtBrowser: its file dialogs go through the browser's client first.
class QtWebPage : public QWebEnginePage {
public:
    QtWebPage(QWebEngineProfile* profile, std::weak_ptr<QtBrowser> browser);

protected:
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    // Navigations go through the browser's client first.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // An uncaught exception of a page script is logged as a warning; other console lines are not.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    std::weak_ptr<QtBrowser> m_browser;
};

}  // namespace tolvan::browser::internals::qtwebengine
