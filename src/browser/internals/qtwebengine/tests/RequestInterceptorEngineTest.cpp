#include "browser/internals/CefClientHandler.h"
#include "browser/internals/FrameRegistry.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "communication/ClientMonitorRegistry.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// A fixed token that reports itself signed in and valid, so a missing Authorization header cannot
// be put down to the token's state.
class InterceptorToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "interceptor-access-token-0123456789"; }
    http::TokenState accessTokenState() const override { return {}; }
};

// The assignment replaces whatever headers text() set, so the answer goes out with Content-Type
// alone. It grants no cross-origin access, which is enough here because the test reads the
// recorded requests and not what the page's fetch got back.
test_support::ScriptedResponse interceptorAnswer(const std::string& type, const std::string& body)
{
    auto response = test_support::ScriptedResponse::text(200, body);
    response.headers = {{"Content-Type", type}};
    return response;
}

TEST(RequestInterceptorEngineTest, OwnHostsGetTheTokenAndOwnFramesNoOutsideDocuments)
{
    ASSERT_TRUE(QtEngine::engineProcessAvailable()) << QtEngine::missingEngineMessage;
    test_support::HttpsStandIn own;
    test_support::HttpsStandIn::Options outsideOptions;
    outsideOptions.address = "127.0.0.2";
    test_support::HttpsStandIn outside(outsideOptions);
    // The prefix "/" matches every path, so both hosts answer 200 to whatever the page or its
    // frames ask for.
    for (test_support::HttpsStandIn* standIn : {&own, &outside}) {
        standIn->onPrefix("/", [](const test_support::RecordedRequest&) {
            return interceptorAnswer("text/html", "<html><body>answer</body></html>");
        });
    }
    // The stand-in on 127.0.0.1 is the client's own service.
    preferences::ConfigurationProvider::initialize(
        json::Object::parse(R"({"end_points": {"users": ")" + own.host() + R"("}})"),
        preferences::EndpointOverrides::Enabled);

    // These locals are declared before the handler that is built from them, so they are destroyed
    // after it.
    WindowInfoCreationQueue queue;
    InterceptorToken token;
    fundamentals::SingleGameMode singleGameMode;
    CefClientHandler handler(
        queue, token,
        [] {
            return std::map<std::string, std::string>{{"X-Metrics", "1"}};
        },
        [] { return false; }, singleGameMode);
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    const auto browser = QtBrowser::create(testing_support::engineTestProfile(), options, &handler);
    // Either fetch may be rejected in the page, hence the empty catch. Hits are looked up by path
    // without the query: "/own?a=1" is found below as "/own".
    browser->load(testing_support::engineTestPageUrl("interceptor.html", R"(<html><body><script>
fetch(')" + own.url("/own?a=1") + R"(').catch(function () {});
fetch(')" + outside.url("/image") + R"(').catch(function () {});
</script></body></html>)"));
    // Both requests must have arrived before front() is called on their lists; on a timeout the
    // assertion ends the test first.
    ASSERT_TRUE(pumpUntil([&] { return own.hits("/own") > 0 && outside.hits("/image") > 0; }));

    const test_support::RecordedRequest ownRequest = own.requestsTo("/own").front();
    EXPECT_EQ(ownRequest.header("Authorization"), "Bearer " + token.accessToken());
    EXPECT_THAT(ownRequest.header("Cookie").value_or(""), ::testing::HasSubstr("qov_language=en-US"));
    EXPECT_EQ(ownRequest.header("X-Metrics"), "1");
    const test_support::RecordedRequest outsideRequest = outside.requestsTo("/image").front();
    // The outside host was asked by the same page in the same script, so a header found here would
    // have been added without regard to the host.
    EXPECT_FALSE(outsideRequest.header("Authorization").has_value());
    EXPECT_FALSE(outsideRequest.header("X-Metrics").has_value());
    // A request with no Cookie header at all passes too, as value_or turns it into an empty
    // string.
    EXPECT_THAT(outsideRequest.header("Cookie").value_or(""), ::testing::Not(::testing::HasSubstr("qov_language")));

    // Outside documents: refused in an own frame, shown in any other. The iframe elements' names are
    // those the page's reporter gives the registry (told here before the elements come, as the
    // reporter's own report may come after the frame's request).
    std::string mainToken;
    // The main frame's token is needed for the child reports below, and it is there only once the
    // registry knows the main frame.
    ASSERT_TRUE(pumpUntil([&] {
        for (const RegisteredFrame& frame : browser->frames()->frames()) {
            if (frame.isMain) {
                mainToken = frame.token;
            }
        }
        return !mainToken.empty();
    }));
    for (const char* name : {"webContent", "other"}) {
        browser->frames()->apply(engine::FrameReport{engine::FrameReport::Kind::Child, mainToken, mainToken, name,
                                                     outside.url(std::string("/frame-") + name), false});
    }
    // The name is set before the element joins the document, so the frame's first navigation
    // already runs under it. The outside address replaces %1, giving for instance that address
    // followed by "/frame-other".
    browser->page()->runJavaScript(
        QStringLiteral("for (const [name, path] of [['webContent', '/frame-webContent'], ['other', "
                       "'/frame-other']]) {"
                       "  const frame = document.createElement('iframe');"
                       "  frame.name = name; frame.src = '%1' + path; document.body.appendChild(frame);"
                       "}")
            .arg(QString::fromStdString(outside.url())));
    ASSERT_TRUE(pumpUntil([&] { return outside.hits("/frame-other") > 0; }));
    // The refused frame shows the engine's error document: once it is there, its request is over.
    EXPECT_TRUE(pumpUntil([&] {
        // Counted afresh at each poll, main frame left out: one entry for each of the two iframes
        // makes 2.
        std::size_t frames = 0;
        for (const RegisteredFrame& frame : browser->frames()->frames()) {
            frames += frame.isMain ? 0 : 1;
        }
        return frames == 2;
    }));
    // Checked only after the wait above; a zero read earlier could just mean the request had not
    // come yet.
    EXPECT_EQ(outside.hits("/frame-webContent"), 0U);
    browser->close();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine

namespace tolvan::browser::internals::qtwebengine {
namespace {

// Two local pages each post a word to their parent, one from the web folder and one from
// elsewhere; only the first may be heard.
TEST(RequestInterceptorEngineTest, LocalFilesOutsideTheWebFolderAreRefused)
{
    ASSERT_TRUE(QtEngine::engineProcessAvailable()) << QtEngine::missingEngineMessage;
    preferences::ConfigurationProvider::initialize(json::Object::parse(R"({"end_points": {}})"),
                                                   preferences::EndpointOverrides::Enabled);
    const std::string outsideFolder = std::string(std::getenv("HOME")) + "/outside-pages";
    std::filesystem::create_directories(outsideFolder);
    // The temporary stream is closed at the end of this statement, so the page is complete on disk
    // before the browser loads anything.
    std::ofstream(outsideFolder + "/secret.html", std::ios::trunc)
        << "<html><body><script>parent.postMessage('outside', '*');</script></body></html>";
    const std::string inside = testing_support::engineTestPageUrl(
        "inside.html", "<html><body><script>parent.postMessage('inside', '*');</script></body></html>");

    WindowInfoCreationQueue queue;
    InterceptorToken token;
    fundamentals::SingleGameMode singleGameMode;
    CefClientHandler handler(
        queue, token, [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode);
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    // Capturing starts before the load, so the refusal line cannot be missed.
    service_library::LogCapture log;
    const auto browser = QtBrowser::create(testing_support::engineTestProfile(), options, &handler);
    browser->load(testing_support::engineTestPageUrl("files.html", R"(<html><body><script>
window.heard = [];
window.addEventListener('message', function (event) { window.heard.push(event.data); });
</script><iframe name="a" src="file://)" + outsideFolder + R"(/secret.html"></iframe>
<iframe name="b" src=")" + inside + R"("></iframe></body></html>)"));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("as it is a local file outside the client's pages."); }));
    // One question at a time, its answer kept beyond the test's frame (the page may answer late).
    const auto heard = std::make_shared<std::string>();
    const auto asking = std::make_shared<bool>(false);
    ASSERT_TRUE(pumpUntil([&] {
        // The script's answer comes in a later turn of the event loop; the flag holds back the
        // next question until then.
        if (!*asking) {
            *asking = true;
            // Yields an empty string while the page's own script has not run yet, so polling
            // simply goes on.
            browser->page()->runJavaScript(QStringLiteral("window.heard ? window.heard.join(',') : ''"),
                                           [heard, asking](const QVariant& result) {
                                               *heard = result.toString().toStdString();
                                               *asking = false;
                                           });
        }
        // Exact equality also rules out the other page: had both been heard, the joined text would
        // be "inside,outside" or the reverse, and the wait would time out.
        return *heard == "inside";
    }));
    EXPECT_TRUE(log.contains("secret.html"));
    browser->close();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
