#include "external_platforms/internals/PluginRemoteConfiguration.h"

#include "service_library/LogCapture.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;

PluginRemoteConfiguration remoteRulesOf(const std::string& text)
{
    const auto object = json::Object::parse(text);
    if (!object.hasValue()) {
        throw std::invalid_argument("not a JSON object: " + text);
    }
    return PluginRemoteConfiguration::fromJson(*object);
}

PluginId remotePlugin(const std::string& platform, const std::string& id)
{
    return PluginId(SupportedPlatform(platform), id);
}

TEST(PluginRemoteConfigurationTest, APlatformEntryBlocksAllItsPluginsUnlessAnItemNamesOne)
{
    struct Row {
        const char* document;
        std::vector<PluginId> blocked;
        std::vector<PluginId> free;
    };
    const std::vector<Row> rows = {
        {R"({})", {}, {remotePlugin("epic", "g"), remotePlugin("steam", "g")}},
        {R"({"disabled_features": null})", {}, {remotePlugin("epic", "g")}},
        {R"({"disabled_features": [{"platform":"epic"}]})",
         {remotePlugin("epic", "g"), remotePlugin("epic", "h")},
         {remotePlugin("steam", "g")}},
        {R"({"disabled_features": [{"platform":"epic"},{"platform":"epic","pluginId":"g"}]})",
         {remotePlugin("epic", "g")},
         {remotePlugin("epic", "h"), remotePlugin("steam", "g")}},
        {R"({"disabled_features": [{"platform":"epic","pluginId":"g"},{"platform":"epic"}]})",
         {remotePlugin("epic", "g")},
         {remotePlugin("epic", "h")}},
        // An id that cannot be read leaves its platform blocked whole.
        {R"({"disabled_features": [{"platform":"epic","pluginId":{"x":1}}]})",
         {remotePlugin("epic", "g"), remotePlugin("epic", "h")},
         {remotePlugin("steam", "g")}},
        {R"({"disabled_features": [{"pluginId":"g"},{"platform":"steam","pluginId":"g"}]})",
         {remotePlugin("steam", "g")},
         {remotePlugin("steam", "h"), remotePlugin("epic", "g")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        const auto rules = remoteRulesOf(row.document);
        for (const auto& id : row.blocked) {
            EXPECT_FALSE(rules.shouldStart(id)) << id;
            EXPECT_FALSE(rules.shouldSync(id)) << id;
            EXPECT_TRUE(rules.shouldKill(id)) << id;
        }
        for (const auto& id : row.free) {
            EXPECT_TRUE(rules.shouldStart(id)) << id;
            EXPECT_TRUE(rules.shouldSync(id)) << id;
            EXPECT_FALSE(rules.shouldKill(id)) << id;
        }
    }
}

TEST(PluginRemoteConfigurationTest, ItemsThatCannotBeReadAreLoggedAndSkippedAndAWrongShapeThrows)
{
    const service_library::LogCapture log;
    const auto rules = remoteRulesOf(R"({"disabled_features": [{"pluginId":"g"},{"platform":""},{"platform":"gog"}]})");
    EXPECT_EQ(log.count("Key 'platform' is mandatory in 'disabled_features' items."), 1U);
    EXPECT_EQ(log.count("Error while reading 'disabled_features' item: "), 1U);
    EXPECT_EQ(rules.blocked().size(), 1U);
    EXPECT_FALSE(rules.shouldStart(remotePlugin("gog", "x")));

    EXPECT_THROW((void)remoteRulesOf(R"({"disabled_features": {"platform":"epic"}})"), json::JsonError);
    EXPECT_THROW((void)remoteRulesOf(R"({"disabled_features": ["epic"]})"), json::JsonError);
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
