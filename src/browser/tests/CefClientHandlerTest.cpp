#include "browser/internals/CefClientHandler.h"

#include "browser/CefBrowserMonitor.h"
#include "browser/QovAccessTokenExpiredForWebContentAction.h"
#include "browser/ShowRendererFailureDialogAction.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/SendLoadEventAction.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/ManualClock.h"
#include <Poco/Delegate.h>

#include <QObject>
#include <gmock/gmock.h>

#include <thread>

namespace tolvan::browser::internals {
namespace {

using testing_support::RecordingBrowser;
using Clock = std::chrono::system_clock;

// The browser helper's logs, which the renderer reports attach.
const std::vector<std::string> cefReportLogs{"ClientHelper.log", "ClientHelper-MainWindow.log",
                                             "ClientHelper-FriendsWindow.log", "ClientHelper-Gpu.log", "cef.log"};

// The message of the error of that type the call throws, or "no error".
template <typename Error, typename Call>
std::string thrownMessage(Call&& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.message();
    }
    return "no error";
}

// Every action published, kept, in order.
class KeptActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { actions.push_back(action.clone()); }
    template <typename ActionType>
    std::vector<const ActionType*> of() const
    {
        std::vector<const ActionType*> found;
        for (const auto& action : actions) {
            if (const auto* typed = dynamic_cast<const ActionType*>(action.get())) {
                found.push_back(typed);
            }
        }
        return found;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& action : actions) {
            result.push_back(typeid(*action).name());
        }
        return result;
    }
    std::vector<std::unique_ptr<communication::Action>> actions;
};

class LoadResults : public LoadPageResultMonitor, public CefBrowserMonitor {
public:
    void handleLoadPageSucceeded(const std::string& url, std::uint32_t status) override
    {
        results.push_back("ok " + url + " " + std::to_string(status));
    }
    void handleLoadPageFailed(const std::string& url, const std::string& text, std::uint32_t code) override
    {
        results.push_back("failed " + url + " " + text + " " + std::to_string(static_cast<std::int32_t>(code)));
    }
    void handleDraggableRegionsChanged(int id, const std::string&,
                                       const std::vector<engine::DraggableRegion>& regions) override
    {
        results.push_back("regions " + std::to_string(id) + " " + std::to_string(regions.size()));
    }
    std::vector<std::string> results;
};

class CefClientHandlerTest : public ::testing::Test {
protected:
    CefClientHandlerTest()
    {
        problem_reports::ProblemReportSender::instance().setTransport(m_reports);
        QObject::connect(&m_handler, &CefClientHandler::rendererTerminated, [this] { ++m_terminatedSignals; });
    }
    ~CefClientHandlerTest() override
    {
        testing_support::serviceBrowserCalls();
        problem_reports::ProblemReportSender::instance().setTransport(nullptr);
    }

    std::shared_ptr<RecordingBrowser> open(int identifier)
    {
        auto browser = std::make_shared<RecordingBrowser>(identifier);
        browser->client = &m_handler;
        m_handler.OnAfterCreated(browser);
        return browser;
    }

    WindowInfoCreationQueue m_queue;
    testing_support::SignedOutToken m_token;
    fundamentals::SingleGameMode m_singleGameMode;
    test_support::ManualClock<Clock> m_clock{Clock::time_point(std::chrono::hours(1000))};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    KeptActions m_actions;
    CefClientHandler m_handler{
        m_queue,          m_token, [] { return std::map<std::string, std::string>(); }, [] { return false; },
        m_singleGameMode, m_clock};
    int m_terminatedSignals = 0;
};

TEST_F(CefClientHandlerTest, TheThirdCrashWithinAMinuteShutsTheClientDown)
{
    service_library::LogCapture log;
    const auto browser = open(1);
    m_handler.OnRenderProcessTerminated(browser, engine::RenderTermination::Crashed);
    m_clock.advance(std::chrono::seconds(20));
    m_handler.OnRenderProcessTerminated(browser, engine::RenderTermination::Crashed);
    EXPECT_EQ(browser->reloads, 2);
    EXPECT_EQ(m_terminatedSignals, 2);
    EXPECT_FALSE(m_handler.maxRendererRestartsExceeded());

    m_clock.advance(std::chrono::seconds(39));
    m_handler.OnRenderProcessTerminated(browser, engine::RenderTermination::Crashed);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(browser->reloads, 2);
    EXPECT_EQ(m_terminatedSignals, 2);
    EXPECT_EQ(log.count("CEF-originated client shutdown requested. Renderer restart limit exceeded"), 1U);
    const problem_reports::LegacyProblemReport crashed(
        "Rendered-Process-Crashed", {{"crashReason", "Process crashed (TS_PROCESS_CRASHED)."}}, {}, cefReportLogs);
    // A crash's report goes out once in ten minutes: the later crashes add none.
    EXPECT_EQ(m_reports->reports(),
              (std::vector<problem_reports::LegacyProblemReport>{
                  crashed, problem_reports::LegacyProblemReport("Rendered-Restarts-Exceeded",
                                                                {{"frameName", ""}, {"trayState", "unknown"}}, {},
                                                                cefReportLogs)}));
    EXPECT_EQ(m_actions.names(), (std::vector<std::string>{typeid(ShowRendererFailureDialogAction).name(),
                                                           typeid(communication::RequestClientShutdownAction).name()}));
}

TEST_F(CefClientHandlerTest, CrashesSpreadOverMoreThanAMinuteAndOtherEndsReload)
{
    const auto browser = open(1);
    // Each ending's report is looked at here; the ten minutes between two of a type are not.
    auto& reporter = problem_reporter::legacy::ProblemReporter::Instance();
    for (int crash = 0; crash < 4; ++crash) {
        reporter.clearCoolDowns();
        m_handler.OnRenderProcessTerminated(browser, engine::RenderTermination::Crashed);
        m_clock.advance(std::chrono::seconds(31));
    }
    for (const auto ending :
         {engine::RenderTermination::Killed, engine::RenderTermination::Abnormal, engine::RenderTermination::Normal}) {
        reporter.clearCoolDowns();
        m_handler.OnRenderProcessTerminated(browser, ending);
    }
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(browser->reloads, 7);
    EXPECT_EQ(m_terminatedSignals, 7);
    EXPECT_TRUE(m_actions.actions.empty());
    const std::vector<problem_reports::LegacyProblemReport>& reports = m_reports->reports();
    ASSERT_EQ(reports.size(), 6U);
    EXPECT_EQ(reports[4],
              problem_reports::LegacyProblemReport(
                  "Rendered-Process-Crashed",
                  {{"crashReason", "Process terminated abnormally (TS_ABNORMAL_TERMINATION)."}}, {}, cefReportLogs));
    EXPECT_EQ(reports[5], problem_reports::LegacyProblemReport(
                              "Rendered-Process-Crashed", {{"crashReason", "Process terminated."}}, {}, cefReportLogs));
}

TEST_F(CefClientHandlerTest, TheTrayStateGoesIntoTheLimitReport)
{
    const auto browser = open(1);
    communication::ActionPublisher().publishAction(
        std::make_unique<communication::TrayStateChangedAction>(fundamentals::TrayState::MinimizedToTray));
    testing_support::serviceBrowserCalls();
    for (int crash = 0; crash < 3; ++crash) {
        m_handler.OnRenderProcessTerminated(browser, engine::RenderTermination::Crashed);
    }
    // The first crash's report and the limit's; later crashes within ten minutes add none.
    ASSERT_EQ(m_reports->reports().size(), 2U);
    EXPECT_EQ(m_reports->reports()[1].properties().at("trayState"), "minimizedToTray");
}

TEST_F(CefClientHandlerTest, LoadEndsReportTokenExpiryAndSuccess)
{
    service_library::LogCapture log(8, {"Browser"});
    LoadResults results;
    const auto browser = open(1);
    browser->url = "https://127.0.0.1/page";
    const engine::FrameInfo frame{4294967296, "", "https://127.0.0.1/page", true};
    m_handler.OnLoadEnd(browser, frame, 401);
    m_handler.OnLoadEnd(browser, frame, 200);
    m_handler.OnLoadEnd(browser, frame, 404);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(log.count("Got HttpUnauthorized from Cef for URL https://127.0.0.1/page. Notifying about Access token "
                        "expiration."),
              1U);
    const auto expired = m_actions.of<QovAccessTokenExpiredForWebContentAction>();
    ASSERT_EQ(expired.size(), 1U);
    EXPECT_EQ(expired[0]->webContent().url(), "https://127.0.0.1/page");
    EXPECT_EQ(expired[0]->webContent().identifier(), 4294967296U);
    const auto events = m_actions.of<frontend_communication::SendLoadEventAction>();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0]->frameLoadEventData(),
              frontend_communication::FrameLoadEventData::CreateLoadEndData(4294967296, "", frame.url, 401));
    EXPECT_EQ(events[2]->frameLoadEventData().httpStatusCode, 404);
    EXPECT_EQ(results.results, (std::vector<std::string>{"ok https://127.0.0.1/page 200"}));

    // The sign-in side clears the frame, and reloads it once the token is fresh.
    const std::unique_ptr<WebContent> content = expired[0]->webContent().clone();
    content->clearContent();
    content->reload();
    EXPECT_EQ(browser->loads, (std::vector<std::string>{"html: @https://127.0.0.1/page", "https://127.0.0.1/page"}));
}

TEST_F(CefClientHandlerTest, OnlyRealLoadErrorsAreReported)
{
    LoadResults results;
    const auto browser = open(1);
    const engine::FrameInfo frame{1, "", "https://a.invalid/", true};
    m_handler.OnLoadError(browser, frame, -3, "net::ERR_ABORTED", frame.url);
    m_handler.OnLoadError(browser, frame, 0, "", frame.url);
    m_handler.OnLoadError(browser, frame, -105, "net::ERR_NAME_NOT_RESOLVED", frame.url);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(results.results, (std::vector<std::string>{"failed https://a.invalid/ net::ERR_NAME_NOT_RESOLVED -105"}));
}

TEST_F(CefClientHandlerTest, TheMainPageMustBeGivenAndExist)
{
    const auto browser = open(1);
    EXPECT_EQ(thrownMessage<error_handling::TracedError>([&] { m_handler.setMainPage(""); }),
              "Cannot load an empty URL for the main page.");
    EXPECT_EQ(thrownMessage<error_handling::NonRecoverableErrorNotification>(
                  [&] { m_handler.setMainPage("file:///nonexistent/main.html"); }),
              "The main page to load 'file:///nonexistent/main.html' does not exist.");
    EXPECT_TRUE(browser->loads.empty());
    m_handler.setMainPage("https://127.0.0.1/main");
    EXPECT_EQ(browser->loads, (std::vector<std::string>{"https://127.0.0.1/main"}));
}

TEST_F(CefClientHandlerTest, ClosingTheLastBrowserEndsTheLoopAndClosingWorksFromAnyThread)
{
    service_library::LogCapture log(8, {"Browser"});
    const auto first = open(1);
    const auto second = open(2);
    EXPECT_EQ(m_handler.aliveBrowsers(), (std::set<int>{1, 2}));
    EXPECT_EQ(m_handler.mainBrowser(), first);
    std::thread([this] { m_handler.closeAllBrowsers(true); }).join();
    EXPECT_TRUE(m_handler.isClosing());
    EXPECT_FALSE(log.contains("Closing all"));
    ASSERT_TRUE(test_support::processEventsUntil([&] { return m_handler.aliveBrowsers().empty(); }));
    EXPECT_EQ(log.count("Closing all 2 browsers with force=true."), 1U);
    EXPECT_EQ(log.count("Quitting message loop."), 1U);
    EXPECT_EQ(m_handler.mainBrowser(), nullptr);
    EXPECT_FALSE(m_handler.OnProcessMessageReceived(first, engine::ProcessId::Renderer, engine::ProcessMessage("x")));
}

TEST_F(CefClientHandlerTest, PageMessagesReachTheirBrowsersEndpoint)
{
    const auto browser = open(3);
    std::vector<std::string> received;
    struct Receiver {
        std::vector<std::string>* received;
        void on(const void*, BrowserMessage& message) { received->push_back(message.message.getString(2)); }
    } receiver{&received};
    m_handler.ipcOf(3)->messageReceived += Poco::delegate(&receiver, &Receiver::on);
    engine::ProcessMessage message("messageClient");
    message.setString(2, "hi");
    EXPECT_TRUE(m_handler.OnProcessMessageReceived(browser, engine::ProcessId::Renderer, message));
    m_handler.ipcOf(3)->messageReceived -= Poco::delegate(&receiver, &Receiver::on);
    EXPECT_EQ(received, (std::vector<std::string>{"hi"}));
    EXPECT_EQ(m_handler.ipcOf(4), nullptr);
}

TEST_F(CefClientHandlerTest, TheFindShortcutTogglesTheSearchOnlyInOwnFrames)
{
    const auto browser = open(1);
    struct Row {
        std::optional<engine::FrameInfo> frame;
        engine::KeyEvent event;
        int searches;
    };
    const engine::FrameInfo own{7, "webContent", "", false};
    const std::vector<Row> rows = {
        {own, {engine::KeyEvent::keyF, engine::KeyEvent::controlDown}, 1},
        {engine::FrameInfo{7, "WEBCONTENT", "", false},
         {engine::KeyEvent::keyF, engine::KeyEvent::commandDown | 0x1},
         1},
        {engine::FrameInfo{8, "ad", "", false}, {engine::KeyEvent::keyF, engine::KeyEvent::controlDown}, 0},
        {own, {engine::KeyEvent::keyF, 0}, 0},
        {own, {0x47, engine::KeyEvent::controlDown}, 0},
        {std::nullopt, {engine::KeyEvent::keyF, engine::KeyEvent::controlDown}, 0},
    };
    for (const Row& row : rows) {
        KeptActions actions;
        EXPECT_FALSE(m_handler.OnPreKeyEvent(browser, row.event, row.frame));
        testing_support::serviceBrowserCalls();
        EXPECT_EQ(static_cast<int>(actions.of<communication::ToggleSearchAction>().size()), row.searches)
            << (row.frame ? row.frame->name : "no frame");
    }
}

TEST_F(CefClientHandlerTest, MenusDownloadsDialogsAndDragsStayOutOfTheClient)
{
    const auto browser = open(1);
    engine::ContextMenuModel menu{{"Back", "Reload"}};
    m_handler.OnBeforeContextMenu(browser, engine::FrameInfo{}, menu);
    EXPECT_TRUE(menu.items.empty());

    std::vector<std::string> opened;
    m_handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    m_handler.OnBeforeDownload(browser, "https://x/y");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x/y"}));

    EXPECT_FALSE(m_handler.OnFileDialog(browser));
    m_singleGameMode.enabled = true;
    EXPECT_TRUE(m_handler.OnFileDialog(browser));
    EXPECT_TRUE(m_handler.OnDragEnter(browser, engine::DragData{false}));
    EXPECT_FALSE(m_handler.OnDragEnter(browser, engine::DragData{true}));
    EXPECT_TRUE(m_handler.OnQuotaRequest(browser, "https://x", 1LL << 40));
}

TEST_F(CefClientHandlerTest, DragRegionsOfLiveBrowsersOnlyUntilClosing)
{
    service_library::LogCapture log;
    LoadResults results;
    const auto live = open(1);
    m_handler.OnDraggableRegionsChanged(live, {{0, 0, 100, 40, true}});
    m_handler.OnDraggableRegionsChanged(std::make_shared<RecordingBrowser>(7), {{0, 0, 100, 40, true}});
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(results.results, (std::vector<std::string>{"regions 1 1"}));
    EXPECT_EQ(log.count("Won't change draggable regions of browser (ID 7), because it is dead."), 1U);

    m_handler.closeAllBrowsers(false);
    m_handler.OnDraggableRegionsChanged(live, {{0, 0, 100, 40, true}});
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(results.results.size(), 1U);
}

TEST(QovAccessTokenExpiredForWebContentActionTest, AnEmptyContentIsRefused)
{
    EXPECT_EQ(thrownMessage<error_handling::TracedError>(
                  [] { QovAccessTokenExpiredForWebContentAction action(std::unique_ptr<WebContent>{}); }),
              "WebContent cannot be null");
}

TEST(SendLoadEventActionTest, ACloneOutlivesItsOriginal)
{
    std::unique_ptr<communication::Action> clone;
    {
        const frontend_communication::SendLoadEventAction action(
            frontend_communication::FrameLoadEventData::CreateLoadRedirectData(5, "webContent", "https://a/",
                                                                               "https://b/"));
        clone = action.clone();
    }
    const auto& copy = dynamic_cast<const frontend_communication::SendLoadEventAction&>(*clone);
    EXPECT_EQ(copy.frameLoadEventData(),
              frontend_communication::FrameLoadEventData(frontend_communication::FrameLoadEvent::LoadRedirect, 5,
                                                         "webContent", "https://a/", 0, "https://b/"));
}

}  // namespace
}  // namespace tolvan::browser::internals
