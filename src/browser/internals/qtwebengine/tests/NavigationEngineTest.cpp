#include "browser/CefBrowserMonitor.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/WindowIds.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <gmock/gmock.h>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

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
    CefClientHandler handler(
        queue, token, [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode);
    std::vector<std::string> opened;
    handler.setExternalUrlOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    PopupsSeen popups;
    const auto browser =
        QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions(), &handler);
    std::vector<std::string> windowsOpened;
    browser->setNewWindowHandler([&](QWebEngineNewWindowRequest& request) {
        windowsOpened.push_back(request.requestedUrl().toString().toStdString());
    });
    const std::string page = testing_support::engineTestPageUrl(
        "navigation.html", "<html><body><a id=link href='" + standIn.url("/linked") + "'>x</a></body></html>");
    browser->load(page);
    ASSERT_TRUE(pumpUntil([&] { return browser->bindings() != nullptr; }));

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

    browser->page()->runJavaScript(QStringLiteral("window.open('%1', '%2');")
                                       .arg(QString::fromStdString(standIn.url("/chat")),
                                            QString::fromStdString(frontend_communication::constants::chatWindowId)));
    ASSERT_TRUE(pumpUntil([&] {
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return popups.names.size() == 1;
    }));
    EXPECT_EQ(popups.names[0], frontend_communication::constants::chatWindowId);
    EXPECT_EQ(windowsOpened, (std::vector<std::string>{standIn.url("/chat")}));
    EXPECT_EQ(opened.size(), 2U);
    EXPECT_EQ(browser->mainFrameUrl(), page);
    EXPECT_EQ(standIn.hits("/linked") + standIn.hits("/unnamed"), 0U);
    browser->close();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
