#include "browser/internals/CefPluginAuthHandler.h"

#include "browser/internals/CefRequestHeaderMutator.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/RequestClassification.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "http/LogChannels.h"
#include "http/RequestSender.h"
#include "preferences/ConfigMaps.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <QPointer>
#include <QTimer>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tolvan::browser::internals {

namespace {

using service_library::Logger;

constexpr std::string_view pluginAuthRequestsChannel = "CefRequests";

}  // namespace

QRegularExpression CefPluginAuthHandler::compilePattern(const fundamentals::SupportedPlatform& platform,
                                                        const std::string& text, const char* role)
{
    QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromStdString(text)));
    if (!pattern.isValid()) {
        throw error_handling::TracedError(fmt::format("The {} of the ({}) platform's login window is not a valid "
                                                      "pattern: {} at offset {}.",
                                                      role, platform, pattern.errorString().toStdString(),
                                                      pattern.patternErrorOffset()));
    }
    pattern.optimize();
    return pattern;
}

bool CefPluginAuthHandler::urlMatches(const fundamentals::SupportedPlatform& platform,
                                      const QRegularExpression& pattern, const std::string& url)
{
    if (url.size() > longestMatchedUrl) {
        Logger::Warning("The address of {} bytes in the ({}) platform's login window is too long to be matched.",
                        url.size(), platform);
        return false;
    }
    return pattern.match(QString::fromStdString(url)).hasMatch();
}

CefPluginAuthHandler::CefPluginAuthHandler(fundamentals::SupportedPlatform platform, const std::string& endUriRegex,
                                           const fundamentals::Optional<std::string>& errorUriRegex,
                                           const Scripts& scripts, engine::BrowserHost& host,
                                           std::shared_ptr<engine::Profile> profile,
                                           std::function<void(int)> browserClosed,
                                           std::optional<QovHeadersProvider> headersProvider)
    : m_platform(std::move(platform)), m_endUriPattern(endUriRegex),
      m_endUri(compilePattern(m_platform, endUriRegex, "end address")), m_host(host), m_profile(std::move(profile)),
      m_browserClosed(std::move(browserClosed)), m_headersProvider(std::move(headersProvider))
{
    if (errorUriRegex) {
        m_errorUri = compilePattern(m_platform, *errorUriRegex, "error address");
    }
    for (const auto& [uri, code] : scripts) {
        m_scripts.emplace_back(compilePattern(m_platform, uri, "address of a script"), code);
    }
}

CefPluginAuthHandler::~CefPluginAuthHandler()
{
    Logger::ChannelInfo("Browser", "CefPluginAuthHandler Destroyed.");
    if (!m_popups.empty()) {
        Logger::Warning("Not all popup browsers released before main is closed");
    }
}

void CefPluginAuthHandler::attach(const engine::BrowserPtr& browser)
{
    m_browser = browser;
    m_mainBrowserId = browser->identifier();
    QPointer<CefPluginAuthHandler> self(this);
    m_host.setRequestFilter(*browser, [self](engine::PageRequest& request) {
        if (self) {
            self->onRequest(request);
        }
    });
}

bool CefPluginAuthHandler::isMainPluginBrowser(const engine::BrowserHandle& browser) const
{
    return m_mainBrowserId && *m_mainBrowserId == browser.identifier();
}

void CefPluginAuthHandler::OnAfterCreated(engine::BrowserPtr browser)
{
    if (!browser) {
        return;
    }
    if (!m_mainBrowserId) {
        m_mainBrowserId = browser->identifier();
        return;
    }
    if (isMainPluginBrowser(*browser)) {
        return;
    }
    m_popups.push_back(browser);
    // The login page opened it for the user: it shows where the page asked.
    if (const std::shared_ptr<engine::NativeWindow> window = m_host.nativeWindow(*browser)) {
        window->show();
    }
}

std::vector<int> CefPluginAuthHandler::popupBrowserIds() const
{
    std::vector<int> ids;
    for (const engine::BrowserPtr& popup : m_popups) {
        ids.push_back(popup ? popup->identifier() : 0);
    }
    return ids;
}

void CefPluginAuthHandler::releasePluginPopupBrowser(const engine::BrowserHandle& browser)
{
    const auto found = std::find_if(m_popups.begin(), m_popups.end(), [&](const engine::BrowserPtr& popup) {
        return popup && popup->identifier() == browser.identifier();
    });
    if (found == m_popups.end()) {
        Logger::Warning("The browser {} closing is no pop-up of the ({}) platform's login window.",
                        browser.identifier(), m_platform);
        return;
    }
    m_popups.erase(found);
}

void CefPluginAuthHandler::closeAllPluginPopupBrowsers()
{
    // Each one closing reports back through OnBeforeClose, which finds it still listed.
    const std::vector<engine::BrowserPtr> popups = m_popups;
    for (const engine::BrowserPtr& popup : popups) {
        if (!popup) {
            Logger::Warning("Trying to close NULL browser");
            continue;
        }
        popup->close();
    }
    m_popups.clear();
}

bool CefPluginAuthHandler::matches(const QRegularExpression& pattern, const std::string& url) const
{
    return urlMatches(m_platform, pattern, url);
}

bool CefPluginAuthHandler::isErroneous(const std::string& url) const
{
    return m_errorUri && matches(*m_errorUri, url);
}

bool CefPluginAuthHandler::endsLogin(const std::string& url)
{
    if (!matches(m_endUri, url)) {
        return false;
    }
    // Once ended, the login ends no more, and its end address is still never loaded.
    if (m_ended) {
        return true;
    }
    Logger::Info("Closing the CEF plugin window, as 'endUriRegex', is to be loaded: '{}'.", m_endUriPattern);
    handleAuth(url);
    return true;
}

void CefPluginAuthHandler::onRequest(engine::PageRequest& request)
{
    Logger::ChannelInfo(pluginAuthRequestsChannel, "About to load a resource from URI: '{}'.", maskedUrl(request.url));
    if (request.mainFrameNavigation && endsLogin(request.url)) {
        // The end address itself is never loaded.
        request.cancel = true;
        return;
    }
    addClientHeaders(request);
}

bool CefPluginAuthHandler::OnBeforeBrowse(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                                          const engine::ResourceRequest& request, bool, bool isRedirect)
{
    return isRedirect && frame.isMain && browser && isMainPluginBrowser(*browser) &&
           request.type == engine::ResourceType::MainFrame && endsLogin(request.url);
}

void CefPluginAuthHandler::addClientHeaders(engine::PageRequest& request) const
{
    if (!m_headersProvider) {
        return;
    }
    Poco::URI uri;
    try {
        uri = Poco::URI(request.url);
    } catch (const Poco::Exception&) {
        return;
    }
    // Only the client's own services get its headers, never the platform's own pages.
    if (!shouldAttachAccessToken(uri)) {
        return;
    }
    // The window's navigations that the client started keep them; what a page shown there asks for
    // (its sub-resources, its frames, its scripts' calls, a navigation of the whole window) gets them
    // only when the page is one of the client's own, as in the client's windows.
    if (request.redirectHop) {
        Logger::ChannelInfo(http::securityChannel,
                            "Plugin request with URL '{}' is a redirect: it goes with the headers of the request it "
                            "came from, which the client cannot change.",
                            maskedUrl(request.url));
        return;
    }
    if (!request.clientStarted && !isTrustedDocument(request.initiator)) {
        Logger::ChannelInfo(http::securityChannel,
                            "Plugin request with URL '{}' will be sent without access token: its request is not "
                            "of the client's own pages.",
                            maskedUrl(request.url));
        return;
    }
    if (!request.clientHeadersSent) {
        Logger::ChannelInfo(http::securityChannel,
                            "Plugin request with URL '{}' will be sent without access token: the client's headers "
                            "cannot go with this request.",
                            maskedUrl(request.url));
        return;
    }
    engine::HeaderMap headers;
    if (uri.getScheme() == "https") {
        if (m_headersProvider->signedInState.isAccessTokenValid()) {
            CefRequestHeaderMutator::AttachAccessToken(headers, maskedUrl(request.url),
                                                       m_headersProvider->signedInState.accessToken());
        } else {
            Logger::Warning("Access token isn't valid! Plugin request with URL '{}' will be sent without access token.",
                            maskedUrl(request.url));
        }
    }
    CefRequestHeaderMutator::AttachLanguageCookie(headers);
    for (const auto& [name, value] : preferences::config_preferences::extraRequestHeaders()) {
        headers.emplace(name, value);
    }
    if (m_headersProvider->extraHeaders) {
        for (const auto& [name, value] : m_headersProvider->extraHeaders()) {
            headers.emplace(name, value);
        }
    }
    if (request.possibleRedirectHop) {
        Logger::ChannelInfo(http::securityChannel,
                            "Plugin request with URL '{}' may be a redirect: then it goes with the headers of the "
                            "request it came from instead.",
                            maskedUrl(request.url));
    }
    // The window's profile already sends the client's user agent.
    for (const auto& [name, value] : headers) {
        request.extraHeaders.emplace(name, value);
    }
}

void CefPluginAuthHandler::handleAuth(const std::string& url)
{
    // An end address the error pattern also takes is a failed sign-in: the window's closing then
    // reports the abort as well.
    if (isErroneous(url)) {
        notifyAuthenticationError(url);
        closeLater();
    } else {
        notifyAuthenticated(url);
    }
}

void CefPluginAuthHandler::notifyAuthenticated(const std::string& url)
{
    m_ended = true;
    m_endedAt = url;
    Logger::Debug("The ({}) platform's login ended at '{}'.", m_platform, maskedUrl(url));
    if (!m_profile) {
        reportCredentials();
        closeLater();
        return;
    }
    // The answer that sent the window to its end address may have set cookies the profile has not
    // told of yet: the credentials wait for them, and the window stays until they go.
    QPointer<CefPluginAuthHandler> self(this);
    m_host.afterCookiesSettle(*m_profile, [self] {
        if (self && self->m_endedAt) {
            self->reportCredentials();
            self->closeLater();
        }
    });
}

void CefPluginAuthHandler::reportCredentials()
{
    const std::string url = *std::exchange(m_endedAt, std::nullopt);
    m_credentialsReported = true;
    publishAction(std::make_unique<external_platforms::PlatformLoginCredentialsAction>(
        m_platform, std::string(), std::map<std::string, std::string>{{"end_uri", url}},
        m_profile ? m_host.cookiesOf(*m_profile) : std::vector<http::Cookie>()));
}

void CefPluginAuthHandler::notifyAuthenticationError(const std::string& url)
{
    m_ended = true;
    Logger::Warning("The ({}) platform's login window reached its error address '{}'.", m_platform, maskedUrl(url));
    publishAction(std::make_unique<external_platforms::PlatformLoginErrorRedirectAction>(m_platform, url));
}

void CefPluginAuthHandler::closeLater()
{
    // Not inside the engine's callback: the request is answered first.
    QPointer<CefPluginAuthHandler> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_browser) {
            self->m_browser->close();
        }
    });
}

void CefPluginAuthHandler::OnLoadEnd(engine::BrowserPtr browser, const engine::FrameInfo& frame, std::int32_t)
{
    if (!frame.isMain || !isMainPluginBrowser(*browser)) {
        return;
    }
    for (const auto& [pattern, code] : m_scripts) {
        if (matches(pattern, frame.url)) {
            Logger::Info("About to run a JS on a resource from URI: '{}'.", maskedUrl(frame.url));
            m_host.runScript(*browser, code);
        }
    }
}

void CefPluginAuthHandler::OnBeforeClose(engine::BrowserPtr browser)
{
    if (!browser) {
        return;
    }
    if (!isMainPluginBrowser(*browser)) {
        releasePluginPopupBrowser(*browser);
        return;
    }
    if (!m_popups.empty()) {
        closeAllPluginPopupBrowsers();
    }
    // Closed while its credentials waited for the profile's cookies: they go with those told so far.
    if (m_endedAt) {
        reportCredentials();
    }
    if (!m_credentialsReported && !m_aborted) {
        m_aborted = true;
        publishAction(std::make_unique<external_platforms::PlatformLoginAbortAction>(m_platform));
    }
    if (m_browserClosed) {
        m_browserClosed(browser->identifier());
    }
}

}  // namespace tolvan::browser::internals
