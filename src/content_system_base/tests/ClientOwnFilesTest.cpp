#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::content_system_base {
namespace {

struct PlaceCase {
    std::string path;
    const char* depot;
    GameFolderPlace place;
};

class ClientOwnFilesTest : public testing::TestWithParam<PlaceCase> {};

// Of depot 1208 of base 1207 (or the base's own depot), each spelling the kernel resolves alike.
TEST_P(ClientOwnFilesTest, APathIsTheGamesOnlyOutsideTheClientsOwnPlaces)
{
    const PlaceCase& row = GetParam();
    const fundamentals::ProductId base("1207");
    EXPECT_EQ(gameFolderPlaceOf(row.path, fundamentals::ProductId(row.depot), base), row.place) << row.path;
    if (row.place == GameFolderPlace::ClientOwn) {
        EXPECT_THROW(refuseClientOwnPath(row.path, fundamentals::ProductId(row.depot), base), ManifestParsingError);
    }
}

constexpr auto own = GameFolderPlace::ClientOwn;
constexpr auto game = GameFolderPlace::GameFile;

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
        PlaceCase{".", "1207", own}, PlaceCase{"../x", "1207", own}, PlaceCase{std::string("a\0b", 3), "1207", own}));

}  // namespace
}  // namespace tolvan::content_system_base
