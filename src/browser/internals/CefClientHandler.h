#pragma once

#include "browser/CefBrowserPublisher.h"
#include "browser/TCefIPC.h"
#include "browser/internals/CefRequestHeaderMutator.h"
#include "browser/internals/LoadingUrlStatePublisher.h"
#include "browser/internals/engine/Client.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/TrayState.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
class URI;
}

namespace tolvan::http {
class AuthenticatedToken;
}

namespace tolvan::frontend_communication {
struct FrameLoadEventData;
namespace legacy {
class WebViewInterfaceCef;
}
}  // namespace tolvan::frontend_communication

namespace tolvan::browser::internals {

class WindowInfoCreationQueue;

// The one engine client of the client's browsers (main window, other windows, pop-ups): it keeps
// the open browsers with their message endpoints, reports their life, loads and titles, turns a
// 401 into the token-expired action, reloads a page whose renderer died (and shuts the client down
// when renderers crash three times within a minute), and suppresses menus, downloads, dialogs in
// single-game mode and foreign drags. Main thread, but for closeAllBrowsers and
// notifyOnFrameLoadEvent, which post themselves there.
class CefClientHandler : public QObject,
                         public engine::Client,
                         public CefBrowserPublisher,
                         public LoadingUrlStatePublisher,
                         public communication::ActionMonitor,
                         public communication::ActionPublisher,
                         public communication::ActionVisitor {
    Q_OBJECT

public:
    using ExtraHeadersProvider = std::function<std::map<std::string, std::string>()>;
    using AsleepQuery = std::function<bool()>;
    using ExternalUrlOpener = std::function<bool(const std::string&)>;
    using SystemClock = fundamentals::SimpleClock<std::chrono::system_clock>;

    // One open browser with its message endpoint and its page bridge, subscribed to the endpoint.
    struct BrowserIpc {
        engine::BrowserPtr browser;
        std::shared_ptr<TCefIPCBrowser> ipc;
        std::shared_ptr<frontend_communication::legacy::WebViewInterfaceCef> pageAdapter;
    };

    CefClientHandler(WindowInfoCreationQueue& queue, const http::AuthenticatedToken& signedInState,
                     ExtraHeadersProvider extraHeadersProvider, AsleepQuery asleepQuery,
                     const fundamentals::SingleGameMode& singleGameMode);
    // The same with the clock of the renderer restarts.
    CefClientHandler(WindowInfoCreationQueue& queue, const http::AuthenticatedToken& signedInState,
                     ExtraHeadersProvider extraHeadersProvider, AsleepQuery asleepQuery,
                     const fundamentals::SingleGameMode& singleGameMode, const SystemClock& clock);
    ~CefClientHandler() override;

    // Life span.
    void OnAfterCreated(engine::BrowserPtr browser) override;
    bool DoClose(engine::BrowserPtr browser) override;
    void OnBeforeClose(engine::BrowserPtr browser) override;
    const std::set<int>& aliveBrowsers() const { return m_aliveBrowsers; }
    engine::BrowserPtr mainBrowser() const;
    // The endpoint of an open browser; null for any other.
    std::shared_ptr<TCefIPCBrowser> ipcOf(int browserId) const;
    void setMainPage(const std::string& url);
    void closeAllBrowsers(bool force);
    bool isClosing() const { return m_closing; }

    // Loading and display.
    void OnLoadingStateChange(engine::BrowserPtr browser, bool isLoading, bool canGoBack, bool canGoForward) override;
    void OnLoadStart(engine::BrowserPtr browser, const engine::FrameInfo& frame, std::int32_t transitionType) override;
    void OnLoadEnd(engine::BrowserPtr browser, const engine::FrameInfo& frame, std::int32_t httpStatusCode) override;
    void OnLoadError(engine::BrowserPtr browser, const engine::FrameInfo& frame, std::int32_t errorCode,
                     const std::string& errorText, const std::string& failedUrl) override;
    void notifyOnFrameLoadEvent(const frontend_communication::FrameLoadEventData& data);
    void OnTitleChange(engine::BrowserPtr browser, const std::string& title) override;

    // Renderer processes and messages.
    void OnRenderProcessTerminated(engine::BrowserPtr browser, engine::RenderTermination status) override;
    bool maxRendererRestartsExceeded() const;
    void registerRendererRestart();
    bool OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source,
                                  const engine::ProcessMessage& message) override;

    // Keys, menus, dialogs, downloads and drags.
    bool OnPreKeyEvent(engine::BrowserPtr browser, const engine::KeyEvent& event,
                       const std::optional<engine::FrameInfo>& focusedFrame) override;
    void OnBeforeContextMenu(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                             engine::ContextMenuModel& model) override;
    bool OnFileDialog(engine::BrowserPtr browser) override;
    void OnBeforeDownload(engine::BrowserPtr browser, const std::string& originalUrl) override;
    bool OnDragEnter(engine::BrowserPtr browser, const engine::DragData& data) override;
    void OnDraggableRegionsChanged(engine::BrowserPtr browser,
                                   const std::vector<engine::DraggableRegion>& regions) override;
    bool OnQuotaRequest(engine::BrowserPtr browser, const std::string& originUrl, std::int64_t newSize) override;

    // Navigations, pop-ups and redirects.
    bool OnBeforeBrowse(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                        const engine::ResourceRequest& request, bool userGesture, bool isRedirect) override;
    bool OnOpenURLFromTab(engine::BrowserPtr browser, const engine::FrameInfo& frame, const std::string& targetUrl,
                          engine::WindowDisposition disposition, bool userGesture) override;
    bool OnBeforePopup(engine::BrowserPtr browser, const engine::FrameInfo& frame, const std::string& targetUrl,
                       const std::string& targetFrameName, engine::WindowDisposition disposition, bool userGesture,
                       engine::PopupWindowInfo& windowInfo) override;
    void OnResourceRedirect(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                            const engine::ResourceRequest& request, const std::string& newUrl) override;
    bool shouldPopupHostBeRedirected(const std::string& host) const;
    void notifyOnBeforePopup(const JSPopupWindow& window);
    void updateFrameRedirections(const engine::ResourceRequest& request, const std::string& newUrl);
    void passFrameRedirections(const engine::FrameInfo& frame);
    // Where the mouse is, in screen coordinates with the origin at the top left (Linux screens).
    void setMouseLocationForTesting(std::function<std::pair<std::int32_t, std::int32_t>()> location)
    {
        m_mouseLocation = std::move(location);
    }

    // Requests: which may go out, and the headers of those to the client's own services. Any thread.
    engine::ResourceLoadResult OnBeforeResourceLoad(engine::BrowserPtr browser,
                                                    const std::optional<engine::FrameInfo>& frame,
                                                    engine::ResourceRequest& request) override;

    // Actions.
    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::TrayStateChangedAction& action) override;
    fundamentals::TrayState trayState() const { return m_trayState; }
    // The header operations, which also keep the language cookie in the cookie store.
    CefRequestHeaderMutator& headerMutator() { return m_headerMutator; }

    // Where a page's download, or an address a frame would replace the page with, goes instead of
    // the engine (by default the user's browser).
    void setExternalUrlOpenerForTesting(ExternalUrlOpener opener) { m_openExternally = std::move(opener); }

signals:
    // A browser whose renderer died was told to reload.
    void rendererTerminated();

private:
    const BrowserIpc* entryOf(const engine::BrowserHandle& browser) const;
    bool openExternally(const engine::FrameInfo& frame, const std::string& url, const std::string& masked,
                        bool logOpened);
    engine::ResourceLoadResult protectTopFrame(const engine::FrameInfo& frame, const std::string& url,
                                               const std::string& masked);
    engine::ResourceLoadResult mutateHeaders(const Poco::URI& uri, bool ownDomain, bool ownDocument,
                                             engine::ResourceRequest& request);
    static bool isOfOwnDocument(const engine::BrowserHandle& browser, const engine::ResourceRequest& request);

    std::atomic<bool> m_closing{false};
    fundamentals::TrayState m_trayState = fundamentals::TrayState::Unknown;
    std::mutex m_browserLock;
    std::vector<BrowserIpc> m_browsers;
    // Newest first, at most three.
    std::deque<std::chrono::system_clock::time_point> m_rendererRestartTimes;
    // Read by the request filter and the pop-up decision.
    [[maybe_unused]] WindowInfoCreationQueue& m_windowInfoCreationQueue;
    std::set<int> m_aliveBrowsers;
    const http::AuthenticatedToken& m_signedInState;
    const ExtraHeadersProvider m_extraHeadersProvider;
    const AsleepQuery m_asleepQuery;
    const fundamentals::SingleGameMode& m_singleGameMode;
    const SystemClock& m_clock;
    ExternalUrlOpener m_openExternally;
    std::vector<std::string> m_popupHostsToRedirect;
    std::vector<std::pair<std::string, std::string>> m_frameRedirections;
    std::function<std::pair<std::int32_t, std::int32_t>()> m_mouseLocation;
    CefRequestHeaderMutator m_headerMutator;
};

}  // namespace tolvan::browser::internals
