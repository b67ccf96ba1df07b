/*
 * Runs a real engine page through a CefClientHandler and checks where its navigations end up and
 * in which order a frame's load events are told. Both tests build the handler, create a QtBrowser
 * on it, load a page written on the spot and pump until the expected record shows up. Records come
 * from plain callbacks given to the handler or browser and from monitors. Waits that depend on a
 * monitor call the registry's serviceCalls() on each poll, the others do not.
 */
#include "browser/CefBrowserMonitor.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/FrameLoadEventData.h"
#include "frontend_communication/SendLoadEventAction.h"
#include "frontend_communication/WindowIds.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <gmock/gmock.h>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// Keeps the reported names in order of arrival. Only the named chat window may leave an entry, so
// a link or unnamed pop-up told here would shift names[0].
class PopupsSeen : public CefBrowserMonitor {
public:
    void handleOnBeforePopup(const JSPopupWindow& window) override { names.push_back(window.name); }
    std::vector<std::string> names;
};

TEST(NavigationEngineTest, WebAddressesOfTheMainFrameAndUnnamedPopUpsOpenOutside)
{
    ASSERT_TRUE(QtEngine::engineProcessAvailable()) << QtEngine::missingEngineMessage;
    test_support::HttpsStandIn standIn;
    WindowInfoCreationQueue queue;
    browser::testing_support::SignedOutToken token;
    fundamentals::SingleGameMode singleGameMode;
    // The queue, token and game mode are declared before the handler and therefore destroyed after
    // it.
    CefClientHandler handler(
        queue, token, [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode);
    std::vector<std::string> opened;
    // The replacement only notes the address, so opened[0] and opened[1] are the first and second
    // address sent out. It writes to a local by reference, which is why the browser is closed
    // before the test ends.
    handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    PopupsSeen popups;
    const auto browser =
        QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions(), &handler);
    std::vector<std::string> windowsOpened;
    // The request is never given a page to open in, so no second window comes up. The address
    // alone shows that the request got this far.
    browser->setNewWindowHandler([&](QWebEngineNewWindowRequest& request, const engine::PopupWindowInfo&) {
        windowsOpened.push_back(request.requestedUrl().toString().toStdString());
    });
    const std::string page = testing_support::engineTestPageUrl(
        "navigation.html", "<html><body><a id=link href='" + standIn.url("/linked") + "'>x</a></body></html>");
    browser->load(page);
    ASSERT_TRUE(pumpUntil([&] { return browser->bindings() != nullptr; }));

    // Capturing starts after the page has loaded, so the log checks see nothing from the set-up.
    service_library::LogCapture log;
    browser->page()->runJavaScript(QStringLiteral("document.getElementById('link').click();"));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], standIn.url("/linked"));
    EXPECT_TRUE(log.contains("opened in the external browser"));

    browser->page()->runJavaScript(
        QStringLiteral("window.open('%1');").arg(QString::fromStdString(standIn.url("/unnamed"))));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], standIn.url("/unnamed"));
    EXPECT_TRUE(log.contains("Popup for URL " + standIn.url("/unnamed") + " forwarded to external browser."))
        << ::testing::PrintToString(log.lines());

    // The arg() call with two values fills both places in one pass, so a percent sign in the
    // address cannot be taken for the second place.
    browser->page()->runJavaScript(QStringLiteral("window.open('%1', '%2');")
                                       .arg(QString::fromStdString(standIn.url("/chat")),
                                            QString::fromStdString(frontend_communication::constants::chatWindowId)));
    ASSERT_TRUE(pumpUntil([&] {
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return popups.names.size() == 1;
    }));
    EXPECT_EQ(popups.names[0], frontend_communication::constants::chatWindowId);
    // The list is compared as a whole: the chat address is there once, and neither the link nor
    // the unnamed pop-up came through the new-window handler.
    EXPECT_EQ(windowsOpened, (std::vector<std::string>{standIn.url("/chat")}));
    EXPECT_EQ(opened.size(), 2U);
    EXPECT_EQ(browser->mainFrameUrl(), page);
    // Both counts are unsigned, so their sum is 0 only if each is 0: the two addresses were handed
    // out without being requested by the engine.
    EXPECT_EQ(standIn.hits("/linked") + standIn.hits("/unnamed"), 0U);
    browser->close();
    // One more round of calls while the monitor and the recording vectors still exist.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {
namespace {

// The frame-load events of the handler, as "event url redirect" lines.
class FrameEventsSeen : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        // Other actions pass through the same monitor; the cast gives null for them and they are
        // skipped.
        if (const auto* event = dynamic_cast<const frontend_communication::SendLoadEventAction*>(&action)) {
            const frontend_communication::FrameLoadEventData& data = event->frameLoadEventData();
            if (data.event != frontend_communication::FrameLoadEvent::LoadEnd) {
                lines.push_back(fmt::format("{} {} {}", data.event, data.url, data.redirectUrl));
            }
        }
    }
    std::vector<std::string> lines;
};

TEST(NavigationEngineTest, AFramesRedirectsAreToldBeforeItsLoadStart)
{
    ASSERT_TRUE(QtEngine::engineProcessAvailable()) << QtEngine::missingEngineMessage;
    test_support::HttpsStandIn standIn;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"/a", "/b"}, {"/b", "/c"}}) {
        const std::string target = standIn.url(to);
        // Each path answers 302 with the next address, so a request for /a goes on to /b and then
        // /c. The target is copied into the lambda because the answer is given after this loop
        // turn has ended.
        standIn.on(from, [target](const test_support::RecordedRequest&) {
            auto response = test_support::ScriptedResponse::text(302, "");
            response.headers.emplace_back("Location", target);
            return response;
        });
    }
    // The stand-in is the client's own service: its documents load in any frame, before the page
    // has named its frames.
    preferences::ConfigurationProvider::initialize(
        json::Object::parse(R"({"end_points": {"users": ")" + standIn.host() + R"("}})"),
        preferences::EndpointOverrides::Enabled);
    // The image adds a request below the frame's document. An event told for it before the check
    // would break the exact list at the end.
    standIn.on("/c", [](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(200, "<html><body>c<img src='/image'></body></html>");
        response.headers = {{"Content-Type", "text/html"}};
        return response;
    });
    WindowInfoCreationQueue queue;
    browser::testing_support::SignedOutToken token;
    fundamentals::SingleGameMode singleGameMode;
    CefClientHandler handler(
        queue, token, [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode);
    FrameEventsSeen events;
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    const auto browser = QtBrowser::create(testing_support::engineTestProfile(), options, &handler);
    browser->load(testing_support::engineTestPageUrl(
        "redirects.html", "<html><body><iframe name='other' src='" + standIn.url("/a") + "'></iframe></body></html>"));
    // A load start has no redirect address, so the line format leaves a space at its end; without
    // it here the comparison would never match.
    const std::string loadStartC = "LoadStart " + standIn.url("/c") + " ";
    ASSERT_TRUE(pumpUntil([&] {
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return std::count(events.lines.begin(), events.lines.end(), loadStartC) == 1;
    })) << ::testing::PrintToString(events.lines);
    std::vector<std::string> frameLines;
    for (const std::string& line : events.lines) {
        if (line.find(standIn.url("/")) != std::string::npos) {
            frameLines.push_back(line);
        }
    }
    // Comparing the full list checks order and absence together: two redirects, then one load
    // start for /c, and no load start for /a or /b.
    EXPECT_EQ(frameLines,
              (std::vector<std::string>{"LoadRedirect " + standIn.url("/a") + " " + standIn.url("/b"),
                                        "LoadRedirect " + standIn.url("/b") + " " + standIn.url("/c"), loadStartC}));
    browser->close();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
