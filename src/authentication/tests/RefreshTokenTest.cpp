#include "authentication/RefreshToken.h"

#include "fundamentals/PathAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/KilledWriter.h"
#include "test_support/SmallVolume.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvan::authentication {
namespace {

std::string refreshUserFile()
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportUserRootPath(),
                                                     "tokens.json");
}

std::string refreshSharedFile()
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportRootPath(),
                                                     "tokens.json");
}

void writeRefreshFile(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

std::string readRefreshFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class RefreshTokenFixture : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove(refreshUserFile());
        std::filesystem::remove(refreshSharedFile());
    }

    // Sign-ins of later tests store their token in the same files.
    void TearDown() override { SetUp(); }

    QovRefreshToken store;
    const std::string key = tokenStoreKey();
};

// The per-user folder on a disk that is full: the store fails and says so in words a person reads
// where the log cannot be written either.
TEST_F(RefreshTokenFixture, AFullDiskIsNamedAsTheReasonTheTokenIsNotStored)
{
    const std::filesystem::path folder = std::filesystem::path(refreshUserFile()).parent_path();
    std::filesystem::create_directories(folder);
    const auto outcome = test_support::runOnSmallVolume(folder, 64 * 1024, [&] {
        test_support::fillVolume(folder);
        QovRefreshToken full;
        const bool stored = full.store(std::string(8192, 't'));
        return std::string(stored ? "stored" : "refused") + "|" + full.storeFailure();
    });
    ASSERT_TRUE(outcome.mounted) << outcome.text;
    EXPECT_EQ(outcome.text, "refused|the disk that holds '" + folder.string() + "' is full (No space left on device)");
    // Stored, nothing is left to tell.
    ASSERT_TRUE(store.store("mine"));
    EXPECT_EQ(store.storeFailure(), "");
}

TEST_F(RefreshTokenFixture, StoringKeepsOtherUsersAndWritesAPrivateFile)
{
    EXPECT_TRUE(store.remove());
    EXPECT_FALSE(std::filesystem::exists(refreshUserFile()));
    writeRefreshFile(refreshUserFile(), R"({"other":"theirs"})");
    ASSERT_TRUE(store.store("mine-1"));
    EXPECT_EQ(readRefreshFile(refreshUserFile()), "{\"" + key + "\":\"mine-1\",\"other\":\"theirs\"}");
    EXPECT_EQ(*store.tryLoad(), "mine-1");
    struct stat status {};
    ASSERT_EQ(::stat(refreshUserFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(refreshUserFile()).parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(store.remove());
    EXPECT_FALSE(store.exists());
    EXPECT_EQ(readRefreshFile(refreshUserFile()), R"({"other":"theirs"})");
    EXPECT_EQ(key.size(), 32u);
}

TEST_F(RefreshTokenFixture, BlankAndUnreadableFilesGiveNoToken)
{
    service_library::LogCapture capture;
    writeRefreshFile(refreshUserFile(), "{\"" + key + "\":\"  \\n\"}");
    EXPECT_FALSE(store.tryLoad().hasValue());
    EXPECT_TRUE(capture.contains("Token is empty for user"));
    writeRefreshFile(refreshUserFile(), "[1,2]");
    EXPECT_FALSE(store.store("new"));
    EXPECT_EQ(readRefreshFile(refreshUserFile()), "[1,2]");
}

TEST_F(RefreshTokenFixture, ASharedTokenIsTakenOverOnceFromATrustedFileOnly)
{
    writeRefreshFile(refreshSharedFile(), "{\"" + key + "\":\"legacy\",\"other\":\"x\"}", 0644);
    EXPECT_EQ(*store.tryLoad(), "legacy");
    EXPECT_EQ(readRefreshFile(refreshSharedFile()), R"({"other":"x"})");
    EXPECT_THAT(readRefreshFile(refreshUserFile()), testing::HasSubstr("legacy"));

    std::filesystem::remove(refreshUserFile());
    service_library::LogCapture capture;
    writeRefreshFile(refreshSharedFile(), "{\"" + key + "\":\"planted\"}", 0666);
    EXPECT_FALSE(store.tryLoad().hasValue());
    EXPECT_TRUE(capture.contains("Ignoring the token file"));

    // A file of another user is ignored as well, whatever its mode.
    writeRefreshFile(refreshSharedFile(), "{\"" + key + "\":\"planted\"}", 0644);
    const uid_t owner = ::geteuid() == 65534 ? 65533 : 65534;
    if (::chown(refreshSharedFile().c_str(), owner, owner) == 0) {
        EXPECT_FALSE(store.tryLoad().hasValue());
    }
    EXPECT_FALSE(std::filesystem::exists(refreshUserFile()));
}

// Saves killed wherever the kill finds them (often between the temporary and its rename), then a
// sign-out: no file of the per-user folder holds the token any more, neither a temporary of this
// client nor one of the name earlier clients gave theirs.
TEST_F(RefreshTokenFixture, KilledSavesAndASignOutLeaveNoFileHoldingTheToken)
{
    const std::string token = "Rk7vRefreshSecretValue" + std::to_string(::getpid()) + "Zq9xKilledSaves";
    const std::string folder = std::filesystem::path(refreshUserFile()).parent_path().string();
    std::filesystem::create_directories(folder);
    // What a save of an earlier client, killed in the same place, left behind: named after a
    // process that has ended.
    const pid_t ended = test_support::killWriterDuringCall([] {}, 1);
    ASSERT_GT(ended, 0);
    writeRefreshFile(folder + "/tokens.json.tmp-" + std::to_string(ended) + "-1",
                     "{\"" + key + "\":\"" + token + "\"}");
    int killed = 0;
    for (int round = 0; round < 50; ++round) {
        killed += test_support::killWriterDuringCall([this, &token] { store.store(token); }, 1 + round % 3) > 0;
    }
    EXPECT_EQ(killed, 50);

    EXPECT_TRUE(store.remove());
    EXPECT_THAT(test_support::filesHolding(folder, token), testing::IsEmpty());
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".tolvan-") || name.starts_with("tokens.json.tmp-")) << name;
    }
}

}  // namespace
}  // namespace tolvan::authentication
