#include "browser/internals/qtwebengine/QtEngine.h"
#include "backend_apis/ClientConventions.h"
#include "browser/PageResource.h"
#include "browser/TCefIPC.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtProfile.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/BuiltPaths.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PeakMemory.h"

#include <Poco/Delegate.h>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// What the pages of a browser sent, through the client's event of page messages.
class PageMessages {
public:
    explicit PageMessages(QtBrowser& browser)
    {
        browser.setMessageHandler([this](const engine::BrowserMessage& message) {
            BrowserMessage copy = message;
            m_ipc.messageReceived.notify(this, copy);
        });
        m_ipc.messageReceived += Poco::delegate(this, &PageMessages::onMessage);
    }
    ~PageMessages() { m_ipc.messageReceived -= Poco::delegate(this, &PageMessages::onMessage); }

    std::size_t count(const std::string& kind, const std::string& text) const
    {
        return static_cast<std::size_t>(std::count(m_received.begin(), m_received.end(), kind + ":" + text));
    }
    bool received(const std::string& kind, const std::string& text) const { return count(kind, text) > 0; }
    const std::vector<std::string>& all() const { return m_received; }
    TCefIPCBrowser& ipc() { return m_ipc; }

private:
    void onMessage(const void*, BrowserMessage& message)
    {
        m_received.push_back(message.message.getString(1) + ":" + message.message.getString(2));
    }

    TCefIPCBrowser m_ipc;
    std::vector<std::string> m_received;
};

class QtEnginePageTest : public testing_support::EngineTest {
protected:
    static std::string pageUrl(const std::string& name, const std::string& html)
    {
        return testing_support::engineTestPageUrl(name, html);
    }

    std::shared_ptr<QtBrowser> newBrowser()
    {
        return QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions());
    }
};

TEST_F(QtEnginePageTest, APageAndTheClientTalkBothWays)
{
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(pageUrl("talk.html", R"(<html><head><script>
registerCallbackWithNative(function (text) { sendToClient('echo ' + text); });
sendToClient('hi');
sendToClient('ua ' + navigator.userAgent);
</script></head><body></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "ua " + backend_apis::qovUserAgent()); }))
        << ::testing::PrintToString(messages.all());
    ASSERT_TRUE(pumpUntil([&] { return messages.received("documentReady", browser->mainFrameUrl()); }));
    EXPECT_EQ(messages.count("messageClient", "hi"), 1U);

    messages.ipc().dispatchSendToRenderer(*browser, R"({"Command":"Pong","Arguments":{}})");
    ASSERT_TRUE(
        pumpUntil([&] { return messages.received("messageClient", R"(echo {"Command":"Pong","Arguments":{}})"); }));
    EXPECT_EQ(messages.count("messageClient", "hi"), 1U);
}

// A page's post past a page text's bytes never enters the channel's transport, which the client's
// process reads whole: the bridge posts its length in its place, and the client drops it and tells
// it once. Two posts of 64 Mi characters took the client's process about 600 MB in the transport
// alone; now a few.
TEST_F(QtEnginePageTest, APostPastAPageTextsBytesIsDroppedBeforeTheTransportCarriesIt)
{
    service_library::LogCapture log;
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    // The engine's own start is not the post's cost: measured from a page that came up.
    browser->load(pageUrl("before-long-post.html", "<html><head><script>sendToClient('up');</script></head></html>"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "up"); }));
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    browser->load(pageUrl("long-post.html", R"(<html><head><script>
var long = 'x'.repeat(64 * 1024 * 1024);
sendToClient(long);
sendToClient(long + 'y');
sendToClient('after');
</script></head><body></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "after"); }))
        << ::testing::PrintToString(log.lines());
    // Neither long post reached the client's handler of page messages.
    for (const std::string& message : messages.all()) {
        EXPECT_LT(message.size(), 4096U);
    }
    std::size_t told = 0;
    for (const std::string& line : log.lines()) {
        told += line.find("drops a page's post of") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(told, 1U) << ::testing::PrintToString(log.lines());
    EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{64} * 1024 * 1024);
}

TEST_F(QtEnginePageTest, NoScriptOfThePageSeesTheChannel)
{
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(pageUrl("frames.html", R"(<html><body><script>
window.addEventListener('message', function (event) { sendToClient(String(event.data)); });
sendToClient('main ' + typeof qt);
</script><iframe srcdoc="<script>parent.postMessage('frame ' + typeof qt + ' ' + typeof sendToClient, '*');</script>">
</iframe></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "frame undefined undefined"); }))
        << ::testing::PrintToString(messages.all());
    EXPECT_TRUE(messages.received("messageClient", "main undefined"));
}

TEST_F(QtEnginePageTest, AnOffscreenViewShowsThePage)
{
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    QWebEngineView* view = browser->view();
    view->resize(200, 160);
    view->show();
    browser->load(pageUrl("red.html", "<html><body style='margin:0;background:#ff0000'></body></html>"));
    QColor centre;
    EXPECT_TRUE(pumpUntil([&] {
        const QImage image = view->grab().toImage();
        centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        return centre == QColor(255, 0, 0);
    })) << centre.name().toStdString();
}

TEST_F(QtEnginePageTest, LocalStorageOutlivesTheProcess)
{
    const auto runChild = [](const char* mode) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--storage-child=%1").arg(QString::fromUtf8(mode))});
        child.start();
        const bool finished = child.waitForFinished(120000);
        return (finished ? std::string() : std::string("<timed out>")) + child.readAllStandardOutput().toStdString();
    };
    EXPECT_THAT(runChild("write"), ::testing::HasSubstr("stored=written"));
    EXPECT_THAT(runChild("read"), ::testing::HasSubstr("stored=v-123"));
}

TEST_F(QtEnginePageTest, CertificatesOfTheConfiguredAuthorityOnlyAreAccepted)
{
    const std::string page = "<html><body><script>sendToClient('secure page');</script></body></html>";
    test_support::HttpsStandIn trusted;
    trusted.on("/page", [&](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(200, page);
        response.headers.emplace_back("Content-Type", "text/html");
        return response;
    });
    test_support::HttpsStandIn::Options foreignOptions;
    foreignOptions.foreignCertificate = true;
    test_support::HttpsStandIn foreign(foreignOptions);
    foreign.on("/page", trusted.handlerOf("/page"));

    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(trusted.url("/page"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "secure page"); }));

    const std::shared_ptr<QtBrowser> refused = newBrowser();
    PageMessages refusedMessages(*refused);
    std::optional<bool> loaded;
    QObject::connect(refused->page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    refused->load(foreign.url("/page"));
    ASSERT_TRUE(pumpUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    EXPECT_FALSE(refusedMessages.received("messageClient", "secure page"));
    EXPECT_EQ(foreign.hits("/page"), 0U);
}

TEST(QtEngineFlagsTest, TheSandboxAndFilePowersAreNotPassedOn)
{
    engine::CommandLine switches;
    switches.appendSwitch("allow-file-access-from-files");
    switches.appendSwitchWithValue("js-flags", "--expose-gc");
    switches.appendSwitchWithValue("lang", "a b");
    switches.appendSwitch("no-sandbox");
    engine::EngineSettings settings;
    settings.logFile = "/logs/cef.log";
    settings.logSeverity = engine::LogSeverity::Warning;
    EXPECT_EQ(QtEngine::chromiumFlags(settings, switches),
              (std::vector<std::string>{"--js-flags=--expose-gc", "--enable-logging", "--log-file=/logs/cef.log",
                                        "--log-level=1"}));
    settings.logSeverity = engine::LogSeverity::Disable;
    EXPECT_EQ(QtEngine::chromiumFlags(settings, switches), (std::vector<std::string>{"--js-flags=--expose-gc"}));
}

// The settings' switches never open the engine's debugger, which any local user could drive: only
// "cefDebug" does, and the client says so.
TEST(QtEngineFlagsTest, NoSwitchOfTheSettingsOpensTheDebugger)
{
    engine::CommandLine switches;
    switches.appendSwitchWithValue("remote-debugging-port", "9555");
    switches.appendSwitchWithValue("remote-debugging-address", "0.0.0.0");
    switches.appendSwitch("remote-debugging-pipe");
    switches.appendSwitch("disable-gpu");
    EXPECT_EQ(QtEngine::chromiumFlags(engine::EngineSettings{}, switches), (std::vector<std::string>{"--disable-gpu"}));
}

// With "cefDebug" on, the engine's own variable may move the debugger to another port of a loopback
// address; anything else (another host's reach, a text the engine would read otherwise) keeps it
// at the settings' address.
struct DebuggingAddressRow {
    const char* chosen;
    const char* listens;
};

class QtEngineDebuggingAddressTest : public testing::TestWithParam<DebuggingAddressRow> {};

TEST_P(QtEngineDebuggingAddressTest, TheDebuggerListensOnLoopbackOnly)
{
    engine::EngineSettings settings;
    settings.remoteDebuggingAddress = "127.0.0.1";
    settings.remoteDebuggingPort = 12345;
    EXPECT_EQ(QtEngine::remoteDebuggingAddressFor(settings, GetParam().chosen), GetParam().listens);
}

INSTANTIATE_TEST_SUITE_P(Addresses, QtEngineDebuggingAddressTest,
                         testing::Values(DebuggingAddressRow{"", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"9229", "127.0.0.1:9229"},
                                         DebuggingAddressRow{"127.0.0.7:9229", "127.0.0.7:9229"},
                                         DebuggingAddressRow{"0.0.0.0:9229", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"192.168.1.5:9229", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"[::]:9229", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"localhost:9229", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"127.0.0.1:0", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"127.0.0.1:70000", "127.0.0.1:12345"},
                                         DebuggingAddressRow{"127.0.0.1:9229 ", "127.0.0.1:12345"}));

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {
namespace {

// Runs a script in the page's own world and waits for its result as text.
std::string pageValue(QtBrowser& browser, const QString& script)
{
    std::optional<std::string> value;
    browser.page()->runJavaScript(script,
                                  [&value](const QVariant& result) { value = result.toString().toStdString(); });
    return testing_support::pumpUntil([&] { return value.has_value(); }) ? *value : "<no answer>";
}

TEST_F(QtEnginePageTest, ThePagesFunctionsFollowTheClientsRules)
{
    service_library::LogCapture log(8, {"JsDebug"});
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(pageUrl("rules.html", R"(<html><body><script>
var first = registerCallbackWithNative(function (text) { sendToClient('first ' + text); });
var second = registerCallbackWithNative(function () {}, 2);
var empty = sendToClient();
tolvanlog('password=1');
sendToClient('results ' + first + ' ' + second + ' ' + empty);
</script></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "results true false true"); }))
        << ::testing::PrintToString(messages.all());
    messages.ipc().dispatchSendToRenderer(*browser, "ping");
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "first ping"); }));
    EXPECT_EQ(messages.all().size(), 3U) << ::testing::PrintToString(messages.all());  // documentReady too
    EXPECT_FALSE(log.contains("password=1"));
    EXPECT_TRUE(pumpUntil([&] { return log.contains("[JsDebug]: pa\u2026"); }));
}

// A load the client asks for while the page's earlier load is still under way (a picture that never
// comes) drops what was kept for the document the page leaves, as every load does, though the
// engine then tells of no new load's start; what is sent after it reaches the new document.
TEST_F(QtEnginePageTest, ALoadAskedWhileThePageStillLoadsDropsWhatWasKeptForTheDocumentItLeaves)
{
    service_library::LogCapture log(8);
    test_support::HttpsStandIn server;
    const std::string html = R"(<html><body><img src="/never.png"><script>
window.registerLater = function () {
    registerCallbackWithNative(function (text) { sendToClient('got ' + text); });
};
sendToClient('ready');
</script></body></html>)";
    server.on("/late", [&html](const test_support::RecordedRequest&) {
        auto response = test_support::ScriptedResponse::text(200, html);
        response.headers.emplace_back("Content-Type", "text/html");
        return response;
    });
    server.on("/never.png", [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse response;
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(server.url("/late"));
    ASSERT_TRUE(pumpUntil([&] { return messages.count("messageClient", "ready") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return server.stalledAnswers() == 1; }));
    messages.ipc().dispatchSendToRenderer(*browser, "stale");
    browser->load(server.url("/late"));
    ASSERT_TRUE(pumpUntil([&] { return messages.count("messageClient", "ready") == 2; }));
    messages.ipc().dispatchSendToRenderer(*browser, "fresh");
    std::optional<bool> ran;
    browser->page()->runJavaScript(QStringLiteral("registerLater(); true"),
                                   [&ran](const QVariant& value) { ran = value.toBool(); });
    ASSERT_TRUE(pumpUntil([&ran] { return ran.has_value(); }));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "got fresh"); }));
    EXPECT_FALSE(messages.received("messageClient", "got stale"));
    EXPECT_TRUE(log.contains("dropped 1 messages for a page that never registered its callback"));
}

// The page's registration of its callback reaches the client through the page's channel, after the
// page's scripts ran and often after the engine told of the load's end: what the client sends the
// page before it arrives reaches the callback in its order once it does, and a new load drops it.
TEST_F(QtEnginePageTest, TextsSentBeforeThePageRegistersReachItsCallbackInOrderOnceItDoes)
{
    service_library::LogCapture log(8);
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    const std::string late = pageUrl("late.html", R"(<html><body><script>
window.registerLater = function () {
    registerCallbackWithNative(function (text) { sendToClient('got ' + text); });
};
sendToClient('ready');
</script></body></html>)");
    const auto registerNow = [&browser] {
        std::optional<bool> ran;
        browser->page()->runJavaScript(QStringLiteral("registerLater(); true"),
                                       [&ran](const QVariant& value) { ran = value.toBool(); });
        return pumpUntil([&ran] { return ran.has_value(); }) && ran.value_or(false);
    };
    const auto got = [&messages] {
        std::vector<std::string> texts;
        for (const std::string& message : messages.all()) {
            if (message.starts_with("messageClient:got ")) {
                texts.push_back(message.substr(std::string("messageClient:got ").size()));
            }
        }
        return texts;
    };
    browser->load(late);
    ASSERT_TRUE(pumpUntil([&] { return messages.received("documentReady", browser->mainFrameUrl()); }));
    ASSERT_TRUE(messages.received("messageClient", "ready"));

    // Sent before the registration: kept, then delivered in order; later ones go at once.
    for (const char* text : {"one", "two", "three"}) {
        messages.ipc().dispatchSendToRenderer(*browser, text);
    }
    ASSERT_TRUE(registerNow());
    ASSERT_TRUE(pumpUntil([&] { return got().size() >= 3; })) << ::testing::PrintToString(messages.all());
    messages.ipc().dispatchSendToRenderer(*browser, "four");
    ASSERT_TRUE(pumpUntil([&] { return got().size() >= 4; }));
    EXPECT_THAT(got(), ::testing::ElementsAre("one", "two", "three", "four"));

    // Kept for a document that never registered: the next load drops it.
    browser->load(late);
    ASSERT_TRUE(pumpUntil([&] { return messages.count("messageClient", "ready") == 2; }));
    messages.ipc().dispatchSendToRenderer(*browser, "stale");
    browser->load(late);
    ASSERT_TRUE(pumpUntil([&] { return messages.count("messageClient", "ready") == 3; }));
    messages.ipc().dispatchSendToRenderer(*browser, "fresh");
    ASSERT_TRUE(registerNow());
    ASSERT_TRUE(pumpUntil([&] { return got().size() >= 5; }));
    EXPECT_THAT(got(), ::testing::ElementsAre("one", "two", "three", "four", "fresh"));
    EXPECT_TRUE(log.contains("dropped 1 messages for a page that never registered its callback"));

    // A page that does not register yet is kept its first thousand texts only, and told of once.
    browser->load(late);
    ASSERT_TRUE(pumpUntil([&] { return messages.count("messageClient", "ready") == 4; }));
    for (int index = 0; index < 1002; ++index) {
        messages.ipc().dispatchSendToRenderer(*browser, "many " + std::to_string(index));
    }
    ASSERT_TRUE(registerNow());
    ASSERT_TRUE(pumpUntil([&] { return got().size() >= 5 + 1000; }));
    messages.ipc().dispatchSendToRenderer(*browser, "after");
    ASSERT_TRUE(pumpUntil([&] { return got().back() == "after"; }));
    const std::vector<std::string> texts = got();
    ASSERT_EQ(texts.size(), 5U + 1000U + 1U);
    EXPECT_EQ(texts[5], "many 0");
    EXPECT_EQ(texts[5 + 999], "many 999");
    EXPECT_EQ(log.count("keeps no more messages for a page that has not registered its callback yet (1000 kept)"), 1U);
}

TEST_F(QtEnginePageTest, InjectedScriptsReplaceByNameAndReachLaterFramesOfTheirOrigin)
{
    service_library::LogCapture log;
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(pageUrl("inject.html", "<html><body><script>sendToClient('ready');</script></body></html>"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "ready"); }));
    messages.ipc().dispatchInjectIntoRenderer(*browser, "x", "window.ran = (window.ran || '') + '1';");
    messages.ipc().dispatchInjectIntoRenderer(*browser, "x", "window.ran = (window.ran || '') + '2';");
    EXPECT_EQ(pageValue(*browser, QStringLiteral("window.ran")), "12");
    EXPECT_EQ(pageValue(*browser, QStringLiteral(R"((function () {
        var frame = document.createElement('iframe');
        frame.srcdoc = '<p>later</p>';
        document.body.appendChild(frame);
        return 'added';
    })())")),
              "added");
    std::string inFrame;
    EXPECT_TRUE(pumpUntil([&] {
        inFrame = pageValue(*browser, QStringLiteral("String(document.querySelector('iframe').contentWindow.ran)"));
        return inFrame == "2";
    })) << inFrame;
    messages.ipc().dispatchInjectIntoRenderer(*browser, "bad", "throw new Error('broken');");
    EXPECT_TRUE(pumpUntil([&] { return log.contains("Executing JS 'bad' FAILED at line 1: broken"); }));

    browser->page()->runJavaScript(QStringLiteral("setTimeout(function () { throw new Error('boom'); }, 0);"));
    EXPECT_TRUE(pumpUntil([&] {
        for (const std::string& line : log.lines()) {
            if (line.find("Uncaught exception in V8! Browser: ") != std::string::npos &&
                line.find("boom") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {
namespace {

TEST_F(QtEnginePageTest, OnlyTheClientsOwnPagesTalkToItByDefault)
{
    const std::shared_ptr<QtBrowser> outside = QtBrowser::create(testing_support::engineTestProfile(), {});
    PageMessages outsideMessages(*outside);
    std::optional<bool> outsideLoaded;
    QObject::connect(outside->page(), &QWebEnginePage::loadFinished, [&](bool ok) { outsideLoaded = ok; });
    outside->load(pageUrl("outside.html", "<html><body><script>sendToClient('outside');</script></body></html>"));

    const std::shared_ptr<QtBrowser> own = QtBrowser::create(testing_support::engineTestProfile(), {});
    PageMessages ownMessages(*own);
    own->load(page_resource::mainPageUrl());
    ASSERT_TRUE(pumpUntil([&] { return ownMessages.received("documentReady", page_resource::mainPageUrl()); }));
    ASSERT_TRUE(pumpUntil([&] { return outsideLoaded.has_value(); }));
    // The outside page's message would have come before its load ended.
    EXPECT_TRUE(outsideMessages.all().empty()) << ::testing::PrintToString(outsideMessages.all());
    EXPECT_FALSE(outside->sendProcessMessage(engine::ProcessId::Renderer, engine::ProcessMessage("sendToJS")));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {
namespace {

TEST_F(QtEnginePageTest, PagesGetTheClientsScriptsAndFramesTellOfNavigationButtons)
{
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    PageMessages messages(*browser);
    browser->load(pageUrl("scripts.html", R"(<html><body><script>
window.addEventListener('message', function (event) { sendToClient(String(event.data)); });
sendToClient('version ' + typeof window.tolvanVersion + ' ' + window.tolvanFeatures.newDravoFlow);
</script><iframe srcdoc="<p>frame</p>"></iframe></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return messages.received("messageClient", "version string true"); }))
        << ::testing::PrintToString(messages.all());
    ASSERT_TRUE(pumpUntil([&] {
        return pageValue(*browser,
                         QStringLiteral("String(document.querySelector('iframe').contentDocument.body && "
                                        "document.querySelector('iframe').contentDocument.body.textContent)")) ==
               "frame";
    }));
    browser->page()->runJavaScript(QStringLiteral("document.querySelector('iframe').contentDocument.dispatchEvent("
                                                  "new KeyboardEvent('keydown', { key: 'BrowserBack' }));"));
    EXPECT_TRUE(pumpUntil([&] {
        return messages.received("messageClient", R"({"action":"injected.browserNavigationButtonClicked",)"
                                                  R"("data":{"direction":"back"},"receiver":"tolvanClient"})");
    })) << ::testing::PrintToString(messages.all());
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {
namespace {

test_support::ScriptedResponse outsideFrameHtml(const std::string& body)
{
    auto response = test_support::ScriptedResponse::text(200, "<html><body>" + body + "</body></html>");
    response.headers = {{"Content-Type", "text/html"}};
    return response;
}

TEST_F(QtEnginePageTest, OutsideFramesNeverReachTheBridge)
{
    test_support::HttpsStandIn::Options outsideOptions;
    outsideOptions.address = "127.0.0.2";
    test_support::HttpsStandIn outside(outsideOptions);
    // The outside frame tries every way to the client a page's own scripts have.
    outside.on("/frame", [](const test_support::RecordedRequest&) {
        return outsideFrameHtml(R"(<script>
parent.postMessage('frame ' + typeof sendToClient + ' ' + typeof registerCallbackWithNative, '*');
document.dispatchEvent(new CustomEvent('tolvan-bridge-post', { detail: JSON.stringify(['messageClient', 'forged']) }));
try { parent.document.dispatchEvent(new CustomEvent('tolvan-bridge-post',
    { detail: JSON.stringify(['messageClient', 'forged through the parent']) })); } catch (e) { }
try { parent.sendToClient('forged call'); } catch (e) { parent.postMessage('parent unreachable', '*'); }
document.dispatchEvent(new KeyboardEvent('keydown', { key: 'BrowserBack' }));
history.pushState({}, '', 'p2');
history.pushState({}, '');
</script>)");
    });
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    const std::shared_ptr<QtBrowser> browser = QtBrowser::create(testing_support::engineTestProfile(), options);
    PageMessages messages(*browser);
    browser->load(pageUrl("outside-frame.html", R"(<html><body><script>
window.sendToClientOfThePage = sendToClient;
window.addEventListener('message', function (event) { sendToClient(String(event.data)); });
</script><iframe name="own" srcdoc="<p>own</p>"></iframe><iframe name="ad" src=")" +
                                                    outside.url("/frame") + R"("></iframe>
</body></html>)"));
    ASSERT_TRUE(pumpUntil([&] {
        return messages.received("messageClient", "frame undefined undefined") &&
               messages.received("messageClient", "parent unreachable") &&
               messages.received("messageClient", R"({"action":"injected.browserNavigationButtonClicked",)"
                                                  R"("data":{"direction":"back"},"receiver":"tolvanClient"})") &&
               messages.received("messageClient", R"({"action":"injected.pushStateHook","data":{"currentUrl":")" +
                                                      outside.url("/frame") + R"(","newUrl":")" + outside.url("/p2") +
                                                      R"("},"receiver":"tolvanClient"})");
    })) << ::testing::PrintToString(messages.all());
    // The state without an address tells nothing, and the top page's own history nothing either.
    EXPECT_EQ(pageValue(*browser, QStringLiteral("history.pushState({}, '', '#top2'); 'pushed'")), "pushed");
    EXPECT_EQ(messages.count("messageClient", "forged"), 0U);
    EXPECT_EQ(messages.count("messageClient", "forged through the parent"), 0U);
    EXPECT_EQ(messages.count("messageClient", "forged call"), 0U);

    // The page's own frame is one of its contexts, the outside one is not.
    ASSERT_NE(browser->bindings(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return browser->bindings()->subContexts().size() == 1; }));
    std::size_t hooks = 0;
    for (const std::string& message : messages.all()) {
        hooks += message.find("Hook") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(hooks, 1U) << ::testing::PrintToString(messages.all());
}

TEST_F(QtEnginePageTest, APagesOwnFunctionStaysAndOutsidePagesGetNone)
{
    service_library::LogCapture log(8, {"JsDebug"});
    const std::shared_ptr<QtBrowser> browser = newBrowser();
    browser->load(pageUrl("own-function.html", R"(<html><body><script>
window.sendToClient = function () { return 'own'; };
tolvanlog('still bound ' + sendToClient('x'));
</script></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("still bound own"); }));

    const std::shared_ptr<QtBrowser> outside = QtBrowser::create(testing_support::engineTestProfile(), {});
    std::optional<bool> loaded;
    QObject::connect(outside->page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    outside->load(pageUrl("no-functions.html", "<html><body>outside</body></html>"));
    ASSERT_TRUE(pumpUntil([&] { return loaded.has_value(); }));
    EXPECT_EQ(pageValue(*outside, QStringLiteral("typeof sendToClient + ' ' + typeof tolvanlog")),
              "undefined undefined");
}

// The bytes the heap holds from the system after a hundred resizes' frames, as the probe program
// (built without the sanitizers) prints them; the largest number when it failed.
std::uint64_t engineHeapHeldAfterResizes(const QString& mode)
{
    QProcess probe;
    probe.start(QString::fromStdString(TOLVAN_ENGINE_HEAP_PROBE), {mode});
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return probe.readAllStandardOutput().trimmed().toULongLong();
}

TEST(QtEngineHeapTest, FreedFramesOfEverySizeGoBackToTheSystem)
{
    // Without the engine's setting the heap keeps megabytes of the freed frames; with it, none.
    const std::uint64_t byDefault = engineHeapHeldAfterResizes(QStringLiteral("default"));
    const std::uint64_t kept = engineHeapHeldAfterResizes(QStringLiteral("kept"));
    EXPECT_NE(byDefault, std::numeric_limits<std::uint64_t>::max());
    EXPECT_GE(byDefault, 4u * 1024 * 1024);
    EXPECT_LT(kept, 1024u * 1024);
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
