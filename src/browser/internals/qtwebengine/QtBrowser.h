#pragma once

#include "browser/internals/PageBindings.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/BrowserMessage.h"
#include "browser/internals/engine/BrowserSettings.h"
#include "browser/internals/engine/Client.h"
#include "browser/internals/engine/PageDelegate.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWebChannel;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineView;

namespace tolvan::browser::internals {
class FrameRegistry;
}

namespace tolvan::browser::internals::qtwebengine {

class QtClientHeaderHops;
class QtPageChannel;
class QtProfile;

// A browser over one QWebEnginePage of a profile: the client's own identifier, the page's bridge
// (a channel object in the main frame's isolated world) and, on request, a view that shows it.
// Pages see the client's functions only in the main frame of a document that may talk to the client
// (decided as each document is created); the channel itself is never visible to a page's own
// scripts. Certificate errors are refused, but for an authority error of a chain that the
// configured root signed. Main thread only.
class QtBrowser : public engine::BrowserHandle,
                  public std::enable_shared_from_this<QtBrowser>,
                  private PageBindings::Page {
public:
    using MessageHandler = std::function<void(const engine::BrowserMessage&)>;

    struct Options {
        engine::BrowserSettings settings;
        // Reaching other files and remote addresses from file pages: only for the client's own pages.
        bool fileUrlPowers = false;
        // The main-frame documents that may talk to the client, by their addresses (the same
        // document whatever its query and fragment); the messages of any other are dropped both
        // ways. None: the client's own pages; an empty list: no document.
        std::optional<std::vector<std::string>> bridgePages;
        // Every document may (the tests' own pages of every origin).
        bool bridgeForEveryPage = false;
        // A window another page opened, with the address it was opened for (its address until its
        // first document comes).
        bool popup = false;
        std::string popupUrl;
        // The client's part of the page: its documents' start script and its focus reports.
        std::shared_ptr<engine::PageDelegate> delegate;
    };

    // The client (optional, not owned) gets the browser's callbacks; it outlives the browser.
    static std::shared_ptr<QtBrowser> create(QtProfile& profile, const Options& options,
                                             engine::Client* client = nullptr);
    ~QtBrowser() override;
    QtBrowser(const QtBrowser&) = delete;
    QtBrowser& operator=(const QtBrowser&) = delete;

    int identifier() const override { return m_identifier; }
    std::string mainFrameUrl() const override;
    bool isPopup() const override { return m_popup; }
    void reload() override;
    void loadUrl(const std::string& url) override { load(url); }
    void loadHtml(const std::string& html, const std::string& baseUrl) override;
    void close() override;
    bool sendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) override;

    void load(const std::string& url);
    // Opens a pop-up the client allowed, where the client placed it (the window layer's part);
    // without one the pop-up is dropped.
    using NewWindowHandler = std::function<void(QWebEngineNewWindowRequest&, const engine::PopupWindowInfo&)>;
    void setNewWindowHandler(NewWindowHandler handler) { m_newWindowHandler = std::move(handler); }
    // The name the page gave the pop-up of that address (taken once; empty when it gave none), or
    // nothing when the page opened no pop-up of it.
    std::optional<std::string> takePopupName(const std::string& url);
    // A navigation the page wants: true when the client lets it happen.
    bool acceptNavigation(const QUrl& url, bool isMainFrame, bool backForward, bool clientInitiated, bool redirect);
    // The name of the frame whose navigation was redirected to that address, when one was.
    std::optional<std::string> nameOfRedirectedFrame(const std::string& url) const;
    // Receives every message of the page (and those sent to the browser side through the handle).
    void setMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }

    // Null once the page is closed.
    QWebEnginePage* page() const;
    engine::Client* client() const { return m_client; }
    // The main frame as the client's callbacks describe it.
    engine::FrameInfo mainFrame() const;
    // A view showing the page, made on first use and owned by the browser.
    QWebEngineView* view();
    // The frames of the page's current document as its frame reporter told them (shared with the
    // page's request checks).
    const std::shared_ptr<FrameRegistry>& frames() const { return m_frames; }
    // Which hops of the page's navigations may carry the client's headers, for its request check.
    QtClientHeaderHops& clientHeaderHops() const { return *m_headerHops; }
    // The functions of the page's current main document; null before its first document and
    // between documents.
    const PageBindings* bindings() const { return m_bindings.get(); }
    // The page's channel (of its isolated world), for objects besides the bridge's own.
    QWebChannel* webChannel() const { return m_channel.get(); }

    // Registers the delegate's start script anew for the documents to come (before each main-frame
    // navigation), so that what it reads of the settings is current.
    void refreshStartScript();

    // Runs the client's callback with this browser, when there is a client and a page.
    template <typename Callback>
    void toClient(Callback&& callback)
    {
        if (m_client != nullptr && !m_page.isNull()) {
            const std::shared_ptr<QtBrowser> self = shared_from_this();
            callback(*m_client, self);
        }
    }

private:
    // After a renderer's end: whether the page that came back has the client's scripts, else hands
    // them to the engine again and reloads (a bounded number of times).
    void checkScriptsAfterRendererEnd();
    explicit QtBrowser(int identifier);
    bool pagePostWithinBounds(const QString& kind, const QString& payload);
    void onPagePost(const std::string& kind, const std::string& payload);
    void onFrameReport(const std::string& payload);
    PageBindings& bindingsOfThisDocument();
    void onMainLoadStarted();
    // Keeps a text for the page's callback until the page has registered it (bounded).
    void holdForCallback(const std::string& text);
    void deliverHeldTexts();
    // Of PageBindings::Page.
    void sendToBrowserProcess(const engine::ProcessMessage& message) override { deliverToClient(message); }
    void callCallback(const std::string& text) override;
    void evaluate(const std::string& id, const std::string& script) override;
    void rememberForLaterFrames(const std::string& id, const std::string& script) override;
    void forgetRemembered() override { forgetInjections(); }
    void deliverToClient(const engine::ProcessMessage& message);
    void forgetInjections();
    bool bridgeOpen() const;
    bool documentMayUseBridge(const std::string& url) const;
    void connectPage();

    const int m_identifier;
    std::unique_ptr<QtPageChannel> m_channelObject;
    std::unique_ptr<QWebChannel> m_channel;
    QPointer<QWebEnginePage> m_page;
    // A closed page waiting for its deferred deletion; it must not outlive the channel it uses.
    QPointer<QWebEnginePage> m_closedPage;
    QPointer<QWebEngineView> m_view;
    MessageHandler m_messageHandler;
    engine::Client* m_client = nullptr;
    bool m_closed = false;
    // The documents that may talk to the client (the page's scripts decide by the same list when
    // each document is created).
    std::vector<std::string> m_bridgePages;
    bool m_bridgeForEveryPage = false;
    QSet<QString> m_injectedScriptNames;
    std::shared_ptr<FrameRegistry> m_frames;
    std::unique_ptr<QtClientHeaderHops> m_headerHops;
    std::unique_ptr<PageBindings> m_bindings;
    // Texts for the page's callback that the client sent before the page's registration reached
    // it: the registration crosses the page's channel after the page's scripts ran, often after the
    // engine told of the load's end, and even later on a busy machine. They reach the callback in
    // their order once it is registered; a new load of the page drops them.
    std::vector<std::string> m_heldTexts;
    std::size_t m_heldBytes = 0;
    bool m_heldOverflowTold = false;
    bool m_pagePostRefusalTold = false;
    bool m_popup = false;
    // Reloads since the renderer last ended whose page came up without the client's scripts; -1
    // while no renderer has ended since the page last came up with them.
    int m_reloadsAfterRendererEnd = -1;
    std::shared_ptr<engine::PageDelegate> m_delegate;
    NewWindowHandler m_newWindowHandler;
    std::string m_popupUrl;
    // The client asked for a document of its own text: its navigation is the client's.
    bool m_clientLoadPending = false;
    // The latest sub-frame navigation (a redirect's source, as far as the frame's name and the
    // redirect's report go) and the frame it was for; the addresses sub-frames were redirected to,
    // with their frames' names (the newest last, a few only).
    std::string m_lastSubFrameUrl;
    engine::FrameInfo m_lastSubFrame;
    std::vector<std::pair<std::string, engine::FrameInfo>> m_redirectedFrames;
    // The names pages gave their latest pop-ups, oldest first: (address, name).
    std::vector<std::pair<std::string, std::string>> m_popupNames;
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
};

}  // namespace tolvan::browser::internals::qtwebengine
