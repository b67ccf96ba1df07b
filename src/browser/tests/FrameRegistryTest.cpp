#include "browser/internals/FrameRegistry.h"
#include "browser/internals/engine/FrameReport.h"

#include <gmock/gmock.h>

namespace tolvan::browser::internals {
namespace {

using engine::FrameReport;
using engine::frameReportFromPage;

TEST(FrameReportTest, OnlyWellFormedReportsAreRead)
{
    const std::optional<FrameReport> read = frameReportFromPage(
        R"({"kind":"start","token":"a1","parent":"b2","name":"webContent","url":"https://x/y","main":false})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (FrameReport{FrameReport::Kind::Started, "a1", "b2", "webContent", "https://x/y", false}));

    const std::string longName(4097, 'n');
    for (const std::string& bad : {
             std::string("not json"),
             std::string("[]"),
             std::string(R"({"kind":"other","token":"a","parent":"","name":"","url":"","main":false})"),
             std::string(R"({"kind":"start","token":"","parent":"","name":"","url":"","main":false})"),
             std::string(R"({"kind":"start","token":"a-b","parent":"","name":"","url":"","main":false})"),
             std::string(R"({"kind":"start","token":"a","parent":"x y","name":"","url":"","main":false})"),
             std::string(R"({"kind":"start","token":"a","parent":"","name":1,"url":"","main":false})"),
             std::string(R"({"kind":"start","token":"a","parent":"","name":"","url":"","main":"no"})"),
             std::string(R"({"kind":"start","token":"a","parent":"","name":"","url":""})"),
             std::string(R"({"kind":"start","token":"a","parent":"","name":")") + longName +
                 R"(","url":"","main":false})",
             std::string(R"({"kind":"start","token":")") + std::string(65, 'a') +
                 R"(","parent":"","name":"","url":"","main":false})",
         }) {
        EXPECT_FALSE(frameReportFromPage(bad).has_value()) << bad;
    }
}

FrameReport frameReport(FrameReport::Kind kind, const std::string& token, const std::string& parent,
                        const std::string& name, const std::string& url, bool main = false)
{
    return FrameReport{kind, token, parent, name, url, main};
}

TEST(FrameRegistryTest, FramesGetIdentifiersOfTheirBrowserAndTellTheirLoadsOnce)
{
    FrameRegistry registry(3);
    const auto main = registry.apply(frameReport(FrameReport::Kind::Started, "m", "", "", "file:///main.html", true));
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->frame.identifier, std::int64_t{3} << 32);
    EXPECT_TRUE(main->loadStarted);

    const auto frame = registry.apply(frameReport(FrameReport::Kind::Started, "f", "m", "webContent", "https://a/"));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->frame.identifier, (std::int64_t{3} << 32) | 1);
    EXPECT_EQ(frame->frame.parentToken, "m");
    // A second start of a known token, an end of an unknown one: no change.
    EXPECT_FALSE(registry.apply(frameReport(FrameReport::Kind::Started, "f", "m", "other", "https://b/")));
    EXPECT_FALSE(registry.apply(frameReport(FrameReport::Kind::Loaded, "nobody", "", "", "")));

    const auto loaded = registry.apply(frameReport(FrameReport::Kind::Loaded, "f", "m", "webContent", "https://a/"));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->loadEnded);
    EXPECT_TRUE(registry.frameByToken("f")->loaded);
    EXPECT_FALSE(registry.apply(frameReport(FrameReport::Kind::Loaded, "f", "m", "webContent", "https://a/")));

    ASSERT_TRUE(registry.apply(frameReport(FrameReport::Kind::Gone, "f", "m", "", "")).has_value());
    EXPECT_FALSE(registry.frameByToken("f").has_value());
    EXPECT_EQ(registry.frames().size(), 1U);
    registry.clear();
    EXPECT_TRUE(registry.frames().empty());
}

TEST(FrameRegistryTest, TheNameOfAFrameAboutToLoadADocument)
{
    FrameRegistry registry(1);
    EXPECT_FALSE(registry.nameOfFrameLoading("https://a/").has_value());
    registry.apply(frameReport(FrameReport::Kind::Child, "m", "m", "webContent", "https://a/"));
    registry.apply(frameReport(FrameReport::Kind::Child, "m", "m", "ad", "https://b/"));
    EXPECT_EQ(registry.nameOfFrameLoading("https://a/"), "webContent");
    EXPECT_EQ(registry.nameOfFrameLoading("https://b/"), "ad");
    // The newest element naming the document wins; a frame showing it counts after the elements.
    registry.apply(frameReport(FrameReport::Kind::Child, "m", "m", "other", "https://a/"));
    EXPECT_EQ(registry.nameOfFrameLoading("https://a/"), "other");
    registry.apply(frameReport(FrameReport::Kind::Started, "f", "m", "shown", "https://c/"));
    EXPECT_EQ(registry.nameOfFrameLoading("https://c/"), "shown");

    // The oldest expectations go beyond the limit.
    for (std::size_t index = 0; index < FrameRegistry::frameLimit; ++index) {
        registry.apply(frameReport(FrameReport::Kind::Child, "m", "m", "n", "https://x/" + std::to_string(index)));
    }
    EXPECT_FALSE(registry.nameOfFrameLoading("https://b/").has_value());
    EXPECT_EQ(registry.nameOfFrameLoading("https://x/0"), "n");
}

}  // namespace
}  // namespace tolvan::browser::internals
