#include "content_system/DiffPatcher.h"
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/UnsafePathError.h"
#include "hashing/Hashing.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/Xdelta3.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace tolvan::content_system {
namespace {

using content_system_base::DiffPatchAlgorithm;

void diffPatcherWrite(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DiffPatcherFixture : public testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 engine(7);
        std::string old(3 * 1024 * 1024 + 17, '\0');
        for (char& byte : old) {
            byte = static_cast<char>(engine());
        }
        std::string changed = old;
        changed.replace(1000, 5000, std::string(5000, 'x'));
        changed.insert(2'000'000, "inserted in the middle");
        changed.append("and a new tail");
        diffPatcherWrite(directory / "old.bin", old);
        diffPatcherWrite(directory / "new.bin", changed);
        ASSERT_EQ(
            test_support::encodeXdelta3File(directory / "old.bin", directory / "new.bin", directory / "patch.xd3"), 0);
        // The target is allocated at its final size before the patch is applied.
        diffPatcherWrite(directory / "target.bin", std::string(changed.size(), '\0'));
        newMd5 = hashing::md5StringHasher(changed);
    }

    std::string path(const std::string& name) const { return (directory / name).string(); }

    test_support::TemporaryDirectory directory;
    fundamentals::AbortSignal abort;
    DiffPatcher patcher{fundamentals::PauseSignal::nonPauseable_, abort};
    std::string newMd5;
};

TEST_F(DiffPatcherFixture, APatchOfTheDebianEncoderRebuildsTheNewFile)
{
    std::vector<long double> progress;
    EXPECT_TRUE(patcher.apply(DiffPatchAlgorithm::Xdelta3, path("old.bin"), path("patch.xd3"), directory.string(),
                              path("target.bin"), [&progress](long double share) { progress.push_back(share); }));
    EXPECT_EQ(hashing::md5FileHasher(file_system::Path(path("target.bin")), abort), newMd5);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(static_cast<double>(progress.back()), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(DiffPatcherFixture, RefusalsAndFailures)
{
    const auto errorOf = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const error_handling::TracedError& e) {
            return e.message();
        }
        return "no error";
    };
    // Unknown algorithms are refused before any file is looked at: these paths do not exist.
    EXPECT_EQ(errorOf([&] {
                  patcher.apply(DiffPatchAlgorithm::Unknown, "/nonexistent/a", "/nonexistent/b", "/nonexistent",
                                "/nonexistent/c", {});
              }),
              "Cannot apply diff patch for unknown algorithm!");
    EXPECT_EQ(errorOf([&] {
                  patcher.apply(static_cast<DiffPatchAlgorithm>(7), "/nonexistent/a", "/nonexistent/b", "/nonexistent",
                                "/nonexistent/c", {});
              }),
              "Unrecognized diff patch algorithm: 7");
    EXPECT_EQ(errorOf([&] {
                  patcher.apply(DiffPatchAlgorithm::Xdelta3, path("old.bin"), path("patch.xd3"), directory.string(),
                                path("missing.bin"), {});
              }),
              "Cannot read output file '" + path("missing.bin") + "' size.");
    diffPatcherWrite(directory / "other.bin", "a different source");
    EXPECT_THAT(errorOf([&] {
                    patcher.apply(DiffPatchAlgorithm::Xdelta3, path("other.bin"), path("patch.xd3"), directory.string(),
                                  path("target.bin"), {});
                }),
                testing::HasSubstr("Error returned from Xdelta while applying a patch"));
    abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
    EXPECT_FALSE(patcher.apply(DiffPatchAlgorithm::Xdelta3, path("old.bin"), path("patch.xd3"), directory.string(),
                               path("target.bin"), {}));
}

// The patched target lies below the download folder: a folder on its way that is a link is
// refused before the decoder starts, and what the link leads to stays as it was.
TEST_F(DiffPatcherFixture, ATargetBehindALinkedFolderIsNeverWritten)
{
    const std::filesystem::path elsewhere = directory / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    diffPatcherWrite(elsewhere / "target.bin", std::string(newMd5.size(), 'e'));
    std::filesystem::create_directories(directory / "root");
    std::filesystem::create_directory_symlink(elsewhere, directory / "root" / "linked");
    EXPECT_THROW(patcher.apply(DiffPatchAlgorithm::Xdelta3, path("old.bin"), path("patch.xd3"), path("root"),
                               path("root/linked/target.bin"), {}),
                 fundamentals::UnsafePathError);
    std::ifstream stream(elsewhere / "target.bin", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>()),
              std::string(newMd5.size(), 'e'));
}

}  // namespace
}  // namespace tolvan::content_system
