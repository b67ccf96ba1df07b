#include "browser/CefBrowserMonitor.h"
#include "browser/ClientCefApplication.h"
#include "browser/ClientCefWindow.h"
#include "browser/NativeWindowListener.h"
#include "browser/ResourceProvider.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/CefSimpleRequestContextHandler.h"
#include "browser/internals/WindowManager.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtBrowserHost.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/QtWindow.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gmock/gmock.h>

#include <csignal>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// Names of the cookies a profile's store was given, as the store reports them.
class WindowsEngineCookieNames {
public:
    explicit WindowsEngineCookieNames(QWebEngineProfile& profile)
    {
        QObject::connect(profile.cookieStore(), &QWebEngineCookieStore::cookieAdded, &m_context,
                         [this](const QNetworkCookie& cookie) { names.push_back(cookie.name().toStdString()); });
    }
    bool has(const std::string& name) const { return std::count(names.begin(), names.end(), name) > 0; }
    std::vector<std::string> names;

private:
    QObject m_context;
};

class WindowsEngineTest : public testing_support::EngineTest {
protected:
    WindowsEngineTest() { problem_reports::ProblemReportSender::instance().setTransport(m_reports); }
    ~WindowsEngineTest() override
    {
        if (!m_shutDown) {
            m_application.shutdown([] {});
        }
        pumpFor([this] { return m_application.aliveBrowsers().empty(); });
        problem_reports::ProblemReportSender::instance().setTransport(nullptr);
    }
    bool pumpFor(const std::function<bool()>& predicate)
    {
        return pumpUntil([&] {
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            return predicate();
        });
    }
    std::string page(const std::string& name)
    {
        return testing_support::engineTestPageUrl(name, "<html><body>" + name + "</body></html>");
    }
    QtBrowserHost& host() { return dynamic_cast<QtBrowserHost&>(m_application.browserHost()); }
    QtWindow& qtWindow(const ClientCefWindow& window) { return dynamic_cast<QtWindow&>(*window.window()); }
    ClientCefWindow& pluginWindow(const std::string& platform)
    {
        return m_application.createPluginAuthWindow(fundamentals::SupportedPlatform(platform), "Sign in", 500, 400,
                                                    "https://127.0.0.1/login", "https://[^/]+/done",
                                                    fundamentals::nullOpt, {http::Cookie("seeded", "1")}, {}, false);
    }

    browser::testing_support::BrowserApplicationInputs m_inputs;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    std::unique_ptr<ClientCefApplication> m_applicationObject = m_inputs.create(&QtBrowserHost::create);
    ClientCefApplication& m_application = *m_applicationObject;
    bool m_shutDown = false;
};

TEST_F(WindowsEngineTest, MainAndLoginWindowsAreShapedByTheirType)
{
    ClientCefWindow& login = m_application.createTopLevelWindow(page("login.html"), WindowType::Authentication);
    ClientCefWindow& main = m_application.createTopLevelWindow(page("main.html"), WindowType::Main);
    EXPECT_EQ(login.windowName(), "authenticationWindow");
    EXPECT_EQ(main.windowName(), "mainWindow");
    EXPECT_EQ(m_application.engineSettings().cachePath.substr(m_application.engineSettings().cachePath.size() - 7),
              "/common");
    main.setTitle("QOV Tolvan");
    main.show();
    login.show();
    EXPECT_EQ(qtWindow(main).windowTitle().toStdString(), "QOV Tolvan");
    EXPECT_EQ(qtWindow(login).size(), QSize(390, 685));
    EXPECT_GE(qtWindow(main).width(), 1170);
    EXPECT_GE(qtWindow(main).height(), 650);
    EXPECT_TRUE(qtWindow(main).isVisible());
    ASSERT_TRUE(pumpFor([&] { return m_application.aliveBrowsers().size() == 2; }));
    internals::WindowManager& manager = m_application.windowManager();
    EXPECT_FALSE(manager.isPopupBrowser(*manager.wellKnownWindow("mainWindow").browser()));
    EXPECT_TRUE(manager.isPopupBrowser(*manager.wellKnownWindow("authenticationWindow").browser()));

    // The user closing the main window only hides it; closing the login window ends its browser.
    qtWindow(main).QWidget::close();
    EXPECT_FALSE(qtWindow(main).isVisible());
    EXPECT_TRUE(manager.wellKnownWindowExists("mainWindow"));
    const int loginId = login.identifier();
    qtWindow(login).QWidget::close();
    ASSERT_TRUE(pumpFor([&] { return !manager.wellKnownWindowExists("authenticationWindow"); }));
    EXPECT_EQ(m_application.aliveBrowsers().count(loginId), 0U);
}

TEST_F(WindowsEngineTest, APluginLoginWindowIsOnePerPlatformWithCookiesOfItsOwn)
{
    WindowsEngineCookieNames common(*host().commonProfile().qtProfile());
    // The main window's page opens the common profile's store.
    m_application.createTopLevelWindow(page("main.html"), WindowType::Main);
    ClientCefWindow& first = pluginWindow("steam");
    const CefSimpleRequestContextHandler* context =
        m_application.pluginRequestContext(fundamentals::SupportedPlatform("steam"));
    ASSERT_NE(context, nullptr);
    auto* profile = dynamic_cast<QtProfile*>(context->GetCookieManager().get());
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(profile->qtProfile()->isOffTheRecord());
    WindowsEngineCookieNames own(*profile->qtProfile());
    profile->qtProfile()->cookieStore()->loadAllCookies();
    ASSERT_TRUE(pumpFor([&] { return own.has("seeded"); })) << ::testing::PrintToString(own.names);
    EXPECT_EQ(qtWindow(first).windowTitle().toStdString(), "Sign in");

    const int firstId = first.identifier();
    try {
        pluginWindow("steam");
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Trying to recreate plugin authentication window twice for (steam) platform ");
    }
    EXPECT_EQ(m_application.windowManager().nativeWindowForBrowserId(firstId).identifier(), firstId);

    // The common store, asked after the plug-in's store answered, never got the seeded cookie.
    host().commonProfile().qtProfile()->cookieStore()->setCookie(QNetworkCookie("marker", "1"),
                                                                 QUrl("https://127.0.0.1/"));
    host().commonProfile().qtProfile()->cookieStore()->loadAllCookies();
    ASSERT_TRUE(pumpFor([&] { return common.has("marker"); }));
    EXPECT_FALSE(common.has("seeded"));

    m_application.closePluginAuthWindow(fundamentals::SupportedPlatform("steam"));
    EXPECT_FALSE(m_application.windowManager().pluginAuthWindowExists(fundamentals::SupportedPlatform("steam")));
    ClientCefWindow& second = pluginWindow("steam");
    EXPECT_NE(second.identifier(), firstId);

    // A plug-in window the user closes goes away with its browser, and may be opened again.
    qtWindow(second).QWidget::close();
    ASSERT_TRUE(pumpFor([&] {
        return !m_application.windowManager().pluginAuthWindowExists(fundamentals::SupportedPlatform("steam"));
    }));
    pluginWindow("steam");
    m_application.windowManager().destroyAllWindowsExcept({"mainWindow"});
    EXPECT_FALSE(m_application.windowManager().pluginAuthWindowExists(fundamentals::SupportedPlatform("steam")));
}

TEST_F(WindowsEngineTest, ShutdownCompletesOnceBeforeAnyPageCloses)
{
    m_application.createTopLevelWindow(page("main.html"), WindowType::Main);
    pluginWindow("epic");
    ASSERT_TRUE(pumpFor([&] { return m_application.aliveBrowsers().size() == 1; }));
    int completions = 0;
    std::size_t aliveAtCompletion = 0;
    m_shutDown = true;
    m_application.shutdown([&] {
        ++completions;
        aliveAtCompletion = m_application.aliveBrowsers().size();
    });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(aliveAtCompletion, 1U);
    ASSERT_TRUE(pumpFor([&] { return m_application.aliveBrowsers().empty(); }));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(m_application.windowManager().windowsForTesting().empty());
}

TEST_F(WindowsEngineTest, APopupsCrashedRendererLeavesOnlyTheMainWindow)
{
    service_library::LogCapture log;
    m_application.createTopLevelWindow(page("main.html"), WindowType::Main);
    m_application.createTopLevelWindow(page("login.html"), WindowType::Authentication);
    QtBrowser::Options options;
    const std::shared_ptr<QtBrowser> popup =
        QtBrowser::create(host().commonProfile(), options, &m_application.clientHandler());
    popup->load(page("chat.html"));
    m_application.onPopupWindowCreated(WindowType::Chat, "tolvanChatWindow", "Chat", popup);
    internals::WindowManager& manager = m_application.windowManager();
    ASSERT_TRUE(manager.wellKnownWindowExists("tolvanChatWindow"));
    ASSERT_TRUE(pumpFor([&] { return popup->page() != nullptr && popup->page()->renderProcessPid() > 0; }));

    ::kill(static_cast<pid_t>(popup->page()->renderProcessPid()), SIGSEGV);
    ASSERT_TRUE(pumpFor([&] { return !manager.wellKnownWindowExists("tolvanChatWindow"); }));
    EXPECT_TRUE(manager.wellKnownWindowExists("mainWindow"));
    EXPECT_FALSE(manager.wellKnownWindowExists("authenticationWindow"));
    ASSERT_EQ(m_reports->reports().size(), 1U);
    EXPECT_EQ(m_reports->reports()[0].properties().at("crashReason"), "Process crashed (TS_PROCESS_CRASHED).");

    // A pop-up whose browser is gone gets no window.
    const std::shared_ptr<QtBrowser> gone =
        QtBrowser::create(host().commonProfile(), options, &m_application.clientHandler());
    gone->close();
    m_application.onPopupWindowCreated(WindowType::Chat, "late", "", gone);
    EXPECT_EQ(log.count("Not creating new window (late), because browser is already dead."), 1U);
    EXPECT_FALSE(manager.wellKnownWindowExists("late"));
}

// Adopts each pop-up a page opened under the name the page gave it, as the page controllers do.
class WindowsEnginePopupAdopter : public CefBrowserMonitor {
public:
    explicit WindowsEnginePopupAdopter(ClientCefApplication& application) : m_application(application) {}
    void handleOnBeforePopup(const JSPopupWindow& window) override { m_names[window.url] = window.name; }
    void handleBrowserCreated(engine::BrowserPtr browser) override
    {
        if (!browser || !browser->isPopup()) {
            return;
        }
        const auto named = m_names.find(browser->mainFrameUrl());
        const std::string name = named == m_names.end() ? std::string("unnamed") : named->second;
        m_application.onPopupWindowCreated(windowTypeFromId(name), name, "", browser);
        adopted.push_back(name);
    }
    void handleBrowserDestroyed(int browserId) override { destroyed.push_back(browserId); }
    std::vector<std::string> adopted;
    std::vector<int> destroyed;

private:
    ClientCefApplication& m_application;
    std::map<std::string, std::string> m_names;
};

std::string windowsEngineValue(QtBrowser& browser, const QString& script)
{
    std::optional<std::string> value;
    browser.page()->runJavaScript(script,
                                  [&value](const QVariant& result) { value = result.toString().toStdString(); });
    return pumpUntil([&] { return value.has_value(); }) ? *value : "<no answer>";
}

TEST_F(WindowsEngineTest, APopupOfAClientPageBecomesAPlacedWindowWithItsStartDataOutsideOnesNone)
{
    test_support::HttpsStandIn outside{[] {
        test_support::HttpsStandIn::Options options;
        options.address = "127.0.0.2";
        return options;
    }()};
    outside.on("/outside", [](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(200, "<html><body>outside</body></html>");
        response.headers = {{"Content-Type", "text/html"}};
        return response;
    });
    WindowsEnginePopupAdopter adopter(m_application);
    ClientCefWindow& main = m_application.createTopLevelWindow(page("main.html"), WindowType::Main);
    auto* opener = dynamic_cast<QtBrowser*>(main.browser().get());
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(pumpFor(
        [&] { return windowsEngineValue(*opener, QStringLiteral("typeof window.tolvanInitData")) == "object"; }));
    const std::string chat = page("chat.html");
    opener->page()->runJavaScript(QStringLiteral("window.open('%1', 'tolvanChatWindow', 'width=400,height=350');")
                                      .arg(QString::fromStdString(chat)));
    internals::WindowManager& manager = m_application.windowManager();
    ASSERT_TRUE(pumpFor([&] { return manager.wellKnownWindowExists("tolvanChatWindow"); }));
    ClientCefWindow& popupWindow = manager.wellKnownWindow("tolvanChatWindow");
    auto* popup = dynamic_cast<QtBrowser*>(popupWindow.browser().get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isPopup());
    EXPECT_EQ(popupWindow.windowName(), "tolvanChatWindow");
    // At the size the page asked (above the chat window's own minimum), centred as chat windows are.
    const ScreenRect frame = qtWindow(popupWindow).frame();
    const std::optional<ScreenRect> screen = qtWindow(popupWindow).screenFrame();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(frame,
              (ScreenRect{screen->x + (screen->width - 400) / 2, screen->y + (screen->height - 350) / 2, 400, 350}));
    ASSERT_TRUE(pumpFor([&] {
        return windowsEngineValue(*popup, QStringLiteral("document.body ? document.body.textContent : ''")) ==
               "chat.html";
    }));
    EXPECT_EQ(windowsEngineValue(*popup, QStringLiteral("typeof window.tolvanInitData")), "object");
    EXPECT_EQ(
        windowsEngineValue(*popup, QStringLiteral("JSON.stringify(window.tolvanInitData.initialGameReleaseKeys)")),
        R"({"installedGameReleaseKeys":[],"ownedGameReleaseKeys":null})");
    EXPECT_TRUE(manager.isPopupBrowser(*popupWindow.browser()));

    // A pop-up of another site: a window of the client, but no start data and no bridge.
    opener->page()->runJavaScript(
        QStringLiteral("window.open('%1', 'other');").arg(QString::fromStdString(outside.url("/outside"))));
    ASSERT_TRUE(pumpFor([&] { return manager.wellKnownWindowExists("other"); }));
    auto* other = dynamic_cast<QtBrowser*>(manager.wellKnownWindow("other").browser().get());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(pumpFor([&] {
        return windowsEngineValue(*other, QStringLiteral("document.body ? document.body.textContent : ''")) ==
               "outside";
    }));
    EXPECT_EQ(windowsEngineValue(*other, QStringLiteral("typeof window.tolvanInitData")), "undefined");
    EXPECT_EQ(windowsEngineValue(*other, QStringLiteral("typeof window.loginInitData")), "undefined");
    // It has no hold on the client's page.
    EXPECT_EQ(windowsEngineValue(*other, QStringLiteral("String(window.opener)")), "null");
    EXPECT_EQ(adopter.adopted, (std::vector<std::string>{"tolvanChatWindow", "other"}));

    // The chat page closes its own window: the window and its browser go, the others stay.
    const int chatId = popup->identifier();
    popup->page()->runJavaScript(QStringLiteral("window.close();"));
    ASSERT_TRUE(pumpFor([&] { return !manager.wellKnownWindowExists("tolvanChatWindow"); }));
    EXPECT_EQ(m_application.aliveBrowsers().count(chatId), 0U);
    EXPECT_EQ(adopter.destroyed, (std::vector<int>{chatId}));
    EXPECT_TRUE(manager.wellKnownWindowExists("other"));
    EXPECT_TRUE(manager.wellKnownWindowExists("mainWindow"));

    // A renderer's death closes every window but the main one, pop-ups included.
    m_application.onRendererTerminated();
    EXPECT_FALSE(manager.wellKnownWindowExists("other"));
    EXPECT_TRUE(manager.wellKnownWindowExists("mainWindow"));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
