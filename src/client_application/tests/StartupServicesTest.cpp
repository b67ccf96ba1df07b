#include "client_application/ClientLaunchType.h"
#include "client_application/InstallationSource.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"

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
        EXPECT_EQ(metrics::toClientLaunchType(options), rows[index].expected) << "row " << index;
    }
}

TEST(StartupServicesTest, InstallationSources)
{
    EXPECT_EQ(resolveInstallationSource({}), preferences::qovSource);
    EXPECT_EQ(resolveInstallationSource(std::string("USEDEFAULT")), preferences::qovSource);
    EXPECT_EQ(resolveInstallationSource(std::string("useDefault")), preferences::qovSource);
    EXPECT_EQ(resolveInstallationSource(std::string("amazonLuna")), preferences::amazonLunaSource);
    EXPECT_EQ(resolveInstallationSource(std::string("someStore")).str(), "someStore");
}

}  // namespace
}  // namespace tolvan::client_application
