/*
 * Runs a CefClientHandler against pages in real QtBrowser objects and checks what comes out of it:
 * load results, actions, page messages, draggable regions, problem reports and log lines. A page's
 * events reach the handler while the Qt loop turns, and what the handler publishes waits in the
 * ClientMonitorRegistry until serviceCalls(). The fixture's pumpFor() does both, so a test opens a
 * page, pumps until a line or counter shows up, and then reads the recorded values. The transport
 * of the ProblemReportSender is shared by the whole process, so the fixture sets it on
 * construction and clears it on destruction.
 */
#include "browser/CefBrowserMonitor.h"
#include "browser/MessagesToJsPublisher.h"
#include "browser/QovAccessTokenExpiredForWebContentAction.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/PresenceAndUpdateBridge.h"
#include "frontend_communication/SendLoadEventAction.h"
#include "frontend_communication/legacy/MessagesFromJSMonitor.h"
#include "presence/PresenceActions.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <Poco/Delegate.h>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gmock/gmock.h>

#include <csignal>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// What the handler publishes, as names and texts, delivered at each pump.
class HandlerOutput : public communication::ActionMonitor, public LoadPageResultMonitor, public CefBrowserMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        // An action of another type matches no branch and leaves no line, so a test sees just the
        // three kinds named here.
        if (const auto* event = dynamic_cast<const frontend_communication::SendLoadEventAction*>(&action)) {
            lines.push_back("load event " + std::to_string(event->frameLoadEventData().httpStatusCode));
        } else if (dynamic_cast<const QovAccessTokenExpiredForWebContentAction*>(&action) != nullptr) {
            lines.push_back("token expired");
        } else if (dynamic_cast<const communication::ToggleSearchAction*>(&action) != nullptr) {
            lines.push_back("search");
        }
    }
    void handleLoadPageSucceeded(const std::string&, std::uint32_t status) override
    {
        lines.push_back("succeeded " + std::to_string(status));
    }
    void handleLoadPageFailed(const std::string&, const std::string&, std::uint32_t code) override
    {
        // The code comes as an unsigned number although the engine's errors are negative. The cast
        // brings the sign back: 4294967191 is written as "failed -105".
        lines.push_back("failed " + std::to_string(static_cast<std::int32_t>(code)));
    }
    void handleDraggableRegionsChanged(int, const std::string&,
                                       const std::vector<engine::DraggableRegion>& regions) override
    {
        // A region is written as its top and height, so a draggable strip of 40 pixels at the top
        // of the page gives "region 0 40 drag". Left edge and width are left out, and an empty
        // list adds no line.
        for (const engine::DraggableRegion& region : regions) {
            lines.push_back("region " + std::to_string(region.y) + " " + std::to_string(region.height) +
                            (region.draggable ? " drag" : " no-drag"));
        }
    }
    bool has(const std::string& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }
    std::size_t count(const std::string& line) const
    {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> lines;
};

class ClientHandlerEngineTest : public testing_support::EngineTest {
protected:
    ClientHandlerEngineTest()
    {
        // From here on the reports of this process land in m_reports, where a test can count them.
        problem_reports::ProblemReportSender::instance().setTransport(m_reports);
        QObject::connect(&m_handler, &CefClientHandler::rendererTerminated, [this] { ++m_terminated; });
    }
    ~ClientHandlerEngineTest() override
    {
        // The browsers were created with a pointer to m_handler, so they are closed here, in the
        // destructor's body, while the handler and the other members still exist.
        for (const auto& browser : m_browsers) {
            browser->close();
        }
        // Delivers what closing has queued while m_output can still receive it.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        problem_reports::ProblemReportSender::instance().setTransport(nullptr);
    }

    // Starts the load and returns at once; the caller has to pump before anything of the page can
    // be seen. The browser is also kept in m_browsers, so a test may drop the result and the page
    // stays open until the fixture ends.
    std::shared_ptr<QtBrowser> open(const std::string& url)
    {
        m_browsers.push_back(
            QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions(), &m_handler));
        m_browsers.back()->load(url);
        return m_browsers.back();
    }
    // Services the queued monitor calls before asking the predicate, so that it judges up-to-date
    // lines and counters. Returns false when the state has not come within the time limit, which
    // is why callers wrap it in ASSERT_TRUE or EXPECT_TRUE.
    bool pumpFor(const std::function<bool()>& predicate)
    {
        return pumpUntil([&] {
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            return predicate();
        });
    }
    // Counts the page's "loaded" messages.
    void countLoads(QtBrowser& browser)
    {
        // Set this after open() and before the first pump: the page's messages arrive as the loop
        // turns, so an early "loaded" is still counted. The handler stays with the browser, and
        // loads after a renderer's end are counted too.
        browser.setMessageHandler([this](const engine::BrowserMessage& message) {
            if (message.message.getString(2) == "loaded") {
                ++m_loads;
            }
        });
    }

    // The order of these members matters. The handler is built from the queue, the token and the
    // game mode, which must therefore stand before it. The browsers stand after it, so they are
    // destroyed first and their pointer to the handler stays valid to the end.
    WindowInfoCreationQueue m_queue;
    browser::testing_support::SignedOutToken m_token;
    fundamentals::SingleGameMode m_singleGameMode;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    HandlerOutput m_output;
    CefClientHandler m_handler{m_queue, m_token, [] { return std::map<std::string, std::string>(); },
                               [] { return false; }, m_singleGameMode};
    std::vector<std::shared_ptr<QtBrowser>> m_browsers;
    int m_terminated = 0;
    int m_loads = 0;
};

class EnginePageMessages : public frontend_communication::legacy::MessagesFromJSMonitor {
public:
    void handleMessageFromJs(int id, const std::string& text) override
    {
        seen.push_back(std::to_string(id) + " " + text);
    }
    // Goes into the same list as the texts, as "7 loaded" for browser 7. A page that sent the text
    // "loaded" itself would give the same line, so pages used with this monitor send other texts.
    void handleTopFrameLoaded(int id) override { seen.push_back(std::to_string(id) + " loaded"); }
    std::size_t count(const std::string& line) const
    {
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), line));
    }
    std::vector<std::string> seen;
};

TEST_F(ClientHandlerEngineTest, APagesCommandsReachTheMonitorsAndTheirAnswersThePage)
{
    // Two monitors listen at once, to show that one page's load is told to both and not just to
    // the first. They exist before the page is opened and so miss nothing of it.
    EnginePageMessages first;
    EnginePageMessages second;
    const auto browser = open(testing_support::engineTestPageUrl("bridge.html", R"(<script>
registerCallbackWithNative(function (text) { sendToClient('answer ' + text); });
sendToClient('{"Command":"SetPresenceStatus","Arguments":{"status":"invisible"}}');
</script>)"));
    const std::string id = std::to_string(browser->identifier());
    // The page's script runs while the document is parsed, before the load ends. Once the load is
    // seen, its command must already be in the list, and the checks below need no further pump.
    ASSERT_TRUE(pumpFor([&] { return first.count(id + " loaded") == 1; })) << ::testing::PrintToString(first.seen);
    EXPECT_EQ(second.count(id + " loaded"), 1U);
    EXPECT_EQ(first.count(id + R"( {"Command":"SetPresenceStatus","Arguments":{"status":"invisible"}})"), 1U);

    // A full round: the text goes to the page, the registered callback puts "answer " before it
    // and sends it back. The comparison is of the whole text, so the order of the keys must
    // survive as well.
    MessagesToJsPublisher().publishSendToJs(browser, R"({"Arguments":{"state":"check_failed"},"Command":"X"})");
    ASSERT_TRUE(pumpFor([&] {
        return first.count(id + R"( answer {"Arguments":{"state":"check_failed"},"Command":"X"})") == 1;
    })) << ::testing::PrintToString(first.seen);
}

// The window controllers of one browser as the page controllers build them: its page's commands go
// to a dispatcher with the presence and self-update handlers, their messages back to the page.
class EngineTestBrowserManager : public frontend_communication::legacy::MessagesFromJSMonitor,
                                 public frontend_communication::MessageSender,
                                 public communication::ActionMonitor {
public:
    explicit EngineTestBrowserManager(engine::BrowserPtr browser) : m_browser(std::move(browser))
    {
        // Done in the constructor's body, when both the dispatcher and the handler have been
        // built. The destructor takes the handler out again before the members go, since
        // m_presence is destroyed ahead of the dispatcher that refers to it.
        m_dispatcher.registerPageHandler(m_presence);
    }
    ~EngineTestBrowserManager() override { m_dispatcher.unregisterPageHandler(m_presence); }

    void handleMessageFromJs(int id, const std::string& text) override
    {
        // The monitor is told of the pages of other browsers too; their commands must not reach
        // this browser's dispatcher.
        if (id == m_browser->identifier()) {
            m_dispatcher.dispatch(text);
        }
    }
    void publishToJs(const std::string& text) override { MessagesToJsPublisher().publishSendToJs(m_browser, text); }
    void handleAction(const communication::Action& action) override
    {
        if (const auto* request = dynamic_cast<const presence::PresenceChangeRequestedAction*>(&action)) {
            requested.push_back(static_cast<int>(request->presence()));
        }
    }
    std::vector<int> requested;

private:
    engine::BrowserPtr m_browser;
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
    frontend_communication::PresenceMessageHandler m_presence{*this};
    // Not registered with the dispatcher, as it takes no commands from the page: it is there for
    // the way out, through publishToJs().
    frontend_communication::SelfUpdateMessageSender m_updates{*this};
};

TEST_F(ClientHandlerEngineTest, APagesCommandReachesTheCoreAndTheCoresAnswerItsCallback)
{
    const auto browser = open(testing_support::engineTestPageUrl("presence.html", R"(<script>
registerCallbackWithNative(function (text) { sendToClient('got ' + text); });
sendToClient('{"Command":"SetPresenceStatus","Arguments":{"presence":"invisible"}}');
</script>)"));
    service_library::LogCapture log(4);
    EngineTestBrowserManager manager(browser);
    EnginePageMessages page;
    // The script registers its callback before it sends the command. Having seen the request, the
    // test knows the callback is in place and can publish the answer without losing it.
    ASSERT_TRUE(pumpFor([&] { return !manager.requested.empty(); }))
        << ::testing::PrintToString(page.seen) << ::testing::PrintToString(log.lines());
    // The page's word "invisible" arrives as the presence with the value 2, and exactly one
    // request is made of one command.
    EXPECT_EQ(manager.requested, (std::vector<int>{2}));

    communication::ActionPublisher().publishAction(std::make_unique<communication::SelfUpdateStateChangedAction>(
        communication::SelfUpdateStateChangedAction::State::CheckFailed, fundamentals::nullOpt));
    const std::string expected = std::to_string(browser->identifier()) +
                                 R"( got {"Arguments":{"state":"check_failed"},"Command":"TolvanUpdateStateChange"})";
    EXPECT_TRUE(pumpFor([&] { return page.count(expected) == 1; })) << ::testing::PrintToString(page.seen);
}

TEST_F(ClientHandlerEngineTest, ACrashedOrKilledRendererComesBack)
{
    const auto browser =
        open(testing_support::engineTestPageUrl("alive.html", "<script>sendToClient('loaded');</script>"));
    countLoads(*browser);
    // The process id must be above zero before it goes to kill(): with 0 the signal would go to
    // the test's own process group.
    ASSERT_TRUE(pumpFor([&] { return m_loads == 1 && browser->page()->renderProcessPid() > 0; }));
    ::kill(static_cast<pid_t>(browser->page()->renderProcessPid()), SIGSEGV);
    // The test does not call load() again, so the second "loaded" shows that the page was brought
    // back after the renderer ended.
    ASSERT_TRUE(pumpFor([&] { return m_terminated == 1 && m_loads == 2; }));
    ASSERT_EQ(m_reports->reports().size(), 1U);
    EXPECT_EQ(m_reports->reports()[0].properties().at("crashReason"), "Process crashed (TS_PROCESS_CRASHED).");

    // The page now runs in a new process, so its id is asked for afresh; the old one belongs to
    // the process that has ended.
    ASSERT_TRUE(pumpFor([&] { return browser->page()->renderProcessPid() > 0; }));
    ::kill(static_cast<pid_t>(browser->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(pumpFor([&] { return m_terminated == 2 && m_loads == 3; }));
    // A killed renderer is counted and its page comes back, but it adds no problem report: the one
    // from the crash stays the only one.
    EXPECT_EQ(m_reports->reports().size(), 1U);
}

TEST_F(ClientHandlerEngineTest, LoadResultsOfTheMainFrame)
{
    test_support::HttpsStandIn standIn;
    standIn.on("/denied", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::text(401, "<html><body>sign in again</body></html>");
    });
    standIn.on("/page", [](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(200, "<html><body>fine</body></html>");
        response.headers.emplace_back("Content-Type", "text/html");
        return response;
    });
    open(standIn.url("/denied"));
    ASSERT_TRUE(pumpFor([&] { return m_output.has("load event 401"); })) << ::testing::PrintToString(m_output.lines);
    // Read without another pump, so the expired token must have been published by the time the
    // load event was delivered, and once for the one answer of 401.
    EXPECT_EQ(m_output.count("token expired"), 1U);
    open(standIn.url("/page"));
    ASSERT_TRUE(pumpFor([&] { return m_output.has("succeeded 200"); })) << ::testing::PrintToString(m_output.lines);
    // A machine without a network (a namespace of its own, say) fails before the name lookup.
    open("https://no-such-host.invalid/");
    // Names under .invalid are reserved and never resolve. The lookup gives -105, and a machine
    // without a network gives -106, so either passes.
    ASSERT_TRUE(pumpFor([&] { return m_output.has("failed -105") || m_output.has("failed -106"); }))
        << ::testing::PrintToString(m_output.lines);
}

TEST_F(ClientHandlerEngineTest, TheFindShortcutInOwnFramesAndDraggableRegions)
{
    const auto browser = open(testing_support::engineTestPageUrl(
        "frames-and-regions.html",
        R"(<html><body style="margin:0"><div style="-webkit-app-region: drag; height: 40px">title</div>
<iframe name="webContent" srcdoc="<input id=field>"></iframe><iframe name="ad" srcdoc="<input id=field>"></iframe>
<script>sendToClient('loaded');</script></body></html>)"));
    countLoads(*browser);
    QWebEngineView* view = browser->view();
    view->resize(400, 300);
    view->show();
    // Key events are sent to the view's focus proxy, which is there only once the engine has made
    // its widget; a loaded page alone is not enough to go on.
    ASSERT_TRUE(pumpFor([&] { return m_loads == 1 && view->focusProxy() != nullptr; }));
    EXPECT_TRUE(pumpFor([&] { return m_output.has("region 0 40 drag"); })) << ::testing::PrintToString(m_output.lines);

    // Puts the focus into the field of the named frame and then presses and releases F there. The
    // script can reach into the frames because a srcdoc document has the origin of its parent.
    const auto pressIn = [&](const char* frameName, Qt::KeyboardModifiers modifiers) {
        bool focused = false;
        browser->page()->runJavaScript(
            QStringLiteral("document.querySelector('iframe[name=%1]').contentDocument.getElementById('field').focus();"
                           "document.activeElement.name")
                .arg(QString::fromUtf8(frameName)),
            [&focused](const QVariant&) { focused = true; });
        // The script runs in another process. The keys must wait for its answer, or they would go
        // to whichever frame had the focus before.
        EXPECT_TRUE(pumpFor([&] { return focused; }));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F, modifiers, QStringLiteral("f"));
        QCoreApplication::sendEvent(view->focusProxy(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F, modifiers, QStringLiteral("f"));
        QCoreApplication::sendEvent(view->focusProxy(), &release);
    };
    // The two presses that must do nothing come first: Ctrl+F in a foreign frame, and a plain F in
    // the own one. When the third brings "search", an action from either of them would be in the
    // list as well, so a count of one rules them out.
    pressIn("ad", Qt::ControlModifier);
    pressIn("webContent", Qt::NoModifier);
    pressIn("webContent", Qt::ControlModifier);
    ASSERT_TRUE(pumpFor([&] { return m_output.has("search"); }));
    EXPECT_EQ(m_output.count("search"), 1U);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(ClientHandlerEngineTest, DownloadsGoToTheUsersBrowserAndTheLastCloseEndsTheLoop)
{
    test_support::HttpsStandIn standIn;
    standIn.on("/file", [](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(200, "file content");
        response.headers.emplace_back("Content-Type", "application/octet-stream");
        response.headers.emplace_back("Content-Disposition", "attachment; filename=file.bin");
        return response;
    });
    std::vector<std::string> opened;
    // Records the address in place of opening it, and answers true as if it had been opened.
    m_handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::string fileUrl = standIn.url("/file");
    standIn.on("/links", [](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(
            200, "<html><body><a id=link download href='/file'>x</a><script>link.click();</script></body></html>");
        response.headers.emplace_back("Content-Type", "text/html");
        return response;
    });
    open(standIn.url("/links"));
    ASSERT_TRUE(pumpFor([&] { return !opened.empty(); })) << standIn.hits("/file");
    EXPECT_EQ(opened, (std::vector<std::string>{fileUrl}));

    service_library::LogCapture log(8, {"Browser"});
    // The close has to run inside exec(): a quit asked for before the loop starts has no effect,
    // and exec() would then not return. The zero timer fires on the loop's first turns.
    QTimer::singleShot(0, &m_handler, [this] { m_handler.closeAllBrowsers(true); });
    // Returns when the handler quits the loop after the last browser is gone. Without that the
    // test would hang here rather than fail.
    QCoreApplication::exec();
    EXPECT_EQ(log.count("Closing all 1 browsers with force=true."), 1U);
    EXPECT_EQ(log.count("Quitting message loop."), 1U);
    EXPECT_TRUE(m_handler.aliveBrowsers().empty());
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
