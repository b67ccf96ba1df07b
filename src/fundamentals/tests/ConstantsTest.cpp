#include "fundamentals/Constants.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ClientCredentials.h"
#include "service_library/ApplicationEnvironment.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace constants = tolvan::fundamentals::constants;
using tolvan::fundamentals::ClientCredentials;

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(Constants, FoldersDeriveFromTheStandardFolders)
{
    const std::string machineRoot = ApplicationEnvironment::GetApplicationSupportRootPath();
    const std::string userRoot = ApplicationEnvironment::GetApplicationSupportUserRootPath();
    EXPECT_EQ(constants::rootPath, machineRoot);
    EXPECT_EQ(constants::userRootPath, userRoot);
    EXPECT_EQ(constants::globalConfigurationFilePath, machineRoot + "/config.json");
    EXPECT_EQ(constants::environmentFilePath, machineRoot + "/environment.json");
    EXPECT_EQ(constants::userConfigurationFilePath, userRoot + "/Configuration/config.json");
    EXPECT_TRUE(endsWith(constants::userConfigurationFilePath, "/Qovcorp/Tolvan/Configuration/config.json"));
    EXPECT_EQ(constants::pluginsUserRootPath, userRoot + "/plugins");
    EXPECT_EQ(constants::defaultScreenshotsPath, ApplicationEnvironment::GetUserDataRootPath() + "/Screenshots");
    EXPECT_EQ(constants::tolvanChangelogBasePath, machineRoot + "/changelogs");
    EXPECT_EQ(constants::tolvanLockFilesPath, ApplicationEnvironment::GetGlobalSupportPackagePath() + "/lock-files");
    EXPECT_EQ(constants::defaultLibraryPath, ApplicationEnvironment::homePath() + "/Games");
    EXPECT_EQ(constants::defaultDependenciesSecurePath, constants::defaultTolvanDownloadsPath);
}

TEST(Constants, SingleInstanceLocksLiveInTheUsersRuntimeFolder)
{
    EXPECT_EQ(constants::clientUpdaterSingleInstanceMutexName, constants::singleInstanceRuntimeFolder + "/TLVN_UPDTR");
    EXPECT_EQ(constants::clientServiceSingleInstanceMutexName, constants::singleInstanceRuntimeFolder + "/TLVN_CLNTS");
    EXPECT_EQ(constants::desktopNotificationsSingleInstanceMutexName,
              constants::singleInstanceRuntimeFolder + "/TLVN_NOTIF");
    EXPECT_NE(constants::singleInstanceRuntimeFolder.rfind("/tmp/TLVN", 0), 0u);
}

TEST(Constants, EmptyTextsAreTextsAndTheFileListPathPutsTheNumberSecond)
{
    EXPECT_TRUE(constants::clientETagsDbFilenameSuffix.empty());
    EXPECT_TRUE(constants::jumpListIconExtension.empty());
    EXPECT_EQ(constants::self_update::componentFilesFilename("client", "x", 7), "client/7/x/files-osx.json");
    EXPECT_EQ(constants::renderer::connectedPlatformsKey, "connectedPlatformsKey");
    EXPECT_EQ(constants::defaultLastErrorAt.time_since_epoch().count(), 0);
    EXPECT_FALSE(constants::dravoId.empty());
    EXPECT_NO_THROW((void)constants::dravoId.asNumber());
}

TEST(ClientCredentialsFile, ShippedFileHoldsCredentialsOfTheirForms)
{
    EXPECT_EQ(constants::environment::tolvanClientClientId().size(), 17u);
    EXPECT_EQ(constants::environment::tolvanClientClientSecret().size(), 64u);
}

struct BadFileCase {
    std::string content;
    std::string message;
};

class ClientCredentialsBadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(ClientCredentialsBadFileTest, IsRefusedWithoutQuotingValues)
{
    tolvan::test_support::TemporaryDirectory folder;
    const std::string path = (folder / "client.json").string();
    std::ofstream(path) << GetParam().content;
    try {
        ClientCredentials::readFrom(path);
        FAIL() << "no error";
    } catch (const tolvan::error_handling::TracedError& error) {
        EXPECT_NE(error.message().find(GetParam().message), std::string::npos) << error.message();
        EXPECT_EQ(error.message().find("0123456789abcdef"), std::string::npos);
    }
}

const std::string goodSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientCredentialsBadFileTest,
    ::testing::Values(
        BadFileCase{"[1, 2]", "is not a JSON object"}, BadFileCase{"{\"clientId\": ", "is not a JSON object"},
        BadFileCase{"{\"clientSecret\": \"" + goodSecret + "\"}", "has no text member 'clientId'"},
        BadFileCase{"{\"clientId\": 12345678901234567, \"clientSecret\": \"" + goodSecret + "\"}",
                    "has no text member 'clientId'"},
        BadFileCase{"{\"clientId\": \"1234\", \"clientSecret\": \"" + goodSecret + "\"}", "is not 17 decimal digits"},
        BadFileCase{"{\"clientId\": \"12345678901234567\", \"clientSecret\": \"" + goodSecret.substr(0, 63) + "G\"}",
                    "is not 64 lower-case hexadecimal characters"}));

TEST(ClientCredentialsFile, MissingFileIsNamed)
{
    tolvan::test_support::TemporaryDirectory folder;
    const std::string path = (folder / "absent.json").string();
    try {
        ClientCredentials::readFrom(path);
        FAIL() << "no error";
    } catch (const tolvan::error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cannot read the client configuration file '" + path + "'.");
    }
}

TEST(ClientCredentialsFile, WellFormedFileIsRead)
{
    tolvan::test_support::TemporaryDirectory folder;
    const std::string path = (folder / "client.json").string();
    std::ofstream(path) << "{\"clientId\": \"12345678901234567\", \"clientSecret\": \"" << goodSecret << "\"}";
    const auto credentials = ClientCredentials::readFrom(path);
    EXPECT_EQ(credentials.clientId, "12345678901234567");
    EXPECT_EQ(credentials.clientSecret, goodSecret);
}

}  // namespace
