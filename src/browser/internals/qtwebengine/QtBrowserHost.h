#pragma once

#include "browser/internals/engine/BrowserHost.h"

#include <QPointer>

#include <map>
#include <memory>
#include <string>

class QWebEngineNewWindowRequest;
class QWebEnginePage;

namespace tolvan::browser::internals::engine {
struct EngineSettings;
struct PopupWindowInfo;
}  // namespace tolvan::browser::internals::engine

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;
class QtPageDriving;
class QtProfile;
class QtWindow;

// The browsers and windows of the client over Qt WebEngine: the shared profile "common" in the
// settings' cache folder and in-memory profiles for plug-in login windows. The engine must have
// been started (QtEngine::initialize) before the application object. Main thread only.
class QtBrowserHost : public engine::BrowserHost {
public:
    explicit QtBrowserHost(const engine::EngineSettings& settings);
    ~QtBrowserHost() override;
    QtBrowserHost(const QtBrowserHost&) = delete;
    QtBrowserHost& operator=(const QtBrowserHost&) = delete;

    // The factory of the browser application host.
    static std::unique_ptr<engine::BrowserHost> create(const engine::EngineSettings& settings);

    engine::BrowserPtr createBrowser(const engine::BrowserRequest& request) override;
    std::shared_ptr<engine::NativeWindow> nativeWindow(const engine::BrowserHandle& browser) override;
    std::shared_ptr<engine::Profile> createInMemoryProfile() override;
    bool setCookiesForUrl(engine::Profile& profile, const std::string& url,
                          const std::vector<http::Cookie>& cookies) override;
    bool setSharedProfileCookie(const std::string& url, const http::Cookie& cookie,
                                std::chrono::sys_seconds expiry) override;
    ScreenPoint cursorPosition() const override;
    bool setRequestFilter(engine::BrowserHandle& browser, engine::PageRequestFilter filter) override;
    std::vector<http::Cookie> cookiesOf(const engine::Profile& profile) const override;
    void afterCookiesSettle(const engine::Profile& profile, std::function<void()> done) override;
    bool runScript(engine::BrowserHandle& browser, const std::string& code) override;
    void setPageDelegateFactory(engine::PageDelegateFactory factory) override { m_pageDelegates = std::move(factory); }

    QtProfile& commonProfile() { return *m_common; }

private:
    struct Entry {
        std::weak_ptr<QtBrowser> browser;
        QPointer<QWebEnginePage> page;
        std::shared_ptr<engine::Profile> profile;
        std::shared_ptr<QtWindow> window;
        bool pageBridge = false;
    };
    void prune();
    // The pop-ups the browser's pages open (and theirs) become browsers of this host in the
    // opener's profile, with the opener's client, in windows where the client placed them.
    void adoptPopupsOf(const std::shared_ptr<QtBrowser>& opener);
    void openPopup(const std::shared_ptr<QtBrowser>& opener, QWebEngineNewWindowRequest& request,
                   const engine::PopupWindowInfo& placement);

    class CookieMirror;

    std::shared_ptr<QtProfile> m_common;
    // The cookies of each in-memory profile, as its store reported them from the profile's start.
    std::map<const engine::Profile*, std::shared_ptr<CookieMirror>> m_cookieMirrors;
    std::map<int, Entry> m_entries;
    engine::PageDelegateFactory m_pageDelegates;
    // The page-driving channel, where the client's start named one.
    std::unique_ptr<QtPageDriving> m_pageDriving;
};

}  // namespace tolvan::browser::internals::qtwebengine
