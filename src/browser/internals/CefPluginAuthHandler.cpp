#include "browser/internals/CefPluginAuthHandler.h"

#include "browser/internals/MaskedUrl.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "service_library/Logger.h"

#include <QPointer>
#include <QTimer>
#include <fmt/format.h>

namespace tolvan::browser::internals {

namespace {

using service_library::Logger;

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
                                           std::function<void(int)> browserClosed)
    : m_platform(std::move(platform)), m_endUriPattern(endUriRegex),
      m_endUri(compilePattern(m_platform, endUriRegex, "end address")), m_host(host), m_profile(std::move(profile)),
      m_browserClosed(std::move(browserClosed))
{
    if (errorUriRegex) {
        m_errorUri = compilePattern(m_platform, *errorUriRegex, "error address");
    }
    for (const auto& [uri, code] : scripts) {
        m_scripts.emplace_back(compilePattern(m_platform, uri, "address of a script"), code);
    }
}

CefPluginAuthHandler::~CefPluginAuthHandler() = default;

void CefPluginAuthHandler::attach(const engine::BrowserPtr& browser)
{
    m_browser = browser;
    QPointer<CefPluginAuthHandler> self(this);
    m_host.setRequestFilter(*browser, [self](engine::PageRequest& request) {
        if (self) {
            self->onRequest(request);
        }
    });
}

bool CefPluginAuthHandler::isMainPluginBrowser(const engine::BrowserHandle& browser) const
{
    return m_browser && m_browser->identifier() == browser.identifier();
}

bool CefPluginAuthHandler::matches(const QRegularExpression& pattern, const std::string& url) const
{
    return urlMatches(m_platform, pattern, url);
}

bool CefPluginAuthHandler::isErroneous(const std::string& url) const
{
    return m_errorUri && matches(*m_errorUri, url);
}

void CefPluginAuthHandler::onRequest(engine::PageRequest& request)
{
    if (!request.mainFrameNavigation || m_ended) {
        return;
    }
    if (matches(m_endUri, request.url)) {
        request.cancel = true;
        handleAuth(request.url);
    } else if (isErroneous(request.url)) {
        notifyAuthenticationError(request.url);
    }
}

void CefPluginAuthHandler::handleAuth(const std::string& url)
{
    Logger::Info("Closing the CEF plugin window, as 'endUriRegex', is to be loaded: '{}'.", m_endUriPattern);
    notifyAuthenticated(url);
    closeLater();
}

void CefPluginAuthHandler::notifyAuthenticated(const std::string& url)
{
    m_ended = true;
    Logger::Debug("The ({}) platform's login ended at '{}'.", m_platform, maskedUrl(url));
    publishAction(std::make_unique<external_platforms::PlatformLoginCredentialsAction>(
        m_platform, std::string(), std::map<std::string, std::string>{{"end_uri", url}},
        m_profile ? m_host.cookiesOf(*m_profile) : std::vector<http::Cookie>()));
}

void CefPluginAuthHandler::notifyAuthenticationError(const std::string& url)
{
    Logger::Warning("The ({}) platform's login window reached its error address '{}'.", m_platform, maskedUrl(url));
    publishAction(std::make_unique<external_platforms::PlatformLoginErrorRedirectAction>(m_platform, url));
    closeLater();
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
    if (!isMainPluginBrowser(*browser)) {
        return;
    }
    if (!m_ended && !m_aborted) {
        m_aborted = true;
        publishAction(std::make_unique<external_platforms::PlatformLoginAbortAction>(m_platform));
    }
    if (m_browserClosed) {
        m_browserClosed(browser->identifier());
    }
}

}  // namespace tolvan::browser::internals
