/*
 * Installs signed zip archives through the update installer into a temporary root and checks what
 * ends up on disk and in the log. download() puts the archive, its signature and its version file
 * into the downloaded folder; install() then polls the installer until the listener has its
 * answer, where an empty manifest means refusal. Both outcomes remove the waiting files, which
 * leftovers() checks, so a test calls download() again before the next install(). The verifier
 * knows one key for the fixture's plug-in, and refusals come from another signer, another id, a
 * version that is not newer, or bytes that are no zip.
 */
#include "plugin_platform/internals/PluginUpdateInstaller.h"

#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestZip.h"
#include "security/RsaKeys.h"
#include "security/Signing.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace tolvan::plugin_platform::internals {
namespace {

using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using service_library::Logger;
using test_support::loggedAt;

const std::pair<security::RsaPrivateKey, security::RsaPublicKey>& installerTestKey()
{
    // Generating a 2048-bit RSA key is slow, so one pair serves the whole process.
    static const auto key = security::makeRsaKey(2048);
    return key;
}

std::string installerTestArchive(const std::string& guid, const std::string& version)
{
    // The modes are loose on purpose: a folder open to all, a program with the setuid bit, a
    // manifest others may write and a file others may not read. The installer is expected to
    // replace them.
    return test::makeTestZip({
        {"bin/", "", 0777},
        {"bin/run", "#!/bin/sh\n", 04777},
        {"manifest.json",
         R"({"platform":"steam","guid":")" + guid + R"(","version":")" + version + R"(","executable":"bin/run"})",
         0666},
        {"data.txt", "data", 0600},
    });
}

// Every file below the folder with its bytes and mode, to compare a folder before and after.
std::map<std::string, std::string> installerTestSnapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            files[entry.path().string()] = std::to_string(static_cast<int>(entry.status().permissions()));
            continue;
        }
        std::ifstream file(entry.path());
        // Mode in decimal, a colon, then the bytes: data.txt at 0644 gives 420:data. Folders have
        // the mode alone.
        files[entry.path().string()] = std::to_string(static_cast<int>(entry.status().permissions())) + ":" +
                                       std::string(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

class PluginUpdateInstallerTest : public ::testing::Test {
protected:
    PluginUpdateInstallerTest() { m_verifier.setCommunityKey(m_info.id, installerTestKey().second.pem()); }

    // The archive waiting in the downloaded folder with its signature and version file.
    void download(const std::string& archive, const security::RsaPrivateKey& key)
    {
        std::filesystem::create_directories(m_paths.downloadedPluginsFolder());
        std::ofstream(m_paths.downloadedPluginArchiveFilename(m_info)) << archive;
        std::ofstream(m_paths.downloadedPluginArchiveFilename(m_info) + ".sig")
            << security::sign(archive, key).encoded();
        std::ofstream(m_paths.downloadedPluginArchiveVersionFilename(m_info)) << "9.9.9.9";
    }
    // Installs through the executor, polled here, and gives the result.
    fundamentals::Optional<PluginManifest>
    install(const fundamentals::Optional<PluginManifest>& installed,
            PluginUpdateInstaller::Replaces replaces = PluginUpdateInstaller::Replaces::OlderVersion)
    {
        // An empty result is what a refusal gives and also the starting value, so called tells
        // whether the answer has come.
        struct Listener : PluginUpdateInstaller::PluginUpdateInstallListener {
            void OnPluginUpdateInstallResult(const fundamentals::Optional<PluginManifest>& manifest) override
            {
                result = manifest;
                called = true;
            }
            fundamentals::Optional<PluginManifest> result;
            bool called = false;
        };
        auto listener = std::make_shared<Listener>();
        m_installer.installPluginUpdate(m_info, installed, listener, replaces);
        EXPECT_TRUE(test::stepUntil([&] { m_installer.processData(); }, [&] { return listener->called; }));
        return listener->result;
    }
    // True if even one of the archive, its signature, its version file or the unpacked folder is
    // still there.
    bool leftovers() const
    {
        return std::filesystem::exists(m_paths.downloadedPluginArchiveFilename(m_info)) ||
               std::filesystem::exists(m_paths.downloadedPluginArchiveFilename(m_info) + ".sig") ||
               std::filesystem::exists(m_paths.downloadedPluginArchiveVersionFilename(m_info)) ||
               std::filesystem::exists(m_paths.downloadedPluginFolder(m_info));
    }

    // The initialisers below use members above them, so the order of root, paths, verifier and
    // installer matters.
    test_support::TemporaryDirectory m_root;
    PluginPathHelper m_paths{m_root.string()};
    PluginArchiveVerifier m_verifier{""};
    PluginUpdateInstaller m_installer{m_paths, m_verifier};
    PluginInfo m_info{PluginId(fundamentals::SupportedPlatform("steam"), "g"), "g"};
    service_library::LogCapture m_log{Logger::PriorityInformation};
};

TEST_F(PluginUpdateInstallerTest, ASignedNewerVersionReplacesTheInstalledOneWithSafeModes)
{
    download(installerTestArchive("g", "1.2.0.0"), installerTestKey().first);
    const auto first = install(fundamentals::nullOpt);
    ASSERT_TRUE(first.hasValue());
    download(installerTestArchive("g", "1.3.0.0"), installerTestKey().first);
    const auto manifest = install(first);
    ASSERT_TRUE(manifest.hasValue());
    EXPECT_EQ(manifest->version, fundamentals::Version(1, 3, 0, 0));
    const std::string folder = m_root.string() + "/installed/steam_g";
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation,
                         "Successfully installed plugin pluginID/steam_g (version 1.3.0.0) to folder " + folder));
    EXPECT_FALSE(leftovers());
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/bin/run").c_str(), &status), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison: 04777 from the
    // archive has to become plain 0755.
    EXPECT_EQ(status.st_mode & 07777, 0755U);
    ASSERT_EQ(::stat((folder + "/bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755U);
    ASSERT_EQ(::stat((folder + "/data.txt").c_str(), &status), 0);
    // Modes are set, not only narrowed: 0600 in the archive opens up to 0644.
    EXPECT_EQ(status.st_mode & 07777, 0644U);
    ASSERT_EQ(::stat((folder + "/manifest.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644U);
}

struct RefusedInstallation {
    // Found by GoogleTest through the argument's type, so a failing case prints its name instead
    // of raw bytes.
    friend void PrintTo(const RefusedInstallation& refused, std::ostream* stream) { *stream << refused.name; }
    const char* name;
    std::string installedVersion;
    std::string archiveGuid;
    std::string archiveVersion;
    bool strangerSigned;
    std::string logged;
};

class PluginUpdateRefusalTest : public PluginUpdateInstallerTest,
                                public ::testing::WithParamInterface<RefusedInstallation> {};

// Installs a good version first, then offers an archive that must be refused, and compares the
// whole installed tree before and after, so a half-done replacement would show as well as a
// changed file.
TEST_P(PluginUpdateRefusalTest, ARefusedArchiveLeavesTheInstalledFolderAsItWas)
{
    download(installerTestArchive("g", GetParam().installedVersion), installerTestKey().first);
    const auto installed = install(fundamentals::nullOpt);
    ASSERT_TRUE(installed.hasValue());
    const auto before = installerTestSnapshot(m_root.string() + "/installed");
    const auto stranger = security::makeRsaKey(2048);
    download(installerTestArchive(GetParam().archiveGuid, GetParam().archiveVersion),
             GetParam().strangerSigned ? stranger.first : installerTestKey().first);
    EXPECT_FALSE(install(installed).hasValue());
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, GetParam().logged)) << GetParam().logged;
    EXPECT_EQ(installerTestSnapshot(m_root.string() + "/installed"), before);
    EXPECT_FALSE(leftovers());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, PluginUpdateRefusalTest,
    ::testing::Values(
        RefusedInstallation{"SameVersion", "1.3.0.0", "g", "1.3.0.0", false,
                            "Unpacked plugin pluginID/steam_g has older version 1.3.0.0 than installed 1.3.0.0"},
        RefusedInstallation{"NumbersNotText", "1.10", "g", "1.2", false,
                            "Unpacked plugin pluginID/steam_g has older version 1.2.0.0 than installed 1.10.0.0"},
        RefusedInstallation{"OtherPlugin", "1.0", "h", "2.0", false,
                            "Unpacked plugin has different id: pluginID/steam_h, expected: pluginID/steam_g"},
        RefusedInstallation{"OtherSigner", "1.0", "g", "2.0", true,
                            "Plugin package signature check failed, id: pluginID/steam_g"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginUpdateInstallerTest, ARepairPutsTheSameVersionBackButNoOlderOne)
{
    using Replaces = PluginUpdateInstaller::Replaces;
    download(installerTestArchive("g", "1.3.0.0"), installerTestKey().first);
    const auto installed = install(fundamentals::nullOpt);
    ASSERT_TRUE(installed.hasValue());
    const std::string folder = m_root.string() + "/installed/steam_g";
    // Cuts the ten bytes of the script to one, so that a size above 1 later proves the file was
    // written anew.
    std::filesystem::resize_file(folder + "/bin/run", 1);
    download(installerTestArchive("g", "1.3.0.0"), installerTestKey().first);
    const auto repaired = install(installed, Replaces::SameOrOlderVersion);
    ASSERT_TRUE(repaired.hasValue());
    EXPECT_EQ(repaired->version, fundamentals::Version(1, 3, 0, 0));
    EXPECT_GT(std::filesystem::file_size(folder + "/bin/run"), 1U);
    EXPECT_FALSE(leftovers());
    const auto before = installerTestSnapshot(folder);
    download(installerTestArchive("g", "1.2.0.0"), installerTestKey().first);
    EXPECT_FALSE(install(repaired, Replaces::SameOrOlderVersion).hasValue());
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Unpacked plugin pluginID/steam_g has older version 1.2.0.0 than installed 1.3.0.0"));
    EXPECT_EQ(installerTestSnapshot(folder), before);
    EXPECT_FALSE(leftovers());
}

TEST_F(PluginUpdateInstallerTest, AnArchiveThatIsNoZipIsDeletedAndRefused)
{
    // Signed with the trusted key, so the signature check passes and the refusal comes from
    // unpacking.
    download("not a zip", installerTestKey().first);
    EXPECT_FALSE(install(fundamentals::nullOpt).hasValue());
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Failed to unzip plugin package, id: pluginID/steam_g"));
    EXPECT_FALSE(leftovers());
    EXPECT_FALSE(std::filesystem::exists(m_root.string() + "/installed/steam_g"));
}

}  // namespace
}  // namespace tolvan::plugin_platform::internals
