/*
 * Loads a file page with one inline frame and one remote frame that holds a further frame, and
 * checks two records of them against each other. FrameRegistry keeps the frames with their names,
 * addresses, parents and identifiers, while the engine's client is told of load starts and ends,
 * which FrameLoadsSeen writes down. The remote page also posts reports of its own making, which
 * must leave no trace in the registry. At the end a second main document has to clear the frames
 * of the first.
 */
#include "browser/internals/FrameRegistry.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "test_support/HttpsStandIn.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// The sub-frame loads the engine's client is told of, as "start|end name".
class FrameLoadsSeen : public engine::Client {
public:
    void OnLoadStart(engine::BrowserPtr, const engine::FrameInfo& frame, std::int32_t) override
    {
        if (!frame.isMain) {
            lines.push_back("start " + frame.name);
        }
    }
    void OnLoadEnd(engine::BrowserPtr, const engine::FrameInfo& frame, std::int32_t status) override
    {
        if (!frame.isMain) {
            lines.push_back("end " + frame.name + " " + std::to_string(status));
        }
    }
    std::vector<std::string> lines;
};

// Gives a copy of the first sub-frame with this name, so the result stays valid when the registry
// changes. The main frame is passed over even if it bears the name.
std::optional<RegisteredFrame> registeredFrameNamed(const FrameRegistry& registry, const std::string& name)
{
    for (const RegisteredFrame& frame : registry.frames()) {
        if (frame.name == name && !frame.isMain) {
            return frame;
        }
    }
    return std::nullopt;
}

test_support::ScriptedResponse frameReporterHtml(const std::string& body)
{
    auto response = test_support::ScriptedResponse::text(200, "<html><body>" + body + "</body></html>");
    // Replaces the whole header list, so that the type is the one header set here and the engine
    // shows the body as a page.
    response.headers = {{"Content-Type", "text/html"}};
    return response;
}

class FrameReporterEngineTest : public testing_support::EngineTest {};

TEST_F(FrameReporterEngineTest, FramesOfEveryOriginAreReportedWithTheirParentsAndLoads)
{
    test_support::HttpsStandIn::Options outside;
    outside.address = "127.0.0.2";
    test_support::HttpsStandIn standIn(outside);
    // The outside frame holds a frame of its own, and tries to pass a report of its own making.
    standIn.on("/ad", [](const test_support::RecordedRequest&) {
        return frameReporterHtml(R"(<iframe name="inner" src="/inner"></iframe><script>
window.top.postMessage({ tolvanFrameReport: 'guessed', report: { kind: 'start', token: 'forged', parent: '',
    name: 'webContent', url: 'https://forged/', main: false } }, '*');
window.top.postMessage({ tolvanFrameReport: undefined }, '*');
</script>)");
    });
    standIn.on("/inner", [](const test_support::RecordedRequest&) { return frameReporterHtml("<p>inner</p>"); });
    FrameLoadsSeen client;
    // As the client's own pages do, the file page reaches remote addresses.
    QtBrowser::Options options = testing_support::openBridgeOptions();
    options.fileUrlPowers = true;
    options.settings.universalAccessFromFileUrls = engine::FeatureState::Enabled;
    const auto browser = QtBrowser::create(testing_support::engineTestProfile(), options, &client);
    const std::string adUrl = standIn.url("/ad");
    browser->load(
        testing_support::engineTestPageUrl("frame-reports.html",
                                           R"(<html><body><iframe name="webContent" srcdoc="<p>own</p>"></iframe>
<iframe name="ad" src=")" + adUrl + R"("></iframe></body></html>)"));
    // A reference to the browser's own registry, not a snapshot: the same object is read again
    // after the second load, and the browser must outlive its use.
    const FrameRegistry& registry = *browser->frames();
    // Waits for both records, as the registry and the client are told separately. The innermost
    // frame and the end of the frame around it are the last steps of the remote part.
    ASSERT_TRUE(pumpUntil([&] {
        const auto inner = registeredFrameNamed(registry, "inner");
        return inner && inner->loaded && std::count(client.lines.begin(), client.lines.end(), "end ad 0") == 1;
    })) << ::testing::PrintToString(client.lines)
        << " inner hits " << standIn.hits("/inner") << " ad hits " << standIn.hits("/ad");

    const std::vector<RegisteredFrame> frames = registry.frames();
    const auto main = std::find_if(frames.begin(), frames.end(), [](const RegisteredFrame& f) { return f.isMain; });
    ASSERT_NE(main, frames.end());
    // The upper 32 bits of an identifier hold the browser's, and the main frame has zeros below:
    // for browser 3 that is 12884901888. The cast widens the number first, since shifting a 32-bit
    // value by 32 is undefined.
    EXPECT_EQ(main->identifier, static_cast<std::int64_t>(browser->identifier()) << 32);
    const auto own = registeredFrameNamed(registry, "webContent");
    const auto ad = registeredFrameNamed(registry, "ad");
    const auto inner = registeredFrameNamed(registry, "inner");
    ASSERT_TRUE(own && ad && inner);
    EXPECT_EQ(own->parentToken, main->token);
    EXPECT_EQ(own->url, "about:srcdoc");
    EXPECT_EQ(ad->parentToken, main->token);
    EXPECT_EQ(ad->url, adUrl);
    EXPECT_EQ(inner->parentToken, ad->token);
    // Rules out zero first, so that the next comparison cannot pass with both sides empty.
    EXPECT_NE(ad->identifier >> 32, 0);
    EXPECT_EQ(ad->identifier >> 32, browser->identifier());
    // The iframe element told the name before its document came.
    EXPECT_EQ(registry.nameOfFrameLoading(adUrl), "ad");
    // Asks by token and by address, the two ways in which a forged report would show if it had
    // been taken in.
    EXPECT_FALSE(registry.frameByToken("forged").has_value());
    EXPECT_FALSE(registry.nameOfFrameLoading("https://forged/").has_value());
    // Each event must come exactly once, so a frame reported twice fails here. The end of "ad" is
    // missing from the list because the wait above has already counted it.
    for (const char* line : {"start webContent", "end webContent 0", "start ad", "start inner", "end inner 0"}) {
        EXPECT_EQ(std::count(client.lines.begin(), client.lines.end(), line), 1) << line;
    }

    // A new main document forgets the frames of the old one.
    browser->load(testing_support::engineTestPageUrl("frame-reports-empty.html", "<html><body>none</body></html>"));
    // One frame left is not enough, as the old main document alone would satisfy it; the address
    // shows that the new one has taken its place.
    EXPECT_TRUE(pumpUntil([&] {
        const auto left = registry.frames();
        return left.size() == 1 && left[0].isMain && left[0].url.find("frame-reports-empty.html") != std::string::npos;
    }));
    // This fixture closes nothing by itself. The client was declared before the browser and is
    // still there to hear of the close.
    browser->close();
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
