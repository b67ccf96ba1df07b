#pragma once

#include "browser/internals/engine/BrowserHost.h"
#include "browser/internals/engine/Client.h"
#include "communication/ActionPublisher.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::http {
class AuthenticatedToken;
}

namespace tolvan::browser::internals {

// The client of one plug-in's login browser: it watches the main-frame navigations of the login
// page for the platform's end and error addresses, hands the end address and the window's cookies
// to the plug-in when the sign-in ends, runs the plug-in's scripts on the pages they are meant
// for, and reports an abort when the window closes before the end. The plug-in's patterns are
// compiled once, as full matches; an address longer than 8 KiB matches none. The windows the login
// page opens are its pop-ups: shown, never watched for the end, and closed with the login window.
// Main thread only.
class CefPluginAuthHandler : public QObject, public engine::Client, public communication::ActionPublisher {
public:
    using Scripts = std::unordered_multimap<std::string, std::string>;
    static constexpr std::size_t longestMatchedUrl = 8 * 1024;

    // The client's headers for the window's requests to the client's own services: the signed-in
    // state (its token over https only) and the extra headers. Both outlive the handler.
    struct QovHeadersProvider {
        const http::AuthenticatedToken& signedInState;
        std::function<std::map<std::string, std::string>()> extraHeaders;
    };

    // TracedError naming the platform when a pattern is not a valid expression.
    CefPluginAuthHandler(fundamentals::SupportedPlatform platform, const std::string& endUriRegex,
                         const fundamentals::Optional<std::string>& errorUriRegex, const Scripts& scripts,
                         engine::BrowserHost& host, std::shared_ptr<engine::Profile> profile,
                         std::function<void(int)> browserClosed,
                         std::optional<QovHeadersProvider> headersProvider = std::nullopt);
    ~CefPluginAuthHandler() override;

    // The login page's browser: its requests pass this handler from now on.
    void attach(const engine::BrowserPtr& browser);
    bool isMainPluginBrowser(const engine::BrowserHandle& browser) const;
    bool isErroneous(const std::string& url) const;
    // Whether the address is a full match of the pattern (never for an address above 8 KiB).
    bool matches(const QRegularExpression& pattern, const std::string& url) const;
    // The pattern as a full match; TracedError naming the platform and the pattern's role when it
    // is not a valid expression.
    static QRegularExpression compilePattern(const fundamentals::SupportedPlatform& platform, const std::string& text,
                                             const char* role);
    // The same rule as matches(), for any platform.
    static bool urlMatches(const fundamentals::SupportedPlatform& platform, const QRegularExpression& pattern,
                           const std::string& url);

    // The engine's part: the first browser is the login page's, every later one a pop-up of it.
    void OnAfterCreated(engine::BrowserPtr browser) override;
    void OnBeforeClose(engine::BrowserPtr browser) override;
    void OnLoadEnd(engine::BrowserPtr browser, const engine::FrameInfo& frame, std::int32_t httpStatusCode) override;
    // A redirect of the login page to the end address ends the login before the engine follows it
    // (its request would be sent before the request filter could stop it).
    bool OnBeforeBrowse(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                        const engine::ResourceRequest& request, bool userGesture, bool isRedirect) override;

    // The login page's pop-ups still open, oldest first.
    std::vector<int> popupBrowserIds() const;
    void releasePluginPopupBrowser(const engine::BrowserHandle& browser);
    void closeAllPluginPopupBrowsers();

private:
    void onRequest(engine::PageRequest& request);
    // The end address about to be loaded by the login page: ends the login; true when it is one.
    bool endsLogin(const std::string& url);
    void addClientHeaders(engine::PageRequest& request) const;
    void handleAuth(const std::string& url);
    void notifyAuthenticated(const std::string& url);
    // The credentials of the end address reached, with the profile's cookies as they are now.
    void reportCredentials();
    void notifyAuthenticationError(const std::string& url);
    void closeLater();

    fundamentals::SupportedPlatform m_platform;
    std::string m_endUriPattern;
    QRegularExpression m_endUri;
    fundamentals::Optional<QRegularExpression> m_errorUri;
    std::vector<std::pair<QRegularExpression, std::string>> m_scripts;
    engine::BrowserHost& m_host;
    std::shared_ptr<engine::Profile> m_profile;
    std::function<void(int)> m_browserClosed;
    std::optional<QovHeadersProvider> m_headersProvider;
    engine::BrowserPtr m_browser;
    std::optional<int> m_mainBrowserId;
    std::vector<engine::BrowserPtr> m_popups;
    // A result was reported (credentials or an error address): the window's requests are no longer
    // watched. Only credentials spare the abort when the window closes.
    bool m_ended = false;
    // The end address reached while its credentials wait for the profile's cookies to settle.
    std::optional<std::string> m_endedAt;
    bool m_credentialsReported = false;
    bool m_aborted = false;
};

}  // namespace tolvan::browser::internals
