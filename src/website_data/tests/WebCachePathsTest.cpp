/*
 * Checks how web cache folders are named and how the stored resources of a user or a release are
 * loaded and removed without leaving the cache root. Path functions are tested first on plain
 * strings and then on real folders with links. The user's resources come from a manifest in their
 * folder, while a release's come from database records, so the product tests need a database
 * session as well. Files placed beside the folder under test serve as witnesses that a removal
 * went no further.
 */
#include "website_data/WebCachePaths.h"
#include "website_data/WebCacheResource.h"
#include "website_data/WebCacheResources.h"

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/UnsafePathError.h"
#include "fundamentals/Utilities.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/ReadStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::EnvironmentSettings;
namespace fs = std::filesystem;

// Creates missing parent folders and replaces existing content, so a test can call it again to
// swap one manifest for another.
void writeWebCacheFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(WebCachePaths, UserAndReleaseFoldersStayInsideTheUserFolder)
{
    const std::string root = "/cache/WebCache";
    EXPECT_EQ(internals::webCacheUserFolder(root, 42, ""), "/cache/WebCache/42/user");
    // The environment suffix is attached to the user id, not to the last folder: 42 becomes
    // 42-development, which keeps the environments in separate trees.
    EXPECT_EQ(internals::webCacheUserFolder(
                  root, 42, internals::webCacheFolderSuffixOf(EnvironmentSettings::EnvironmentType::Development)),
              "/cache/WebCache/42-development/user");
    // The tests run without "environment.json": production.
    EXPECT_EQ(webCacheFolderSuffix(), "");
    EXPECT_EQ(webCachePathForUserData(root, 42), "/cache/WebCache/42/user");

    struct Case {
        std::string platform;
        std::string id;
        std::string folder;
    };
    // Separators and the other characters that file names may not hold are dropped, from platform
    // and id alike. If nothing remains, as with ":/", the name becomes %00; if "." or ".."
    // remains, its dots are encoded. "../../etc" loses its slashes and becomes "....etc", an
    // ordinary name that climbs nowhere.
    const std::vector<Case> cases = {
        {"steam", "a:b/c", "/cache/WebCache/42/steam/abc"},
        {"steam", "..", "/cache/WebCache/42/steam/%2E%2E"},
        {"steam", ".", "/cache/WebCache/42/steam/%2E"},
        {"steam", ":/", "/cache/WebCache/42/steam/%00"},
        {"steam", "../../etc", "/cache/WebCache/42/steam/....etc"},
        {"steam", "..\\..\\etc", "/cache/WebCache/42/steam/....etc"},
        {"..", "7", "/cache/WebCache/42/%2E%2E/7"},
        {"/", "..", "/cache/WebCache/42/%00/%2E%2E"},
        {"a<b>|?*\"", "x", "/cache/WebCache/42/ab/x"},
    };
    for (const Case& entry : cases) {
        const GameReleaseKey key(SupportedPlatform(entry.platform), entry.id);
        EXPECT_EQ(webCachePathForProduct(root, 42, key), entry.folder) << entry.platform << " " << entry.id;
    }
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "a". Such an id is refused with an exception instead of having the character
    // dropped.
    const GameReleaseKey withNul(SupportedPlatform("steam"), std::string("a\0b", 3));
    EXPECT_THROW(static_cast<void>(webCachePathForProduct(root, 42, withNul)), fundamentals::UnsafePathError);
}

TEST(WebCachePaths, InsideTheRootMeansStrictlyBelowItAfterLinks)
{
    test_support::TemporaryDirectory folder;
    const fs::path root = fs::path(folder.string()) / "WebCache";
    fs::create_directories(root / "42");
    fs::create_directories(fs::path(folder.string()) / "outside");
    // Lies inside the root by name but leads out of it, which only resolving links can reveal.
    fs::create_directory_symlink(fs::path(folder.string()) / "outside", root / "42" / "steam");
    struct Case {
        fs::path path;
        bool inside;
    };
    // The root itself does not count as inside, nor does "42/../..", which resolves to the folder
    // above it. A missing path below the root does count. WebCacheX shares the root's leading
    // characters, so a bare string comparison would wrongly accept it. The last path has to follow
    // the link although 7 does not exist.
    const std::vector<Case> cases = {
        {root / "42" / "user", true},
        {root / "42" / "missing" / "deeper", true},
        {root, false},
        {root / ".", false},
        {root / "42" / ".." / "..", false},
        {fs::path(folder.string()) / "WebCacheX" / "42", false},
        {root / "42" / "steam" / "7", false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(isInsideWebCacheRoot(root.string(), entry.path.string()), entry.inside) << entry.path;
    }
    // A trailing slash on the root must not change the answer.
    EXPECT_TRUE(isInsideWebCacheRoot(root.string() + "/", (root / "42").string()));
}

TEST(UserDataWebCacheResourcesTest, ManifestNamesBecomeFileUrlsInsideTheUserFolder)
{
    test_support::TemporaryDirectory folder;
    const std::string root = folder.string() + "/WebCache";
    UserDataWebCacheResources resources(root, 42);
    EXPECT_EQ(resources.fullPath(), root + "/42/user");
    {
        // A missing manifest is the normal state of a new user: the set is empty and nothing is
        // logged.
        service_library::LogCapture log;
        resources.reload();
        EXPECT_TRUE(resources.empty());
        EXPECT_TRUE(log.lines().empty());
    }

    // Of the five entries two are accepted. "up" climbs out of the user folder, "absolute" ignores
    // it and "empty" names no file; each of these gives one of the three log lines counted below.
    // In the raw string a\\b.png is JSON for a\b.png, and the backslash becomes a folder separator
    // in the URL.
    writeWebCacheFile(fs::path(resources.fullPath()) / resourceManifestFileName,
                      R"({"avatar/menu_big_2": "a\\b.png", "avatar/small": "s.png", "up": "../../../beside.png",
                          "absolute": "/etc/passwd", "empty": ""})");
    service_library::LogCapture log;
    resources.reload();
    EXPECT_EQ(resources.size(), 2U);
    const std::string avatar = resources.value("avatar/menu_big_2");
    EXPECT_EQ(avatar.rfind("file://", 0), 0U) << avatar;
    EXPECT_TRUE(avatar.ends_with(root + "/42/user/a/b.png")) << avatar;
    EXPECT_TRUE(resources.value("avatar/small").ends_with("/42/user/s.png"));
    // A rejected entry and one never listed look the same to the caller: an empty string.
    EXPECT_EQ(resources.value("up"), "");
    EXPECT_EQ(resources.value("absent"), "");
    EXPECT_EQ(log.count("Could not load resources from resources manifest file: '"), 3U);

    writeWebCacheFile(fs::path(resources.fullPath()) / resourceManifestFileName, "{not json");
    log.clear();
    // A manifest that cannot be parsed drops the two entries loaded before, so the object never
    // goes on serving an earlier state.
    resources.reload();
    EXPECT_TRUE(resources.empty());
    EXPECT_TRUE(log.contains("Could not reload resources for in '" + resources.fullPath() + "'."));
}

TEST(UserDataWebCacheResourcesTest, RemoveAllDeletesOnlyTheUserFolder)
{
    test_support::TemporaryDirectory folder;
    const fs::path root = fs::path(folder.string()) / "WebCache";
    // Two witnesses: one beside the cache root, one in a release folder of the same user, next to
    // the folder that is removed.
    writeWebCacheFile(fs::path(folder.string()) / "beside.txt", "keep");
    writeWebCacheFile(root / "42" / "steam" / "7" / "c.png", "keep");
    UserDataWebCacheResources resources(root.string(), 42);
    writeWebCacheFile(fs::path(resources.fullPath()) / resourceManifestFileName, R"({"avatar/menu_big_2": "a.png"})");
    resources.reload();
    // Shows that there was something to lose, so that empty() after removeAll means cleared rather
    // than never loaded.
    ASSERT_EQ(resources.size(), 1U);
    resources.removeAll();
    EXPECT_TRUE(resources.empty());
    EXPECT_FALSE(fs::exists(resources.fullPath()));
    EXPECT_TRUE(fs::exists(root / "42" / "steam" / "7" / "c.png"));
    EXPECT_TRUE(fs::exists(fs::path(folder.string()) / "beside.txt"));
    // A folder that is gone already counts as removed.
    resources.removeAll();
    EXPECT_TRUE(resources.empty());
}

// Adds the cache root to the database fixture. The root lies in the fixture's own folder and is
// not created here; the tests make it by writing files below it.
class ProductWebCacheResourcesTest : public test_support::MainDatabaseTest {
protected:
    fs::path webCacheRoot() const { return fs::path(m_folder.string()) / "WebCache"; }
};

TEST_F(ProductWebCacheResourcesTest, RemoveAllOfHostileKeysStaysInsideTheCache)
{
    const fs::path root = webCacheRoot();
    writeWebCacheFile(fs::path(m_folder.string()) / "beside.txt", "keep");
    writeWebCacheFile(root / "42" / "user" / "resources.json", "{}");
    // Taken literally as folder names, these keys would lead to the cache root, the user's own
    // folder and the level above the cache root.
    const std::vector<GameReleaseKey> keys = {GameReleaseKey(SupportedPlatform(".."), "7"),
                                              GameReleaseKey(SupportedPlatform("steam"), ".."),
                                              GameReleaseKey(SupportedPlatform(".."), "..")};
    for (const GameReleaseKey& key : keys) {
        ProductWebCacheResources resources(session(), root.string(), key, 42);
        // The folder must lie exactly two levels below the user's, one for the platform and one
        // for the id: ("..", "7") gives 42/%2E%2E/7. It is an ASSERT because the lines below write
        // to and delete this folder, which must not happen if it lies elsewhere.
        ASSERT_TRUE(fs::path(resources.fullPath()).parent_path().parent_path() == root / "42") << resources.fullPath();
        writeWebCacheFile(fs::path(resources.fullPath()) / "c.png", "picture");
        EXPECT_TRUE(storeResourceInDb(session(), key, 42, {"cover", "c.png", resources.fullPath() + "/c.png", "u"}));
        resources.reload();
        // Reload takes the picture from the database record stored just above, not from a scan of
        // the folder.
        ASSERT_EQ(resources.size(), 1U) << key.str();
        EXPECT_EQ(resources.value("cover"),
                  fundamentals::utilities::ConvertFilePathToUrl(resources.fullPath() + "/c.png"));

        resources.removeAll();
        EXPECT_TRUE(resources.empty());
        EXPECT_FALSE(fs::exists(resources.fullPath()));
        // Removal covers the files, the loaded set and the database records, so the release no
        // longer counts as stored.
        EXPECT_FALSE(isWebCacheStored(session(), key, 42));
        EXPECT_TRUE(fs::exists(fs::path(m_folder.string()) / "beside.txt"));
        EXPECT_TRUE(fs::exists(root / "42" / "user" / "resources.json"));
    }
}

TEST_F(ProductWebCacheResourcesTest, AFolderLinkedOutOfTheCacheIsNotTouched)
{
    const fs::path root = webCacheRoot();
    const fs::path outside = fs::path(m_folder.string()) / "outside";
    writeWebCacheFile(outside / "7" / "c.png", "keep");
    fs::create_directories(root / "42");
    // The link replaces the platform folder, so the release folder 42/steam/7 really is outside/7
    // and a recursive delete would reach c.png there.
    fs::create_directory_symlink(outside, root / "42" / "steam");
    const GameReleaseKey key(SupportedPlatform("steam"), "7");
    ASSERT_TRUE(storeResourceInDb(session(), key, 42, {"cover", "c.png", "", "u"}));

    service_library::LogCapture log;
    ProductWebCacheResources resources(session(), root.string(), key, 42);
    resources.removeAll();
    EXPECT_TRUE(log.contains("Refusing to remove web cache folder '"));
    EXPECT_TRUE(fs::exists(outside / "7" / "c.png"));
    // A refused removal changes nothing at all. Deleting the records while the files stay would
    // leave files that no record refers to.
    EXPECT_TRUE(isWebCacheStored(session(), key, 42));
    EXPECT_EQ(resources.size(), 1U);
}

TEST_F(ProductWebCacheResourcesTest, RecordsBecomeUrlsAndALaterTypeWins)
{
    const GameReleaseKey key(SupportedPlatform("steam"), "4");
    // Order matters, as "cover" comes twice and the later file name replaces the earlier. Four
    // records give two URLs: the duplicate collapses and "../../x.png" is left out and logged,
    // without stopping the others.
    const std::vector<WebCacheResource> records = {
        WebCacheResource(key, "cover", "old.png", 42), WebCacheResource(key, "icon", "i\\con.png", 42),
        WebCacheResource(key, "cover", "new.png", 42), WebCacheResource(key, "escape", "../../x.png", 42)};
    service_library::LogCapture log;
    // Works on the given path text alone; no such folder exists in the test.
    const auto urls = ProductWebCacheResources::FilePathUrls("/cache/42/steam/4", records);
    ASSERT_EQ(urls.size(), 2U);
    EXPECT_EQ(urls.at("cover"), "file:///cache/42/steam/4/new.png");
    EXPECT_EQ(urls.at("icon"), "file:///cache/42/steam/4/i/con.png");
    EXPECT_TRUE(log.contains("escape"));

    // A release without records, even without a folder, loads and removes as an empty set.
    ProductWebCacheResources resources(session(), webCacheRoot().string(),
                                       GameReleaseKey(SupportedPlatform("gog"), "1"), 42);
    resources.reload();
    EXPECT_TRUE(resources.empty());
    resources.removeAll();
    EXPECT_TRUE(resources.empty());
}

}  // namespace
}  // namespace tolvan::website_data
