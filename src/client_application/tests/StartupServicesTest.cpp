/*
 * Checks how start-up reads its command line into a launch type and an installation source, and
 * how long the message queues stay registered. The first two tests compare returned values only,
 * the third follows a source into a preferences object, and the last one watches the shared
 * registry. That registry is reached through Instance(), so a holder left alive elsewhere in the
 * process would upset the final checks.
 */
#include "client_application/ClientLaunchType.h"
#include "client_application/InstallationSource.h"
#include "client_application/MessageQueuesHolder.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "preferences/Preferences.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include <Poco/JSON/Object.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using fundamentals::metrics::ClientLaunchType;

struct LaunchTypeRow {
    std::vector<std::string> arguments;
    ClientLaunchType expected;
};

TEST(StartupServicesTest, LaunchTypes)
{
    // The rows that combine arguments fix the precedence. The installer flag beats autostart,
    // autostart beats a command, and a recognised streaming platform beats a command too.
    // Single-game mode with another value, such as game=1207, still suppresses the command: the
    // result is Manual, not GameLaunched.
    const std::vector<LaunchTypeRow> rows = {
        {{}, ClientLaunchType::Manual},
        {{"--installerlaunch", "--launchViaAutoStart"}, ClientLaunchType::ClientInstaller},
        {{"--launchViaAutoStart", "--command=rungame"}, ClientLaunchType::Autostart},
        {{"--singleGameMode=platform=amazon_luna", "--command=rungame"}, ClientLaunchType::CloudStreamingLuna},
        {{"--singleGameMode=platform=nvidia-geforce-now"}, ClientLaunchType::CloudStreamingGfn},
        {{"--singleGameMode=game=1207", "--command=rungame"}, ClientLaunchType::Manual},
        {{"--singleGameMode=platform=stadia", "--command=installationscreen"}, ClientLaunchType::Manual},
        {{"--command=InstallationScreen"}, ClientLaunchType::GameInstalled},
        {{"--command=RunGame"}, ClientLaunchType::GameLaunched},
        {{"--command=launch"}, ClientLaunchType::Manual},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const commandline_tolvan::CmdlineOptionsTolvan options(rows[index].arguments);
        // The row index is printed because the compared values alone do not tell which arguments
        // failed.
        EXPECT_EQ(metrics::toClientLaunchType(options), rows[index].expected) << "row " << index;
    }
}

TEST(StartupServicesTest, InstallationSources)
{
    EXPECT_EQ(resolveInstallationSource({}), preferences::qovSource);
    // The default keyword is matched in different casings.
    EXPECT_EQ(resolveInstallationSource(std::string("USEDEFAULT")), preferences::qovSource);
    EXPECT_EQ(resolveInstallationSource(std::string("useDefault")), preferences::qovSource);
    EXPECT_EQ(resolveInstallationSource(std::string("amazonLuna")), preferences::amazonLunaSource);
    // A source that is not recognised is kept as given rather than rejected.
    EXPECT_EQ(resolveInstallationSource(std::string("someStore")).str(), "someStore");
}

TEST(StartupServicesTest, InstallationSourceIsStoredInTheSettings)
{
    auto preferences = preferences::Preferences::createForTesting();
    setInstallationSource(*preferences, commandline_tolvan::CmdlineOptionsTolvan({"--installationSource=amazonLuna"}));
    EXPECT_EQ(preferences->installationSource(), preferences::amazonLunaSource);
    // Storing the default after another source shows that the second call overwrites the first,
    // which a fresh preferences object could not prove.
    setInstallationSource(*preferences, std::string("UseDefault"));
    EXPECT_EQ(preferences->installationSource(), preferences::qovSource);
}

TEST(StartupServicesTest, MessageQueuesAreRegisteredWhileTheHolderLives)
{
    using communication::MessageQueueId;
    auto& registry = communication::MessageQueuesRegistry::Instance();
    const MessageQueueId ids[] = {MessageQueueId::GameDataChanged, MessageQueueId::ImportExternalPlatformsData,
                                  MessageQueueId::Metrics, MessageQueueId::DiskSizeImport};
    {
        // The inner block exists to destroy the holder before the registry is checked again below.
        const MessageQueuesHolder holder;
        for (const auto id : ids) {
            EXPECT_TRUE(registry.isRegistered(id)) << static_cast<int>(id);
        }
        // Looks each queue up by the message type it carries and checks that the queue object
        // itself is alive, not just its id registered.
        EXPECT_FALSE(registry.queue<client_base::GameDataChangedEvent>(MessageQueueId::GameDataChanged).expired());
        EXPECT_FALSE(registry
                         .queue<external_platforms_fundamentals::ImportExternalPlatformsDataEvent>(
                             MessageQueueId::ImportExternalPlatformsData)
                         .expired());
        EXPECT_FALSE(registry.queue<Poco::JSON::Object>(MessageQueueId::Metrics).expired());
        EXPECT_FALSE(registry.queue<fundamentals::GameReleaseKey>(MessageQueueId::DiskSizeImport).expired());
    }
    for (const auto id : ids) {
        EXPECT_FALSE(registry.isRegistered(id)) << static_cast<int>(id);
    }
}

}  // namespace
}  // namespace tolvan::client_application
