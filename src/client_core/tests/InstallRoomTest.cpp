#include "client_core/InstallRoom.h"

#include "content_system/RepositoryManifest.h"
#include "content_system_base/ContentSystemErrors.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;

tolvan::content_system::RepositoryManifest manifestWith(const std::string& depots)
{
    tolvan::content_system::RepositoryManifest manifest(ProductId("1701"), "", "");
    manifest.setManifest(R"({"baseProductId": "1701", "installDirectory": "Harbour Lights", "depots": [)" + depots +
                             R"(], "products": []})",
                         "hash");
    return manifest;
}

// The least room of an install: the depots of the game and its chosen content that every language
// gets, less what the game's folder holds; any depot the figure cannot be sure of counts as nothing.
TEST(InstallRoomTest, TheLeastRoomCountsOnlyWhatEveryInstallOfTheChosenProductsUnpacks)
{
    const tolvan::test_support::TemporaryDirectory games;
    const struct {
        const char* name;
        std::string depots;
        std::uint64_t present;
        std::uint64_t least;
    } rows[] = {
        {"the game", R"({"productId": "1701", "size": 5000, "languages": ["*"]})", 0, 5000},
        {"the game and a chosen dlc",
         R"({"productId": "1701", "size": 5000, "languages": ["*"]}, {"productId": "1801", "size": 700, "languages": ["*"]})",
         0, 5700},
        {"a dlc not chosen", R"({"productId": "1901", "size": 700, "languages": ["*"]})", 0, 0},
        {"a depot of one language", R"({"productId": "1701", "size": 900, "languages": ["en-US"]})", 0, 0},
        {"no languages", R"({"productId": "1701", "size": 900})", 0, 0},
        {"a size that is no number", R"({"productId": "1701", "size": "big", "languages": ["*"]})", 0, 0},
        {"a negative size", R"({"productId": "1701", "size": -5, "languages": ["*"]})", 0, 0},
        {"part of it already there", R"({"productId": "1701", "size": 5000, "languages": ["*"]})", 1200, 3800},
        {"more already there than it needs", R"({"productId": "1701", "size": 5000, "languages": ["*"]})", 6000, 0},
        {"no depots", "", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = games.path() / "Harbour Lights";
        std::filesystem::remove_all(folder);
        if (row.present > 0) {
            std::filesystem::create_directories(folder / "data");
            std::ofstream(folder / "data" / "part.bin.download") << std::string(row.present, 'x');
        }
        EXPECT_EQ(
            leastInstallRoom(manifestWith(row.depots), ProductId("1701"), {ProductId("1801")}, games.path().string()),
            row.least);
    }
}

// A build that cannot fit is refused with both figures; one that fits, or one whose need is not
// known, goes on to the download.
TEST(InstallRoomTest, ABuildLargerThanTheFreeRoomIsRefusedWithBothFigures)
{
    const tolvan::test_support::TemporaryDirectory games;
    const std::string huge = R"({"productId": "1701", "size": 9000000000000000000, "languages": ["*"]})";
    try {
        refuseInstallWithoutRoom(manifestWith(huge), ProductId("1701"), {}, games.path().string());
        ADD_FAILURE() << "not refused";
    } catch (const tolvan::content_system_base::OutOfDiskSpaceError& error) {
        EXPECT_TRUE(error.message().starts_with("Not enough disk space for installing: needs 8583068847656."))
            << error.message();
        EXPECT_TRUE(error.message().ends_with(" free.")) << error.message();
        EXPECT_EQ(error.requiredSpace(), 9000000000000000000U);
    }
    EXPECT_NO_THROW(refuseInstallWithoutRoom(manifestWith(R"({"productId": "1701", "size": 10, "languages": ["*"]})"),
                                             ProductId("1701"), {}, games.path().string()));
    EXPECT_NO_THROW(refuseInstallWithoutRoom(manifestWith(""), ProductId("1701"), {}, games.path().string()));
}

// A volume with no byte free reports 0, which is a real figure like 4 MiB: the install is refused
// before its job, with both figures, not taken and failed in its job. One with room goes on.
TEST(InstallRoomTest, AFullVolumeIsRefusedBeforeTheJobAsAnyTooSmallOne)
{
    const tolvan::test_support::TemporaryDirectory mountPoint;
    const std::string build = R"({"productId": "1701", "size": 536870912, "languages": ["*"]})";
    const auto outcome = tolvan::test_support::runOnSmallVolume(mountPoint.path(), 4 * 1024 * 1024, [&] {
        std::string report;
        const auto refusal = [&build, &mountPoint] {
            try {
                refuseInstallWithoutRoom(manifestWith(build), ProductId("1701"), {}, mountPoint.path().string());
                return std::string("taken");
            } catch (const tolvan::content_system_base::OutOfDiskSpaceError& error) {
                return error.message() + " (" + std::to_string(error.freeSpace()) + " free)";
            }
        };
        report += refusal() + "|";
        tolvan::test_support::fillVolume(mountPoint.path());
        report += refusal() + "|";
        // Room enough, also on the full volume: nothing to refuse.
        try {
            refuseInstallWithoutRoom(manifestWith(R"({"productId": "1701", "size": 0, "languages": ["*"]})"),
                                     ProductId("1701"), {}, mountPoint.path().string());
            report += "nothing needed goes on";
        } catch (const std::exception& error) {
            report += error.what();
        }
        return report;
    });
    ASSERT_TRUE(outcome.mounted) << outcome.text;
    const auto parts = outcome.text;
    EXPECT_NE(parts.find("Not enough disk space for installing: needs 512.0 MiB, "), std::string::npos) << parts;
    EXPECT_NE(parts.find("|Not enough disk space for installing: needs 512.0 MiB, 0.0 KiB free. (0 free)|"),
              std::string::npos)
        << parts;
    EXPECT_TRUE(parts.ends_with("|nothing needed goes on")) << parts;
}

}  // namespace
}  // namespace TolvanClient
