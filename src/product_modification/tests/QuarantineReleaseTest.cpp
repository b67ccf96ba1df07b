#include "product_modification/QuarantineRelease.h"

#include "product_modification/tests/QuarantineTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::product_modification {
namespace {

using testing_support::isQuarantined;
using testing_support::markQuarantined;

class QuarantineReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::writeFileContents(m_folder / "Game/inner", "bytes");
        if (!markQuarantined(m_game) || !markQuarantined(m_inner)) {
            ASSERT_EQ(errno, ENOTSUP);
            GTEST_SKIP() << "The temporary folder's file system keeps no user attributes.";
        }
    }

    test_support::TemporaryDirectory m_folder;
    const std::string m_game = (m_folder / "Game").string();
    const std::string m_inner = (m_folder / "Game/inner").string();
};

TEST_F(QuarantineReleaseTest, OnlyTheItemItselfIsReleased)
{
    const service_library::LogCapture capture;
    releaseQuarantineAtPath(m_game);
    EXPECT_FALSE(isQuarantined(m_game));
    EXPECT_TRUE(isQuarantined(m_inner));
    EXPECT_TRUE(capture.contains("Removed quarantine at path '" + m_game + "'."));
}

TEST_F(QuarantineReleaseTest, AnUnmarkedOrMissingItemIsLogged)
{
    service_library::LogCapture capture(8, {"InstallProductDebug"});
    releaseQuarantineAtPath(m_game);
    capture.clear();
    releaseQuarantineAtPath(m_game);
    EXPECT_TRUE(capture.contains("Quarantine not present on item at path '" + m_game + "'."));
    EXPECT_TRUE(capture.contains("No quarantine removal performed upon path '" + m_game + "'."));
    EXPECT_FALSE(capture.contains("Failed"));

    const std::string missing = (m_folder / "x").string();
    releaseQuarantineAtPath(missing);
    EXPECT_TRUE(capture.contains("Failed to remove quarantine at path '" + missing +
                                 "' because of Failed to remove quarantine because " + missing + " does not exist."));
}

TEST_F(QuarantineReleaseTest, AnotherUsersItemIsAnAccessError)
{
    ::chmod(m_folder.string().c_str(), 0755);
    ::chmod(m_game.c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const service_library::LogCapture capture;
        releaseQuarantineAtPath(m_game);
        const bool logged = capture.contains("Failed removing quarantine from path '" + m_game + "'.") &&
                            capture.contains("Failed to remove quarantine at path '" + m_game +
                                             "' because of Failed to remove file quarantine on " + m_game + ".");
        ::_exit(logged ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "The test cannot drop its privileges here.";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(isQuarantined(m_game));
}

}  // namespace
}  // namespace tolvan::product_modification
