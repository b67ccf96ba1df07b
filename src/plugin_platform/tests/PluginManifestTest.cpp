/*
 * Checks how plug-in manifests and remote plug-in entries are turned into typed records, or
 * refused with a logged reason. The fixture builds a real plug-in folder on disk with files of
 * differing permissions, and each manifest case is written there and parsed from its path, so path
 * and permission checks meet actual files. Refusals are checked twice: the result must be empty
 * and the captured log must hold the matching warning. Remote entries skip the disk and are parsed
 * from JSON text in memory.
 */
#include "plugin_platform/internals/PluginManifest.h"
#include "file_system/Path.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace tolvan::plugin_platform {
namespace {

using internals::PluginManifest;

class PluginManifestTest : public ::testing::Test {
protected:
    PluginManifestTest()
    {
        m_plugin = m_root.string() + "/steam_g1";
        std::filesystem::create_directories(m_plugin);
        m_manifest = m_plugin + "/manifest.json";
        writeFile(m_plugin + "/run", "#!/bin/sh\n", 0755);
        writeFile(m_plugin + "/run.py", "print()\n", 0644);
        // Mode 0754 lets owner and group execute but not others. The refusal expected for this
        // file shows that an execute bit for the owner alone is not enough.
        writeFile(m_plugin + "/half", "#!/bin/sh\n", 0754);
    }

    static void writeFile(const std::string& path, const std::string& text, mode_t mode)
    {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode changes. An explicit chmod also gives the exact bits, which the umask
        // would otherwise trim.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // Takes the members without their outer braces and overwrites the same manifest on each call,
    // so a result reflects only the latest text.
    fundamentals::Optional<PluginManifest> manifestOf(const std::string& members)
    {
        writeFile(m_manifest, "{" + members + "}", 0644);
        return internals::parseManifest(m_manifest);
    }

    // The text ends in a comma, so callers must append at least one more member to get valid JSON.
    static std::string base(const std::string& platform = "steam")
    {
        return fmt::format(R"("platform":"{}","guid":"g1","version":"release_1.2",)", platform);
    }

    service_library::LogCapture m_log;
    test_support::TemporaryDirectory m_root;
    std::string m_plugin;
    std::string m_manifest;
};

TEST_F(PluginManifestTest, AValidManifestNamesAProgramOfItsFolder)
{
    // With both program kinds present the executable wins. The text "maybe" is not a boolean, yet
    // it leaves waitForDebugger false instead of refusing the manifest, and the absent name falls
    // back to the platform.
    const auto both = manifestOf(base() + R"("executable":"run","script":"run.py","waitForDebugger":"maybe")");
    ASSERT_TRUE(both.hasValue());
    EXPECT_EQ(both->type, PluginManifest::PluginType::Executable);
    EXPECT_EQ(both->path, m_plugin + "/run");
    EXPECT_EQ(both->directory, m_plugin);
    // The tag release_1.2 loses its prefix, and the two missing parts become zero.
    EXPECT_EQ(both->version, fundamentals::Version(1, 2, 0, 0));
    EXPECT_FALSE(both->waitForDebugger);
    EXPECT_EQ(both->info.name, "steam");
    EXPECT_FALSE(both->info.installed);

    const auto script = manifestOf(base() + R"("script":"run.py","name":"Steam","waitForDebugger":true)");
    ASSERT_TRUE(script.hasValue());
    EXPECT_EQ(script->type, PluginManifest::PluginType::Script);
    EXPECT_TRUE(script->waitForDebugger);
    EXPECT_EQ(script->info.name, "Steam");
}

TEST_F(PluginManifestTest, ManifestsThatCannotRunAreRefusedWithTheirReason)
{
    struct Row {
        std::string members;
        std::string warning;
    };
    // The name a..b stays inside the folder but is still refused, because two dots are rejected
    // anywhere in the path. Likewise steam_.. would be an ordinary folder name once joined, so
    // that row shows the guid is judged on its own.
    const Row rows[] = {
        {base() + R"("name":"n")", "Failed to parse plugin manifest"},
        {base() + R"("executable":"../x")",
         fmt::format("File path '../x' contains '..' which is not allowed in plugin manifest file '{}'.", m_manifest)},
        {base() + R"("executable":"a..b")",
         fmt::format("File path 'a..b' contains '..' which is not allowed in plugin manifest file '{}'.", m_manifest)},
        {base() + R"("executable":"/bin/sh")",
         fmt::format("File path '/bin/sh' is outside of the plugin folder in plugin manifest file '{}'.", m_manifest)},
        {base("generic") + R"("executable":"run")",
         fmt::format("Platform generic given in plugin manifest {} is not allowed", m_manifest)},
        {base() + R"("executable":"half")",
         fmt::format("Executable {}/half given in plugin manifest {} does not have executable permission", m_plugin,
                     m_manifest)},
        {base() + R"("executable":"missing")",
         fmt::format("File {}/missing given in plugin manifest {} does not exist", m_plugin, m_manifest)},
        {R"("platform":"steam","guid":"g1","version":"plugin","executable":"run")",
         "Failed to parse plugin manifest, exception: Failed to parse plugin version tag plugin"},
        {R"("guid":"g1","version":"1.0","executable":"run")", "Failed to parse plugin remote config entry, "},
        // An id whose platform or guid is not one plain name would lead the plug-in's files out
        // of their folders.
        {R"("platform":"steam","guid":"a/b","version":"1.0","executable":"run")",
         fmt::format("Plugin id pluginID/steam_a/b given in plugin manifest {} cannot name a plugin folder",
                     m_manifest)},
        {R"("platform":"steam","guid":"..","version":"1.0","executable":"run")",
         fmt::format("Plugin id pluginID/steam_.. given in plugin manifest {} cannot name a plugin folder",
                     m_manifest)},
        {R"("platform":"steam","guid":".","version":"1.0","executable":"run")",
         fmt::format("Plugin id pluginID/steam_. given in plugin manifest {} cannot name a plugin folder", m_manifest)},
        {R"("platform":"../escape","guid":"g1","version":"1.0","executable":"run")",
         fmt::format("Plugin id pluginID/../escape_g1 given in plugin manifest {} cannot name a plugin folder",
                     m_manifest)},
    };
    for (const Row& row : rows) {
        // Clearing per row keeps a warning left by an earlier row from satisfying this one.
        m_log.clear();
        EXPECT_FALSE(manifestOf(row.members).hasValue()) << row.members;
        EXPECT_TRUE(m_log.contains(row.warning)) << row.members;
    }

    // A link that leads out of the folder is refused too.
    std::filesystem::create_symlink("/bin/sh", m_plugin + "/outside");
    // The link's own name has no dots or slashes, so this refusal depends on following it to its
    // target.
    m_log.clear();
    EXPECT_FALSE(manifestOf(base() + R"("executable":"outside")").hasValue());
    EXPECT_TRUE(m_log.contains("is outside of the plugin folder"));

    // Written directly because manifestOf would add braces. The array is valid JSON, but its top
    // level is not an object.
    writeFile(m_manifest, "[1]", 0644);
    EXPECT_FALSE(internals::parseManifest(m_manifest).hasValue());
    EXPECT_TRUE(m_log.contains(fmt::format("Failed to parse content of plugin manifest file {}", m_manifest)));
    EXPECT_FALSE(internals::parseManifest(m_plugin + "/none.json").hasValue());
    EXPECT_TRUE(m_log.contains(fmt::format("Failed to read content of plugin manifest file {}/none.json", m_plugin)));
}

TEST(PluginInfoTest, RemoteEntriesAreReadOrSkipped)
{
    service_library::LogCapture log;
    Poco::JSON::Parser parser;
    const auto good = parser.parse(R"({"platform":"epic","guid":"x","url":"https://u","update_url":null})")
                          .extract<Poco::JSON::Object::Ptr>();
    const auto info = internals::parsePluginInfo(*good);
    ASSERT_TRUE(info.hasValue());
    EXPECT_EQ(info->name, "epic");
    EXPECT_EQ(*info->url, "https://u");
    // An explicit null counts as an absent address, whereas the number used as url below makes the
    // whole entry fail.
    EXPECT_FALSE(info->updateUrl.hasValue());
    Poco::JSON::Parser second;
    const auto numeric = second.parse(R"({"platform":"epic","guid":"x","url":5})").extract<Poco::JSON::Object::Ptr>();
    EXPECT_FALSE(internals::parsePluginInfo(*numeric).hasValue());
    EXPECT_TRUE(log.contains("Failed to parse plugin remote config entry, "));
}

}  // namespace
}  // namespace tolvan::plugin_platform
