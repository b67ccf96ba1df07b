/*
 * Opens real web engine pages to check what a document finds when it starts and which focus moves
 * its client hears of. Both tests get their browser from open(), whose delegate builds the start
 * script from fixed values instead of the client's settings. Page state is read back by running
 * script and pumping events until the answer comes, while focus reports arrive on their own as
 * process messages gathered in m_client.
 */
#include "browser/ClientRenderDelegate.h"
#include "browser/TCefIPC.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "test_support/HttpsStandIn.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <gmock/gmock.h>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// The client's delegate with the values of the settings fixed by the test.
class PageStartTestDelegate : public ClientRenderDelegate {
public:
    PageStartTestDelegate(InitialRendererInformation information, PageScriptValues values)
        : ClientRenderDelegate(std::move(information)), m_values(std::move(values))
    {
    }
    // Feeds the base class's own script builder, so the tests run the real script and replace only
    // its inputs. The call must stay qualified, because this override hides the base overload that
    // takes the values.
    std::string documentStartScript() const override { return ClientRenderDelegate::documentStartScript(m_values); }

private:
    PageScriptValues m_values;
};

// The focus reports the page's client was told.
class PageStartClient : public engine::Client {
public:
    bool OnProcessMessageReceived(engine::BrowserPtr, engine::ProcessId, const engine::ProcessMessage& message) override
    {
        if (message.name() == focusedNodeChangedMessage) {
            focus.push_back(message.getBool(0));
        }
        // Messages of other names are answered as handled too, but leave no trace in the list.
        return true;
    }
    // One entry per report, oldest first, so the size counts the reports and the tests can wait on
    // it.
    std::vector<bool> focus;
};

// Runs the script in the page and pumps events until its asynchronous answer arrives. The answer
// goes through toString(), so scripts wrap counts and booleans in String(). With no answer in time
// the result is a text that no check expects, so a silent page fails its comparison.
std::string pageStartValue(QtBrowser& browser, const QString& script)
{
    // Optional, so that an empty string still counts as an answer.
    std::optional<std::string> value;
    browser.page()->runJavaScript(script,
                                  [&value](const QVariant& result) { value = result.toString().toStdString(); });
    return pumpUntil([&] { return value.has_value(); }) ? *value : "<no answer>";
}

// A frame that tells its parent whether it has the init object.
test_support::ScriptedResponse pageStartFrame(const std::string& who)
{
    // typeof gives 'undefined' for a missing object instead of throwing, so a frame without it
    // still reports. The target '*' lets the message through whatever the parent's origin is.
    auto response = test_support::ScriptedResponse::text(
        200, "<html><body><script>parent.postMessage(JSON.stringify({who: '" + who +
                 "', init: typeof window.tolvanInitData}), '*');</script></body></html>");
    // Replaces the whole header list; served as HTML, the body is parsed and its script runs.
    response.headers = {{"Content-Type", "text/html"}};
    return response;
}

class PageStartEngineTest : public testing_support::EngineTest {
protected:
    std::shared_ptr<QtBrowser> open(const InitialRendererInformation& information)
    {
        QtBrowser::Options options = testing_support::openBridgeOptions();
        options.fileUrlPowers = true;
        options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
        PageScriptValues values;
        values.os = "osx";
        values.environment = "test";
        values.presence = "online";
        values.clientId = "client";
        // Only m_own is listed, which is what makes m_outside an outside host.
        values.ownHosts = {m_own.host()};
        options.delegate = std::make_shared<PageStartTestDelegate>(information, values);
        return QtBrowser::create(testing_support::engineTestProfile(), options, &m_client);
    }

    // Runs once the test body has dropped its browser, but before m_client and the two servers are
    // destroyed.
    void TearDown() override { communication::ClientMonitorRegistry::Instance().serviceCalls(); }

    test_support::HttpsStandIn m_own;
    test_support::HttpsStandIn m_outside{[] {
        test_support::HttpsStandIn::Options options;
        options.address = "127.0.0.2";
        return options;
    }()};
    PageStartClient m_client;
};

TEST_F(PageStartEngineTest, OwnDocumentsGetTheInitObjectAndOutsideFramesNone)
{
    m_own.on("/frame", [](const test_support::RecordedRequest&) { return pageStartFrame("own"); });
    m_outside.on("/frame", [](const test_support::RecordedRequest&) { return pageStartFrame("outside"); });
    // Only the installed keys are filled in. The owned keys stay unset and are expected below as
    // null, not as an empty list.
    InitialRendererInformation information;
    information.installedGameReleaseKeys = {fundamentals::GameReleaseKey("steam_4")};
    const auto browser = open(information);
    // The listener is registered before the iframes are parsed, so neither frame can post too
    // early to be heard.
    browser->load(testing_support::engineTestPageUrl("main.html", R"(<html><body><script>
window.heard = {};
window.addEventListener('message', function (event) {
    var data = JSON.parse(event.data);
    window.heard[data.who] = data.init;
});
</script><iframe src=")" + m_own.url("/frame") + R"("></iframe><iframe src=")" +
                                                                      m_outside.url("/frame") + R"("></iframe>
</body></html>)"));
    // Counts distinct senders, so both frames must have answered. The fallback to {} covers polls
    // that run before the page's script has created window.heard.
    ASSERT_TRUE(pumpUntil([&] {
        return pageStartValue(*browser, QStringLiteral("String(Object.keys(window.heard || {}).length)")) == "2";
    }));
    EXPECT_EQ(pageStartValue(*browser, QStringLiteral("window.heard.own + ' ' + window.heard.outside")),
              "object undefined");
    EXPECT_EQ(pageStartValue(*browser, QStringLiteral("JSON.stringify(window.tolvanInitData.initialGameReleaseKeys)")),
              R"({"installedGameReleaseKeys":["steam_4"],"ownedGameReleaseKeys":null})");
    EXPECT_EQ(pageStartValue(*browser, QStringLiteral("window.tolvanInitData.userData.presence")), "online");
    EXPECT_EQ(pageStartValue(*browser, QStringLiteral("typeof window.loginInitData")), "undefined");

    // The login page: its window name and its own object only, also after a reload.
    browser->load(testing_support::engineTestPageUrl("login.html", "<html><body>login</body></html>"));
    // The first pass checks the loaded page, the second the reloaded one. Changing the text before
    // reloading keeps the next wait from matching the old document: only a fresh load reads
    // "login" again.
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(pumpUntil([&] {
            return pageStartValue(*browser, QStringLiteral("document.body ? document.body.textContent : ''")) ==
                   "login";
        }));
        EXPECT_EQ(pageStartValue(*browser, QStringLiteral("window.name")), "authenticationWindow");
        EXPECT_EQ(pageStartValue(*browser, QStringLiteral("window.loginInitData.loginType")), "previousSession");
        EXPECT_EQ(pageStartValue(*browser, QStringLiteral("typeof window.tolvanInitData")), "undefined");
        browser->page()->runJavaScript(QStringLiteral("document.body.textContent = 'changed'; location.reload();"));
    }
    browser->close();
}

TEST_F(PageStartEngineTest, OnlyFocusChangesBetweenEditableAndOtherElementsAreReported)
{
    const auto browser = open(InitialRendererInformation());
    // Elements take the focus only in a shown, active window.
    QWebEngineView* view = browser->view();
    view->resize(200, 100);
    view->show();
    view->activateWindow();
    view->setFocus();
    browser->load(testing_support::engineTestPageUrl(
        "focus.html", "<html><body><input id='a'><input id='b'><button id='c'>c</button></body></html>"));
    // The button is the last element, so once it exists both inputs do too.
    ASSERT_TRUE(pumpUntil(
        [&] { return pageStartValue(*browser, QStringLiteral("String(!!document.getElementById('c'))")) == "true"; }));
    browser->page()->runJavaScript(QStringLiteral("document.getElementById('a').focus();"));
    ASSERT_TRUE(pumpUntil([&] { return m_client.focus.size() == 1; }));
    browser->page()->runJavaScript(QStringLiteral("document.getElementById('b').focus();"));
    browser->page()->runJavaScript(QStringLiteral("document.getElementById('c').focus();"));
    // Moving from a to b stays among editable elements and adds nothing; moving on to c adds the
    // second report. A wrong report for b could also end this wait, but would then show in the
    // list compared below.
    ASSERT_TRUE(pumpUntil([&] { return m_client.focus.size() == 2; }));
    // Everything after the button's focus has been told: nothing more comes.
    EXPECT_EQ(pageStartValue(*browser, QStringLiteral("document.activeElement.id")), "c");
    // Focusing a gives true, b gives nothing and c gives false.
    EXPECT_EQ(m_client.focus, (std::vector<bool>{true, false}));
    browser->close();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
