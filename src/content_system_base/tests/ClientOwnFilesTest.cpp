/*
 * Checks which paths inside a game folder count as the client's own and that manifest entries
 * reaching them are refused. Two parameterised suites run over tables. The first gives bare paths
 * to gameFolderPlaceOf and, where the row expects ClientOwn, also to refuseClientOwnPath. The
 * second builds whole entries and gives them to refuseClientOwnFile, which has to look at link
 * targets and patch targets as well. Rows share no state, so each can be run alone.
 */
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvan::content_system_base {
namespace {

struct PlaceCase {
    // A std::string and not a C string, so that a row can hold an embedded null:
    // std::string("a\0b", 3) keeps three characters, while a C string would end after "a".
    std::string path;
    // Read only for ClientOwn rows, as the product id given to refuseClientOwnPath; the
    // classification itself takes no id.
    const char* depot;
    GameFolderPlace place;
};

class ClientOwnFilesTest : public testing::TestWithParam<PlaceCase> {};

// Of depot 1208 of base 1207 (or the base's own depot), each spelling the kernel resolves alike.
TEST_P(ClientOwnFilesTest, APathIsTheGamesOnlyOutsideTheClientsOwnPlaces)
{
    const PlaceCase& row = GetParam();
    EXPECT_EQ(gameFolderPlaceOf(row.path), row.place) << row.path;
    if (row.place == GameFolderPlace::ClientOwn) {
        EXPECT_THROW(refuseClientOwnPath(row.path, fundamentals::ProductId(row.depot)), ManifestParsingError);
    }
}

constexpr auto own = GameFolderPlace::ClientOwn;
constexpr auto game = GameFolderPlace::GameFile;

// Paths are judged after cleaning: "data/../__support/1207.build" and ".//__support///1207.build"
// both come to "__support/1207.build". The reserved folders count only at the top, so
// "data/__support/x" stays a game file. In Contents/Resources, "qovgame-4711.info" with digits
// passes, while "qovgame-.info" and "qovgame-x1207.id" do not. Paths that name the game folder
// itself or leave it ("", ".", "../x") are ClientOwn too. U+017F folds to "s" and so matches
// "__support"; U+00FC does not fold to "u" and stays a different name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ClientOwnFilesTest,
    testing::Values(
        PlaceCase{"bin/game", "1207", game}, PlaceCase{"data/__support/x", "1207", game},
        PlaceCase{"Contents/Resources/game.icns", "1207", game},
        PlaceCase{"Contents/Resources/qovgame-1207.info", "1207", game},
        PlaceCase{"Contents/Resources/qovgame-1208.info", "1208", game},
        PlaceCase{"Contents/Resources/.qovgame-1207.info", "1208", game},
        PlaceCase{"Contents/Resources/qovgame-1207.id", "1207", game},
        PlaceCase{"Contents/Resources/qovgame-1207.info.bak", "1207", game},
        PlaceCase{"Contents/Resources/deeper/qovgame-4711.info", "1207", game},
        PlaceCase{"__support/1207.build", "1207", own}, PlaceCase{"__support", "1207", own},
        PlaceCase{"__SUPPORT/1208.build.partial", "1208", own}, PlaceCase{".//__support///1207.build", "1207", own},
        PlaceCase{"data/../__support/1207.build", "1207", own}, PlaceCase{"__support\\1207\\setup.state", "1207", own},
        PlaceCase{"__redist/ISI/isi.bin", "1207", own}, PlaceCase{"Contents/Resources/qovgame-4711.info", "1207", game},
        PlaceCase{"Contents/Resources/qovgame-1208.info", "1207", game},
        PlaceCase{"contents/./resources//QOVGAME-4711.INFO", "1208", game},
        PlaceCase{"Contents\\Resources\\.qovgame-4711.info", "1207", game},
        PlaceCase{"Contents/Resources/qovgame-.info", "1207", own},
        PlaceCase{"Contents/Resources/qovgame-x1207.id", "1207", own},
        PlaceCase{"Contents/Other/../Resources/qovgame-4711.id", "1207", game}, PlaceCase{"", "1207", own},
        PlaceCase{".", "1207", own}, PlaceCase{"../x", "1207", own}, PlaceCase{std::string("a\0b", 3), "1207", own},
        // Letters that fold into ASCII and code points a volume ignoring case drops from names.
        PlaceCase{"__\u017Fupport/1207.build", "1207", own}, PlaceCase{"__sup\u200Cport/1207.build", "1207", own},
        PlaceCase{"\uFEFF__redist/x", "1207", own}, PlaceCase{"__redist\u202E/x", "1207", own},
        PlaceCase{"Contents/Re\u017Fources/qovgame-x.info", "1207", own},
        PlaceCase{"Contents/Resources/qovgame-x.in\u206Afo", "1207", own}, PlaceCase{"__s\u00FCpport/x", "1207", game},
        PlaceCase{"\u212Aeys/__support", "1207", game}));

struct EntryCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    // A factory and not the entry itself, because GoogleTest copies its parameters and a
    // unique_ptr can't be copied.
    std::function<std::unique_ptr<ProductContentFile>()> entry;
    bool refused;
};

class ClientOwnEntriesTest : public testing::TestWithParam<EntryCase> {};

// A link or a patch is refused for the place it leads to or writes, not only for its own path.
TEST_P(ClientOwnEntriesTest, AnEntryIsRefusedForEveryPlaceItWritesOrLeadsTo)
{
    // Built outside the expectations below, so that an exception from a constructor can't pass for
    // the refusal being tested.
    const std::unique_ptr<ProductContentFile> entry = GetParam().entry();
    const fundamentals::ProductId base("1207");
    if (GetParam().refused) {
        EXPECT_THROW(refuseClientOwnFile(*entry, base), ManifestParsingError);
    } else {
        EXPECT_NO_THROW(refuseClientOwnFile(*entry, base));
    }
}

// A target is read from the folder that holds the link: "../d" in "a/b/c" leads to "a/d", which is
// inside, while ".." in "data/up" leads to the game folder itself and is refused.
std::unique_ptr<ProductContentFile> link(const char* path, const char* target)
{
    return std::make_unique<SymbolicLink>(path, target);
}

// The rows share the source "bin/game", so the target decides the result. The patch's own path is
// the target with ".diff" added, which is why the target has to be examined separately.
std::unique_ptr<ProductContentFile> patch(const char* source, const char* target)
{
    return std::make_unique<DiffPatchFile>("d41d8cd98f00b204e9800998ecf8427e", fundamentals::Optional<std::string>(),
                                           "d41d8cd98f00b204e9800998ecf8427e", source,
                                           "d41d8cd98f00b204e9800998ecf8427e", target, DiffPatchAlgorithm::Xdelta3,
                                           fundamentals::Optional<SfcReference>());
}

std::unique_ptr<ProductContentFile> gameFile(const char* path)
{
    return std::make_unique<GameFile>(path, "d41d8cd98f00b204e9800998ecf8427e", fundamentals::Optional<std::string>(),
                                      fundamentals::Optional<SfcReference>(), InstallFileAttributes::None);
}

// A trailing separator or a last segment "." makes a path name a folder, so "bin/game/" and
// "bin/." are refused for files and links but accepted for Directory and SupportDirectory.
// "bin/.game" passes, because there the dot merely begins a name. The last argument turns a row's
// name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Entries, ClientOwnEntriesTest,
    testing::Values(
        EntryCase{"LinkInside", [] { return link("Game.app/Contents/Foo", "Versions/Current/Foo"); }, false},
        EntryCase{"LinkUpInside", [] { return link("a/b/c", "../d"); }, false},
        EntryCase{"LinkToSupport", [] { return link("s", "__support"); }, true},
        EntryCase{"LinkUpToSupport", [] { return link("data/s", "../__SUPPORT/1207.build"); }, true},
        EntryCase{"LinkToTheGameFolder", [] { return link("data/up", ".."); }, true},
        EntryCase{"LinkAboveTheGameFolder", [] { return link("up", ".."); }, true},
        EntryCase{"LinkToAMiniManifest", [] { return link("a/i", "../Contents/Resources/qovgame-x.info"); }, true},
        EntryCase{"PatchOfAGameFile", [] { return patch("bin/game", "bin/game"); }, false},
        EntryCase{"PatchWritingAMiniManifest", [] { return patch("bin/game", "Contents/Resources/qovgame-x.info"); },
                  true},
        EntryCase{"PatchWritingTheBuildRecord", [] { return patch("bin/game", "__support/1207.build"); }, true},
        // An entry that is no folder is refused where its path names a folder.
        EntryCase{"FileNamingAFolder", [] { return gameFile("bin/game/"); }, true},
        EntryCase{"FileNamingAFolderWithBackslashes", [] { return gameFile("bin\\game\\"); }, true},
        EntryCase{"FileNamingItsOwnFolder", [] { return gameFile("bin/."); }, true},
        EntryCase{"LinkNamingAFolder", [] { return link("bin/", "game"); }, true},
        EntryCase{"FileWithADotInItsName", [] { return gameFile("bin/.game"); }, false},
        EntryCase{"FolderEndingInASeparator", [] { return std::make_unique<Directory>("bin/"); }, false},
        EntryCase{"SupportFolderOfItsOwnFolder", [] { return std::make_unique<SupportDirectory>("bin/."); }, false},
        EntryCase{"SmallFilesContainer",
                  [] {
                      // A container's install path is its hash, so it names none of the client's
                      // places.
                      return std::make_unique<SmallFilesContainer>("d41d8cd98f00b204e9800998ecf8427e",
                                                                   fundamentals::Optional<std::string>(), false);
                  },
                  false}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::content_system_base
