#include "browser/internals/CefClientHandler.h"

#include "browser/QovAccessTokenExpiredForWebContentAction.h"
#include "browser/ShowRendererFailureDialogAction.h"
#include "browser/WebContent.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/OwnFrames.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "frontend_communication/FrameLoadEventData.h"
#include "frontend_communication/SendLoadEventAction.h"
#include "frontend_communication/legacy/WebViewInterfaceCef.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Utilities.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <QCoreApplication>
#include <QCursor>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <fmt/format.h>

#include <algorithm>

namespace tolvan::browser::internals {

using service_library::Logger;

namespace {

// The main frame of a browser as refreshable web content: cleared by loading a document of one
// blank under the frame's URL, reloaded by loading that URL again.
class CefFrameWebContent : public WebContent {
public:
    CefFrameWebContent(std::weak_ptr<engine::BrowserHandle> browser, engine::FrameInfo frame)
        : m_browser(std::move(browser)), m_frame(std::move(frame))
    {
    }

    void clearContent() override
    {
        if (const engine::BrowserPtr browser = m_browser.lock()) {
            browser->loadHtml(" ", url());
        }
    }
    void reload() override
    {
        if (const engine::BrowserPtr browser = m_browser.lock()) {
            browser->loadUrl(url());
        }
    }
    std::string url() const override
    {
        const engine::BrowserPtr browser = m_browser.lock();
        return browser ? browser->mainFrameUrl() : m_frame.url;
    }
    std::uint64_t identifier() const override { return static_cast<std::uint64_t>(m_frame.identifier); }
    std::unique_ptr<WebContent> clone() const override { return std::make_unique<CefFrameWebContent>(*this); }

private:
    std::weak_ptr<engine::BrowserHandle> m_browser;
    engine::FrameInfo m_frame;
};

constexpr auto rendererRestartWindow = std::chrono::seconds(60);

}  // namespace

CefClientHandler::CefClientHandler(WindowInfoCreationQueue& queue, const http::AuthenticatedToken& signedInState,
                                   ExtraHeadersProvider extraHeadersProvider, AsleepQuery asleepQuery,
                                   const fundamentals::SingleGameMode& singleGameMode)
    : CefClientHandler(queue, signedInState, std::move(extraHeadersProvider), std::move(asleepQuery), singleGameMode,
                       fundamentals::systemChronoClock)
{
}

CefClientHandler::CefClientHandler(WindowInfoCreationQueue& queue, const http::AuthenticatedToken& signedInState,
                                   ExtraHeadersProvider extraHeadersProvider, AsleepQuery asleepQuery,
                                   const fundamentals::SingleGameMode& singleGameMode, const SystemClock& clock)
    : m_windowInfoCreationQueue(queue), m_signedInState(signedInState),
      m_extraHeadersProvider(std::move(extraHeadersProvider)), m_asleepQuery(std::move(asleepQuery)),
      m_singleGameMode(singleGameMode), m_clock(clock),
      m_openExternally([](const std::string& url) { return fundamentals::utilities::LoadExternalUrl(url); })
{
    if (!m_extraHeadersProvider || !m_asleepQuery) {
        throw error_handling::TracedError("The browser client needs its extra headers and its sleep query.");
    }
    // The video-sharing site's pop-ups show in the user's browser.
    m_popupHostsToRedirect.push_back("videos.invalid");
    m_mouseLocation = [] {
        const QPoint at = QCursor::pos();
        return std::make_pair(static_cast<std::int32_t>(at.x()), static_cast<std::int32_t>(at.y()));
    };
}

CefClientHandler::~CefClientHandler()
{
    for (const BrowserIpc& entry : m_browsers) {
        entry.ipc->messageReceived -=
            Poco::delegate(entry.pageAdapter.get(),
                           &frontend_communication::legacy::WebViewInterfaceCef::onMessageFromRenderedReceived);
    }
    Logger::ChannelInfo(browserChannel, "TCefClientHandler Destroyed.");
}

const CefClientHandler::BrowserIpc* CefClientHandler::entryOf(const engine::BrowserHandle& browser) const
{
    const auto entry = std::find_if(m_browsers.begin(), m_browsers.end(), [&](const BrowserIpc& candidate) {
        return candidate.browser->identifier() == browser.identifier();
    });
    return entry == m_browsers.end() ? nullptr : &*entry;
}

void CefClientHandler::OnAfterCreated(engine::BrowserPtr browser)
{
    const std::lock_guard<std::mutex> lock(m_browserLock);
    m_aliveBrowsers.insert(browser->identifier());
    publishBrowserCreated(browser);
    auto ipc = std::make_shared<TCefIPCBrowser>();
    auto adapter = std::make_shared<frontend_communication::legacy::WebViewInterfaceCef>(browser, ipc);
    ipc->messageReceived += Poco::delegate(
        adapter.get(), &frontend_communication::legacy::WebViewInterfaceCef::onMessageFromRenderedReceived);
    m_browsers.push_back(BrowserIpc{browser, ipc, adapter});
}

bool CefClientHandler::DoClose(engine::BrowserPtr)
{
    return false;
}

void CefClientHandler::OnBeforeClose(engine::BrowserPtr browser)
{
    const int identifier = browser->identifier();
    Logger::ChannelInfo(browserChannel, "OnBeforeClose for browser {}.", identifier);
    m_aliveBrowsers.erase(identifier);
    const auto entry = std::find_if(m_browsers.begin(), m_browsers.end(), [&](const BrowserIpc& candidate) {
        return candidate.browser->identifier() == identifier;
    });
    if (entry != m_browsers.end()) {
        publishBrowserDestroyed(identifier);
        entry->pageAdapter->releaseBrowser();
        entry->ipc->messageReceived -=
            Poco::delegate(entry->pageAdapter.get(),
                           &frontend_communication::legacy::WebViewInterfaceCef::onMessageFromRenderedReceived);
        m_browsers.erase(entry);
    }
    if (m_browsers.empty()) {
        Logger::ChannelInfo(browserChannel, "Quitting message loop.");
        QCoreApplication::quit();
    }
}

engine::BrowserPtr CefClientHandler::mainBrowser() const
{
    return m_browsers.empty() ? engine::BrowserPtr() : m_browsers.front().browser;
}

std::shared_ptr<TCefIPCBrowser> CefClientHandler::ipcOf(int browserId) const
{
    for (const BrowserIpc& entry : m_browsers) {
        if (entry.browser->identifier() == browserId) {
            return entry.ipc;
        }
    }
    return nullptr;
}

void CefClientHandler::setMainPage(const std::string& url)
{
    Logger::ChannelInfo(browserChannel, "LoadUrl request: '{}'", maskedUrl(url));
    if (url.empty()) {
        throw error_handling::TracedError("Cannot load an empty URL for the main page.");
    }
    bool isFile = false;
    std::string path;
    try {
        const Poco::URI uri(url);
        isFile = uri.getScheme() == "file";
        path = uri.getPath();
    } catch (const Poco::Exception&) {
        isFile = false;
    }
    if (isFile && !file_system::fileExists(file_system::Path(path))) {
        throw error_handling::NonRecoverableErrorNotification(
            fmt::format("The main page to load '{}' does not exist.", url));
    }
    const engine::BrowserPtr browser = mainBrowser();
    if (!browser) {
        Logger::Warning("No browser is open to load the main page '{}' into.", maskedUrl(url));
        return;
    }
    browser->loadUrl(url);
}

void CefClientHandler::closeAllBrowsers(bool force)
{
    m_closing = true;
    if (QThread::currentThread() != thread()) {
        QPointer<CefClientHandler> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard, force] {
                if (guard) {
                    guard->closeAllBrowsers(force);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    Logger::ChannelInfo(browserChannel, "Closing all {} browsers with force={}.", m_browsers.size(), force);
    // Each close leaves the list through OnBeforeClose.
    const std::vector<BrowserIpc> open = m_browsers;
    for (const BrowserIpc& entry : open) {
        entry.browser->close();
    }
}

void CefClientHandler::OnLoadingStateChange(engine::BrowserPtr browser, bool isLoading, bool, bool)
{
    if (!isLoading) {
        publishOnLoadingStateLoaded(browser->identifier());
    }
}

void CefClientHandler::OnLoadStart(engine::BrowserPtr, const engine::FrameInfo& frame, std::int32_t)
{
    Logger::ChannelInfo(browserChannel, "OnLoadStart called. IsMain {}, URL {}", frame.isMain, maskedUrl(frame.url));
    QPointer<CefClientHandler> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, frame] {
            if (guard) {
                guard->passFrameRedirections(frame);
            }
        },
        Qt::QueuedConnection);
}

void CefClientHandler::OnLoadEnd(engine::BrowserPtr browser, const engine::FrameInfo& frame,
                                 std::int32_t httpStatusCode)
{
    Logger::ChannelInfo(browserChannel, "OnLoadEnd called. IsMain {}, URL {}", frame.isMain, maskedUrl(frame.url));
    if (httpStatusCode == 401) {
        Logger::ChannelInfo(browserChannel,
                            "Got HttpUnauthorized from Cef for URL {}. Notifying about Access token expiration.",
                            maskedUrl(frame.url));
        publishAction(std::make_unique<QovAccessTokenExpiredForWebContentAction>(
            std::make_unique<CefFrameWebContent>(browser, frame)));
    } else if (httpStatusCode == 200) {
        publishLoadPageSucceeded(frame.url, 200);
    }
    notifyOnFrameLoadEvent(frontend_communication::FrameLoadEventData::CreateLoadEndData(frame.identifier, frame.name,
                                                                                         frame.url, httpStatusCode));
}

void CefClientHandler::OnLoadError(engine::BrowserPtr, const engine::FrameInfo& frame, std::int32_t errorCode,
                                   const std::string& errorText, const std::string& failedUrl)
{
    Logger::ChannelInfo(browserChannel, "OnLoadError called (error code '{}', message '{}'). IsMain {}, URL {}",
                        errorCode, errorText, frame.isMain, maskedUrl(frame.url));
    // -3: a load replaced by another, nothing the user would call a failure.
    if (errorCode != 0 && errorCode != -3) {
        publishLoadPageFailed(failedUrl, errorText, static_cast<std::uint32_t>(errorCode));
    }
}

void CefClientHandler::notifyOnFrameLoadEvent(const frontend_communication::FrameLoadEventData& data)
{
    if (QThread::currentThread() != thread()) {
        QPointer<CefClientHandler> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard, data] {
                if (guard) {
                    guard->notifyOnFrameLoadEvent(data);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    publishAction(std::make_unique<frontend_communication::SendLoadEventAction>(data));
}

void CefClientHandler::OnTitleChange(engine::BrowserPtr browser, const std::string& title)
{
    publishBrowserTitleChanged(browser->identifier(), title);
}

void CefClientHandler::OnRenderProcessTerminated(engine::BrowserPtr browser, engine::RenderTermination status)
{
    if (status != engine::RenderTermination::Killed) {
        std::string reason = "Process terminated.";
        bool limitExceeded = false;
        if (status == engine::RenderTermination::Crashed) {
            reason = "Process crashed (TS_PROCESS_CRASHED).";
            registerRendererRestart();
            if (maxRendererRestartsExceeded()) {
                problem_reporter::legacy::ProblemReporter::Instance().rendererRestartsExceeded(
                    browser->mainFrameName(), fmt::format("{}", m_trayState));
                limitExceeded = true;
            }
        } else if (status == engine::RenderTermination::Abnormal) {
            reason = "Process terminated abnormally (TS_ABNORMAL_TERMINATION).";
        }
        problem_reporter::legacy::ProblemReporter::Instance().rendererProcessCrashedOrTerminated(reason);
        if (limitExceeded) {
            Logger::Info("CEF-originated client shutdown requested. Renderer restart limit exceeded");
            publishAction(std::make_unique<ShowRendererFailureDialogAction>());
            publishAction(std::make_unique<communication::RequestClientShutdownAction>());
            return;
        }
    }
    browser->reload();
    emit rendererTerminated();
}

bool CefClientHandler::maxRendererRestartsExceeded() const
{
    if (m_rendererRestartTimes.size() < 3) {
        return false;
    }
    return m_clock.now() - m_rendererRestartTimes.back() < rendererRestartWindow;
}

void CefClientHandler::registerRendererRestart()
{
    if (m_rendererRestartTimes.size() >= 3) {
        m_rendererRestartTimes.pop_back();
    }
    m_rendererRestartTimes.push_front(m_clock.now());
}

bool CefClientHandler::OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId,
                                                const engine::ProcessMessage& message)
{
    const BrowserIpc* entry = entryOf(*browser);
    if (entry == nullptr) {
        return false;
    }
    // A copy: a subscriber may close the browser and so erase the entry.
    const std::shared_ptr<TCefIPCBrowser> ipc = entry->ipc;
    BrowserMessage delivered{browser, message};
    ipc->messageReceived.notify(this, delivered);
    return true;
}

bool CefClientHandler::OnPreKeyEvent(engine::BrowserPtr, const engine::KeyEvent& event,
                                     const std::optional<engine::FrameInfo>& focusedFrame)
{
    if (!focusedFrame) {
        return false;
    }
    const bool withModifier = (event.modifiers & (engine::KeyEvent::controlDown | engine::KeyEvent::commandDown)) != 0;
    if (isQovFrame(focusedFrame->name) && event.windowsKeyCode == engine::KeyEvent::keyF && withModifier) {
        publishAction(std::make_unique<communication::ToggleSearchAction>());
    }
    return false;
}

void CefClientHandler::OnBeforeContextMenu(engine::BrowserPtr, const engine::FrameInfo&,
                                           engine::ContextMenuModel& model)
{
    model.clear();
}

bool CefClientHandler::OnFileDialog(engine::BrowserPtr)
{
    return m_singleGameMode.enabled;
}

void CefClientHandler::OnBeforeDownload(engine::BrowserPtr, const std::string& originalUrl)
{
    m_openExternally(originalUrl);
}

bool CefClientHandler::OnDragEnter(engine::BrowserPtr, const engine::DragData& data)
{
    return !data.isFile;
}

void CefClientHandler::OnDraggableRegionsChanged(engine::BrowserPtr browser,
                                                 const std::vector<engine::DraggableRegion>& regions)
{
    if (m_closing) {
        return;
    }
    const int identifier = browser->identifier();
    if (m_aliveBrowsers.count(identifier) == 0) {
        Logger::Warning("Won't change draggable regions of browser (ID {}), because it is dead.", identifier);
        return;
    }
    publishDraggableRegionsChanged(identifier, browser->mainFrameName(), regions);
}

bool CefClientHandler::OnQuotaRequest(engine::BrowserPtr, const std::string&, std::int64_t)
{
    return true;
}

void CefClientHandler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void CefClientHandler::visit(const communication::TrayStateChangedAction& action)
{
    m_trayState = action.trayState();
}

}  // namespace tolvan::browser::internals
