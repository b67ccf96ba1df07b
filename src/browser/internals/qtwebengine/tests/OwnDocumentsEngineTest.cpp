/*
 * Checks which documents get the client's page functions: its own pages, an outside page that
 * takes over the main frame, and frames of either kind. The fixture copies the web folder, points
 * page_resource at the copy and opens a browser whose delegate supplies the start script.
 * OwnDocumentClient plays the client: page messages go through m_ipc to its record and dispatcher,
 * and texts go back the same way. The tests steer the page with scripts and judge it by their
 * answers, the recorded messages and the number of document-ready messages. The client has to be
 * attached before load(), or the first ready message would be missed.
 */
#include "browser/ClientRenderDelegate.h"
#include "browser/PageResource.h"
#include "browser/TCefIPC.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "frontend_communication/CommandHandler.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "service_library/ApplicationEnvironment.h"
#include "test_support/HttpsStandIn.h"

#include <Poco/Delegate.h>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// The client's delegate with fixed settings values: the init object for documents of its own only.
class OwnDocumentTestDelegate : public ClientRenderDelegate {
public:
    explicit OwnDocumentTestDelegate(PageScriptValues values)
        : ClientRenderDelegate(InitialRendererInformation()), m_values(std::move(values))
    {
    }
    // The override hides the base overload that takes values, so the call has to name the base
    // class.
    std::string documentStartScript() const override { return ClientRenderDelegate::documentStartScript(m_values); }

private:
    PageScriptValues m_values;
};

// A page command of the tests: "Ping" with its "Arguments" member "n".
class OwnDocumentPings : public frontend_communication::CommandHandler {
public:
    using CommandHandler::CommandHandler;
    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override
    {
        callbacks[frontend_communication::BrowserMessageFilter("Command", "Ping")] =
            [this](const Poco::SharedPtr<Poco::JSON::Object>& arguments) {
                pings.push_back(arguments ? arguments->optValue<std::string>("n", "") : std::string("<none>"));
            };
    }
    std::vector<std::string> pings;
};

// What a browser's pages sent through the client's event of page messages, their commands handed to
// a dispatcher with the ping handler; texts go to the page through the browser's sender.
class OwnDocumentClient : public frontend_communication::MessageSender {
public:
    // The ping handler is registered before the browser can deliver a message, so a command in the
    // very first message finds it.
    explicit OwnDocumentClient(QtBrowser& browser) : m_browser(browser)
    {
        m_dispatcher.registerPageHandler(m_pings);
        browser.setMessageHandler([this](const engine::BrowserMessage& message) {
            // notify() takes its argument by non-const reference while the browser hands over a
            // const message, hence the copy.
            BrowserMessage copy = message;
            m_ipc.messageReceived.notify(this, copy);
        });
        m_ipc.messageReceived += Poco::delegate(this, &OwnDocumentClient::onMessage);
    }
    // A delegate is matched by object and method, so a newly made one removes the one added in the
    // constructor. The handler is unregistered here because m_pings is declared after m_dispatcher
    // and so is destroyed first.
    ~OwnDocumentClient() override
    {
        m_ipc.messageReceived -= Poco::delegate(this, &OwnDocumentClient::onMessage);
        m_dispatcher.unregisterPageHandler(m_pings);
    }
    void publishToJs(const std::string& text) override { m_ipc.dispatchSendToRenderer(m_browser, text); }

    // Compares whole lines of the form "kind:text", such as "messageClient:got reloaded"; a
    // partial match does not count.
    std::size_t count(const std::string& line) const
    {
        return static_cast<std::size_t>(std::count(m_received.begin(), m_received.end(), line));
    }
    std::size_t readyCount() const { return m_ready; }
    const std::vector<std::string>& received() const { return m_received; }
    const std::vector<std::string>& pings() const { return m_pings.pings; }

private:
    // Slot 1 of the message holds the kind and slot 2 the text. Every message is recorded,
    // whatever its kind, before a command in it is dispatched.
    void onMessage(const void*, BrowserMessage& message)
    {
        const std::string kind = message.message.getString(1);
        const std::string text = message.message.getString(2);
        if (kind == TCefIPC::DOCUMENT_READY) {
            ++m_ready;
        }
        m_received.push_back(kind + ":" + text);
        // rfind with position 0 tests only the first character. Commands start with a brace and go
        // to the dispatcher; an answer like "got reloaded" or an empty text is only recorded.
        if (kind == TCefIPC::MESSAGE_CLIENT && text.rfind('{', 0) == 0) {
            m_dispatcher.dispatch(text);
        }
    }

    QtBrowser& m_browser;
    TCefIPCBrowser m_ipc;
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
    OwnDocumentPings m_pings{*this};
    std::vector<std::string> m_received;
    std::size_t m_ready = 0;
};

// Runs a script and pumps until its result arrives, which makes the asynchronous call usable as a
// value. A wait that runs out gives "<no answer>" instead of failing, so the caller's comparison
// decides. An undefined result becomes an empty text, which is why scripts run for their effect
// end in a literal such as 'left'. Calls also occur inside other waits, so one pump can run within
// another.
std::string ownDocumentValue(QtBrowser& browser, const QString& script)
{
    std::optional<std::string> value;
    browser.page()->runJavaScript(script,
                                  [&value](const QVariant& result) { value = result.toString().toStdString(); });
    return pumpUntil([&] { return value.has_value(); }) ? *value : "<no answer>";
}

// The main page of the tests: it answers every text of the client with "got " and the text.
constexpr const char* ownDocumentMainPage = R"(<html><body><script>
registerCallbackWithNative(function (text) { sendToClient('got ' + text); });
window.frameReports = [];
window.addEventListener('message', function (event) { window.frameReports.push(String(event.data)); });
</script>
<a id="link" href="OUTSIDE">outside</a>
<form id="form" action="OUTSIDE" method="get"><input name="q" value="1"></form>
<iframe id="same" src="frame.html"></iframe>
<iframe id="blank" srcdoc="<p>blank</p>"></iframe>
<iframe id="outside" src="OUTSIDE_FRAME"></iframe>
</body></html>)";

// Reports from its own inline script: "frame string" means that the version was already defined
// when the page's first script ran.
constexpr const char* ownDocumentFramePage =
    "<html><body><script>parent.postMessage('frame ' + typeof window.tolvanVersion, '*');</script></body></html>";

// The cases' own copy of the web folder, whose pages are the client's pages, and an outside host; the
// engine tests' usual folder again afterwards.
class OwnDocumentsEngineTest : public testing_support::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        m_outside.on("/outside", [](const test_support::RecordedRequest&) {
            auto response = test_support::ScriptedResponse::text(200, "<html><body>outside</body></html>");
            response.headers = {{"Content-Type", "text/html"}};
            return response;
        });
        // This page reports on itself. An untouched window gives "outside undefined undefined
        // false": String() of a function yields its source, and the name tellPopupName appears
        // there only if window.open was replaced.
        m_outside.on("/frame", [](const test_support::RecordedRequest&) {
            auto response = test_support::ScriptedResponse::text(
                200, "<html><body><script>parent.postMessage('outside ' + typeof window.tolvanVersion + ' ' + "
                     "typeof window.tolvanFeatures + ' ' + (String(window.open).indexOf('tellPopupName') >= 0), "
                     "'*');</script></body></html>");
            response.headers = {{"Content-Type", "text/html"}};
            return response;
        });
        useWebFolderIn("client");
    }
    // The shipped web folder copied below the home, whose pages are the client's from now on.
    void useWebFolderIn(const std::filesystem::path& below)
    {
        // May be called again after SetUp() to move the pages elsewhere, but before open() and
        // load(), since the address of the main page follows the folder set here. HOME has to be
        // set.
        const std::filesystem::path shipped =
            std::filesystem::path(ApplicationEnvironment::GetResourceDirectoryPath()) / "web";
        m_folder = std::filesystem::path(std::getenv("HOME")) / below / "web";
        // A recursive copy without an overwrite option fails on files that exist, so an earlier
        // copy goes first; this also removes test pages written into it. The parents are created
        // separately because the copy makes only the last folder.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder.parent_path());
        std::filesystem::copy(shipped, m_folder, std::filesystem::copy_options::recursive);
        page_resource::setWebResDirectoryForTesting(m_folder.string());
    }
    void TearDown() override
    {
        // The browser goes before the folder changes, so no page of it is open on the copy any
        // more. The call after it is made for its effect on the folder; the returned address is
        // not needed.
        m_browser.reset();
        testing_support::engineTestPageUrl("blank.html", "<html></html>");
    }

    // Replaces the copied main page with the tests' own.
    void writeTestMainPage()
    {
        std::string html = ownDocumentMainPage;
        // The longer marker has to be replaced first because the shorter one is its beginning. In
        // the other order the frame's address would become the one of /outside with "_FRAME"
        // behind it.
        replaceAll(html, "OUTSIDE_FRAME", m_outside.url("/frame"));
        replaceAll(html, "OUTSIDE", m_outside.url("/outside"));
        // The unnamed streams close at the end of each statement, so both pages are complete on
        // disk before a test loads them. The frame page lies beside the main page because its src
        // is relative.
        std::ofstream(m_folder / "main.html", std::ios::trunc) << html;
        std::ofstream(m_folder / "frame.html", std::ios::trunc) << ownDocumentFramePage;
    }

    // The returned reference holds until the next open() or TearDown(), as the fixture then gives
    // up its pointer to that browser. The new browser is created before the old pointer is
    // replaced.
    QtBrowser& open()
    {
        QtBrowser::Options options;
        options.fileUrlPowers = true;
        options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
        PageScriptValues values;
        values.os = "osx";
        values.environment = "test";
        values.presence = "online";
        values.clientId = "client";
        options.delegate = std::make_shared<OwnDocumentTestDelegate>(values);
        m_browser = QtBrowser::create(testing_support::engineTestProfile(), options);
        return *m_browser;
    }

    // The search goes on behind the inserted text, so a replacement that contains the marker is
    // not replaced again: "a" to "aa" turns "aba" into "aabaa". The marker must not be empty,
    // since an empty one matches at every position and the loop would not end.
    static void replaceAll(std::string& text, const std::string& from, const std::string& to)
    {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }

    // The lambda is called on the spot because the options need a member set before construction.
    // The separate loopback address gives the outside pages a host that the tests compare with
    // location.host.
    test_support::HttpsStandIn m_outside{[] {
        test_support::HttpsStandIn::Options options;
        options.address = "127.0.0.2";
        return options;
    }()};
    std::filesystem::path m_folder;
    std::shared_ptr<QtBrowser> m_browser;
};

TEST_F(OwnDocumentsEngineTest, TheShippedMainPageInAFolderWithASpaceAndAnUmlautTalksToTheClient)
{
    // The two escapes are the UTF-8 bytes of the umlaut. A hex escape runs on as long as hex
    // digits follow, and the "l" behind it ends it.
    useWebFolderIn(std::filesystem::path("Anna M\xC3\xBCller") / "Games client");
    QtBrowser& browser = open();
    OwnDocumentClient client(browser);
    browser.load(page_resource::mainPageUrl());
    // In the address the space must appear as %20 and the umlaut as its two bytes %C3%BC, while
    // the folder on disk keeps the plain characters.
    ASSERT_NE(page_resource::mainPageUrl().find("Anna%20M%C3%BCller/Games%20client"), std::string::npos)
        << page_resource::mainPageUrl();
    ASSERT_TRUE(pumpUntil([&] { return client.readyCount() == 1; })) << ::testing::PrintToString(client.received());
    ownDocumentValue(browser, QStringLiteral(R"(sendToClient('{"Command":"Ping","Arguments":{"n":"1"}}'); 'sent')"));
    EXPECT_TRUE(pumpUntil([&] { return client.pings() == std::vector<std::string>{"1"}; }))
        << ::testing::PrintToString(client.received());
}

// Each way a page leaves for an outside page, and back through its history.
struct PageLeaving {
    const char* way;
    const char* script;
};

// Each way of leaving gets a browser of its own, so the ready count starts at zero: 1 after the
// load, 2 after going back, 3 after the reload. The outside page must not add to it.
TEST_F(OwnDocumentsEngineTest, AnOutsideDocumentTheClientPageNavigatesToHasNoneOfItsFunctionsAndBackAllReturn)
{
    writeTestMainPage();
    for (const PageLeaving& leaving : std::vector<PageLeaving>{
             {"location", "location.href = document.getElementById('link').href; 'left'"},
             {"link", "document.getElementById('link').click(); 'left'"},
             {"form", "document.getElementById('form').submit(); 'left'"},
         }) {
        SCOPED_TRACE(leaving.way);
        QtBrowser& browser = open();
        OwnDocumentClient client(browser);
        browser.load(page_resource::mainPageUrl());
        ASSERT_TRUE(pumpUntil([&] { return client.readyCount() == 1; })) << ::testing::PrintToString(client.received());
        // Left before its load ends, a document would be replaced in the history.
        ASSERT_TRUE(
            pumpUntil([&] { return ownDocumentValue(browser, QStringLiteral("document.readyState")) == "complete"; }));
        // The outside host serves all three rounds and its count keeps growing, so arrival is
        // measured against the value before leaving.
        const std::size_t outsideLoads = m_outside.hits("/outside");
        EXPECT_EQ(ownDocumentValue(browser, QString::fromUtf8(leaving.script)), "left");
        // The old page can still answer scripts while the navigation is under way. Host and state
        // are asked for in one script, so both come from the same document.
        ASSERT_TRUE(pumpUntil([&] {
            return m_outside.hits("/outside") > outsideLoads &&
                   ownDocumentValue(browser, QStringLiteral("location.host + ' ' + document.readyState")) ==
                       m_outside.host() + " complete";
        }));
        // typeof gives "undefined" for a name that was never declared, where reading the name
        // itself would throw and leave no list to compare.
        EXPECT_EQ(
            ownDocumentValue(browser, QStringLiteral("[typeof sendToClient, typeof registerCallbackWithNative, "
                                                     "typeof tolvanlog, typeof tolvanInitData, typeof tolvanVersion, "
                                                     "typeof tolvanFeatures].join(' ')")),
            "undefined undefined undefined undefined undefined undefined");

        ownDocumentValue(browser, QStringLiteral("history.back(); 'back'"));
        ASSERT_TRUE(pumpUntil([&] { return client.readyCount() == 2; }))
            << ::testing::PrintToString(client.received()) << browser.mainFrameUrl() << " "
            << ownDocumentValue(
                   browser, QStringLiteral("document.readyState + ' ' + typeof sendToClient + ' ' + history.length"));
        EXPECT_EQ(ownDocumentValue(browser, QStringLiteral("typeof tolvanInitData + ' ' + typeof tolvanVersion")),
                  "object string");
        // Tests both directions at once: the text reaches the callback the page registered, which
        // sends it back with "got " in front.
        client.publishToJs("client ready");
        EXPECT_TRUE(pumpUntil([&] { return client.count("messageClient:got client ready") == 1; }))
            << ::testing::PrintToString(client.received());

        // A reload is a new document of the same page: its functions again.
        ownDocumentValue(browser, QStringLiteral("location.reload(); 'reloading'"));
        ASSERT_TRUE(pumpUntil([&] { return client.readyCount() == 3; })) << ::testing::PrintToString(client.received());
        client.publishToJs("reloaded");
        EXPECT_TRUE(pumpUntil([&] { return client.count("messageClient:got reloaded") == 1; }))
            << ::testing::PrintToString(client.received());
    }
}

// Both moves change the address without making a new document. The page must therefore keep its
// functions and its registered callback, and no second ready message may come.
TEST_F(OwnDocumentsEngineTest, TheFragmentAndAPushedStateKeepTheBridgeOpen)
{
    writeTestMainPage();
    QtBrowser& browser = open();
    OwnDocumentClient client(browser);
    browser.load(page_resource::mainPageUrl());
    ASSERT_TRUE(pumpUntil([&] { return client.readyCount() == 1; })) << ::testing::PrintToString(client.received());
    struct Move {
        const char* script;
        const char* address;
        const char* n;
    };
    for (const Move& move :
         std::vector<Move>{{"location.hash = 'x'", "main.html#x", "hash"},
                           {"history.pushState({}, '', 'main.html?view=1')", "main.html?view=1", "pushed"}}) {
        SCOPED_TRACE(move.address);
        ownDocumentValue(browser, QString::fromUtf8(move.script) + QStringLiteral("; 'moved'"));
        // Tests whether the address ends in the expected text: "main.html#x" is compared with the
        // last 11 characters. The size is checked first because the unsigned subtraction would
        // wrap for a shorter address.
        ASSERT_TRUE(pumpUntil([&] {
            const std::string url = browser.mainFrameUrl();
            return url.size() >= std::strlen(move.address) &&
                   url.compare(url.size() - std::strlen(move.address), std::string::npos, move.address) == 0;
        })) << browser.mainFrameUrl();
        ownDocumentValue(browser, QStringLiteral(R"(sendToClient('{"Command":"Ping","Arguments":{"n":"%1"}}'); 'sent')")
                                      .arg(QString::fromUtf8(move.n)));
        // Pings add up over the loop, {"hash"} and then {"hash", "pushed"}, so the last one is
        // compared, once there is one.
        EXPECT_TRUE(pumpUntil([&] { return !client.pings().empty() && client.pings().back() == move.n; }))
            << ::testing::PrintToString(client.received());
        client.publishToJs(std::string("after ") + move.n);
        EXPECT_TRUE(pumpUntil([&] { return client.count(std::string("messageClient:got after ") + move.n) == 1; }))
            << ::testing::PrintToString(client.received());
    }
    EXPECT_EQ(client.readyCount(), 1U);
}

// Covers three kinds of frame: a file from the client's folder, an inline srcdoc document and a
// page of the outside host. Own frames get the start scripts but not sendToClient, which stays
// with the main document.
TEST_F(OwnDocumentsEngineTest, FramesOfTheClientsDocumentGetItsStartScriptsOutsideFramesNone)
{
    writeTestMainPage();
    QtBrowser& browser = open();
    OwnDocumentClient client(browser);
    browser.load(page_resource::mainPageUrl());
    ASSERT_TRUE(pumpUntil([&] { return client.readyCount() == 1; })) << ::testing::PrintToString(client.received());
    // The frame's first document is the empty one, complete at once: the wait is for frame.html's.
    ASSERT_TRUE(pumpUntil([&] {
        // The empty first document fails the path test and gives "false", so its own "complete"
        // cannot end the wait early.
        return m_outside.hits("/frame") > 0 &&
               ownDocumentValue(browser, QStringLiteral("(function (frame) { return /\\/frame\\.html$/.test("
                                                        "frame.location.pathname) && frame.document.readyState; })("
                                                        "document.getElementById('same').contentWindow)")) ==
                   "complete";
    }));
    // Of the page's origin: the version, the features, the pop-up name and the blocked gestures.
    const QString ownFrameState = QStringLiteral(R"((function (frame) {
        var drop = new frame.DragEvent('dragover', { cancelable: true });
        frame.dispatchEvent(drop);
        var wheel = new frame.WheelEvent('wheel', { cancelable: true, ctrlKey: true });
        frame.document.dispatchEvent(wheel);
        return [typeof frame.tolvanVersion, typeof frame.tolvanFeatures, String(frame.open).indexOf('tellPopupName') >= 0,
                drop.defaultPrevented, wheel.defaultPrevented, typeof frame.sendToClient].join(' ');
    })(document.getElementById('%1').contentWindow))");
    // The events are sent by script, so defaultPrevented becomes true only if a listener in the
    // frame cancelled them, and only because they were created cancelable. The last word shows
    // that the frame has no way to send to the client.
    EXPECT_EQ(ownDocumentValue(browser, ownFrameState.arg(QStringLiteral("same"))),
              "string object true true true undefined");
    // A srcdoc document takes the origin of its parent, so the same script can look into it and
    // must find the same state.
    EXPECT_EQ(ownDocumentValue(browser, ownFrameState.arg(QStringLiteral("blank"))),
              "string object true true true undefined");
    EXPECT_EQ(ownDocumentValue(browser, QStringLiteral("String(window.open).indexOf('tellPopupName') >= 0")), "true");

    // The frames tell what they have themselves: the outside one nothing.
    EXPECT_TRUE(pumpUntil([&] {
        // Frames report in whatever order they load, so a sorted copy is compared and the page's
        // own list stays as it is. The srcdoc frame has no script and adds no third entry.
        return ownDocumentValue(browser, QStringLiteral("window.frameReports.slice().sort().join('|')")) ==
               "frame string|outside undefined undefined false";
    })) << ownDocumentValue(browser, QStringLiteral("window.frameReports.join('|')"));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
