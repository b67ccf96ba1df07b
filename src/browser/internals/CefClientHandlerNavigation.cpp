// The client handler's navigation side: which navigations stay in the client and which go to the
// user's browser, which pop-ups become client windows, and the redirect chains of frames.

#include "browser/PageResource.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/OwnFrames.h"
#include "browser/internals/RequestClassification.h"
#include "frontend_communication/FrameLoadEventData.h"
#include "frontend_communication/WindowIds.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace tolvan::browser::internals {

using service_library::Logger;

namespace {

constexpr std::string_view navigationRequestsChannel = "CefRequests";

// Where screen coordinates start: Linux screens count from the top left, others from the bottom.
enum class NavigationScreenOrigin {
    TopLeft,
    BottomLeft,
};

// A pop-up placed at the mouse.
std::pair<std::int32_t, std::int32_t> navigationPopupPosition(std::pair<std::int32_t, std::int32_t> mouse,
                                                              std::int32_t popupHeight, std::int32_t screenHeight,
                                                              NavigationScreenOrigin origin)
{
    if (origin == NavigationScreenOrigin::TopLeft) {
        return mouse;
    }
    return {mouse.first, popupHeight + (screenHeight - mouse.second)};
}

bool navigationHiddenPopup(const std::string& name)
{
    return name == frontend_communication::constants::chatWindowId ||
           name == frontend_communication::constants::settingsWindowId ||
           name == frontend_communication::constants::recentCustomizationWindowId;
}

// Takes out the first record whose target is the address.
std::optional<std::pair<std::string, std::string>>
extractRedirection(const std::string& url, std::vector<std::pair<std::string, std::string>>& records)
{
    const auto found =
        std::find_if(records.begin(), records.end(),
                     [&](const std::pair<std::string, std::string>& record) { return record.second == url; });
    if (found == records.end()) {
        return std::nullopt;
    }
    std::pair<std::string, std::string> record = *found;
    records.erase(found);
    return record;
}

}  // namespace

bool CefClientHandler::openExternally(const engine::FrameInfo& frame, const std::string& url, const std::string& masked,
                                      bool logOpened)
{
    if (!m_openExternally(url)) {
        Logger::Warning("Failed opening URL: {}", masked);
        return false;
    }
    if (logOpened) {
        Logger::Info("URL: '{}' opened in the external browser", masked);
    }
    notifyOnFrameLoadEvent(frontend_communication::FrameLoadEventData(
        frontend_communication::FrameLoadEvent::LoadExternally, frame.identifier, frame.name, url, 0, std::string()));
    return true;
}

bool CefClientHandler::OnBeforeBrowse(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                                      const engine::ResourceRequest& request, bool, bool)
{
    const std::string masked = maskedUrl(request.url);
    Logger::ChannelInfo(navigationRequestsChannel, "Request to browse URL: {}", masked);
    Poco::URI uri;
    try {
        uri = Poco::URI(request.url);
    } catch (const Poco::Exception&) {
        Logger::Warning("Blocked the request, {}, as it uses an unsupported protocol.", masked);
        return true;
    }
    if (!isSupportedProtocol(uri)) {
        Logger::Warning("Blocked the request, {}, as it uses an unsupported protocol.", masked);
        return true;
    }
    if (browser && browser->isPopup()) {
        return false;
    }
    const std::string url = uri.toString();
    if (request.type == engine::ResourceType::MainFrame) {
        if (uri.getScheme() == "file") {
            bool resource = false;
            try {
                resource = page_resource::isPageResource("file://" + uri.getPath());
            } catch (const std::exception&) {
                resource = false;
            }
            if (!resource) {
                Logger::Warning("Blocked the request, {}, as it's not a page resource.", masked);
                return true;
            }
            return false;
        }
        openExternally(frame, url, masked, true);
        return true;
    }
    const bool underOwnFrame = std::any_of(frame.ancestorNames.begin(), frame.ancestorNames.end(),
                                           [](const std::string& name) { return isQovFrame(name); });
    const bool admitted = isRequestAllowed(request) || underOwnFrame;
    const bool anonymous =
        frame.nameKnown && frame.name.empty() && (frame.ancestorNames.empty() || frame.ancestorNames.front().empty());
    if (admitted && anonymous && (request.transitionType & engine::transitionForwardBack) != 0) {
        Logger::Info("Navigation to URL: '{}' cancelled because it was due to navigating history.", masked);
        return true;
    }
    if (!admitted && anonymous) {
        openExternally(frame, url, masked, true);
        return true;
    }
    return false;
}

bool CefClientHandler::OnOpenURLFromTab(engine::BrowserPtr, const engine::FrameInfo&, const std::string& targetUrl,
                                        engine::WindowDisposition disposition, bool)
{
    if (disposition == engine::WindowDisposition::CurrentTab) {
        return false;
    }
    try {
        Poco::URI uri(targetUrl);
        const preferences::ConfigurationProvider& configuration = preferences::ConfigurationProvider::instance();
        if (uri.getHost() == configuration.embedHost(false)) {
            uri.setHost(configuration.qovWwwHost(false));
        }
        m_openExternally(uri.toString());
    } catch (const Poco::Exception&) {
        Logger::Warning("Failed opening URL: {}", maskedUrl(targetUrl));
    }
    return true;
}

bool CefClientHandler::OnBeforePopup(engine::BrowserPtr, const engine::FrameInfo& frame, const std::string& targetUrl,
                                     const std::string& targetFrameName, engine::WindowDisposition, bool,
                                     engine::PopupWindowInfo& windowInfo)
{
    const std::string masked = maskedUrl(targetUrl);
    std::string host;
    try {
        host = Poco::URI(targetUrl).getHost();
    } catch (const Poco::Exception&) {
        host.clear();
    }
    if (targetFrameName.empty() || shouldPopupHostBeRedirected(host)) {
        Logger::Info("Popup for URL {} forwarded to external browser.", masked);
        openExternally(frame, targetUrl, masked, false);
        return true;
    }
    const std::pair<std::int32_t, std::int32_t> mouse = m_mouseLocation ? m_mouseLocation() : std::make_pair(0, 0);
    const auto [x, y] = navigationPopupPosition(mouse, windowInfo.height, 0, NavigationScreenOrigin::TopLeft);
    windowInfo.x = x;
    windowInfo.y = y;
    if (navigationHiddenPopup(targetFrameName)) {
        windowInfo.hidden = true;
    }
    Logger::Debug("Opening popup {} ({}) at {}:{}.", masked, targetFrameName, x, y);
    JSPopupWindow window;
    window.kind = 0;
    window.name = targetFrameName;
    window.url = targetUrl;
    window.windowName = windowInfo.windowName;
    window.size = std::make_pair(windowInfo.width, windowInfo.height);
    window.position = std::make_pair(x, y);
    notifyOnBeforePopup(window);
    return false;
}

bool CefClientHandler::shouldPopupHostBeRedirected(const std::string& host) const
{
    const std::string lower = Poco::toLower(host);
    return std::any_of(m_popupHostsToRedirect.begin(), m_popupHostsToRedirect.end(), [&](const std::string& suffix) {
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

void CefClientHandler::notifyOnBeforePopup(const JSPopupWindow& window)
{
    if (QThread::currentThread() != thread()) {
        QPointer<CefClientHandler> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard, window] {
                if (guard) {
                    guard->notifyOnBeforePopup(window);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    publishOnBeforePopup(window);
}

void CefClientHandler::OnResourceRedirect(engine::BrowserPtr, const engine::FrameInfo& frame,
                                          const engine::ResourceRequest& request, const std::string& newUrl)
{
    Logger::ChannelInfo(browserChannel, "OnResourceRedirect called. IsMain {}, URL {}", frame.isMain,
                        maskedUrl(frame.url));
    if (QThread::currentThread() != thread()) {
        QPointer<CefClientHandler> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard, request, newUrl] {
                if (guard) {
                    guard->updateFrameRedirections(request, newUrl);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    updateFrameRedirections(request, newUrl);
}

void CefClientHandler::updateFrameRedirections(const engine::ResourceRequest& request, const std::string& newUrl)
{
    if (request.type != engine::ResourceType::MainFrame && request.type != engine::ResourceType::SubFrame) {
        return;
    }
    m_frameRedirections.emplace_back(request.url, newUrl);
}

void CefClientHandler::passFrameRedirections(const engine::FrameInfo& frame)
{
    std::vector<frontend_communication::FrameLoadEventData> events;
    std::string current = frame.url;
    while (const auto record = extractRedirection(current, m_frameRedirections)) {
        events.push_back(frontend_communication::FrameLoadEventData::CreateLoadRedirectData(
            frame.identifier, frame.name, record->first, record->second));
        current = record->first;
    }
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        notifyOnFrameLoadEvent(*event);
    }
    notifyOnFrameLoadEvent(frontend_communication::FrameLoadEventData(
        frontend_communication::FrameLoadEvent::LoadStart, frame.identifier, frame.name, frame.url, 0, std::string()));
}

}  // namespace tolvan::browser::internals
