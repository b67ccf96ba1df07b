/*
 * Checks how the start of the background updater is put together and that it is refused while the
 * environment has updates disabled. The first test fills command-line options and start
 * information from default parameters, then compares them with the paths ApplicationEnvironment
 * gives; it starts no process. The second hands a scheduler a real process launcher and reads the
 * refusal from the return value, the captured log and the running flag.
 */
#include "update_management/internals/ClientUpdateScheduler.h"
#include "update_management/internals/UpdaterCommandLine.h"

#include "client_base/ClientIdentity.h"
#include "commandline/CmdlineOptions.h"
#include "fundamentals/Version.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "scheduling/SleepController.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "updater_metadata/UpdaterConstants.h"
#include "updater_metadata/UpdaterEnumerations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::update_management::internals {
namespace {

TEST(ClientUpdateSchedulerTest, TheClientsUpdaterRunsBesideTheClientWithTheClientsFolders)
{
    const ClientUpdateParameters parameters;
    EXPECT_EQ(parameters.componentName(), "desktop-tolvan-updater");
    EXPECT_EQ(parameters.executableFileName(), "TolvanUpdater.app");
    EXPECT_EQ(parameters.prefetchDirectoryPath(), updater_metadata::prefetchPath());

    // fillCommonValues writes to both objects: the options become the argument list, startInfo
    // takes the program and its folder. setSilent is called here by the test itself, as a caller
    // would add its own options to the common ones.
    commandline::CmdlineOptions options;
    process_launching::StartInfo startInfo;
    parameters.fillCommonValues(options, startInfo, updater_metadata::UpdateStrategy::BackgroundPrefetch);
    options.setSilent();
    const std::string executableFolder = ApplicationEnvironment::GetExecutableDirectoryPath();
    const std::string redists = ApplicationEnvironment::GetRedistributablePackagePath();
    EXPECT_EQ(startInfo.command, executableFolder + "/TolvanUpdater.app");
    EXPECT_EQ(startInfo.initialDirectory, executableFolder);
    EXPECT_FALSE(startInfo.bringToFront);
    EXPECT_TRUE(startInfo.waitForTermination);
    // Whole vectors are compared, so an extra, missing or reordered argument fails. The expected
    // arguments stand in alphabetical order, not in the order in which they were set.
    EXPECT_EQ(process_launching::toStringVector(process_launching::toProcessArguments(options)),
              (std::vector<std::string>{
                  "--clientUpdatePath=" + executableFolder,
                  "--globalRedistUpdatePath=" + ApplicationEnvironment::GetGlobalRedistributablePackagePath(),
                  "--previousClientVersion=" + fmt::format("{}", client_base::tolvanVersion()),
                  "--redistUpdatePath=" + redists,
                  "--silent",
                  "--updateClient",
                  "--updateRedist",
                  "--updateStrategy=BackgroundPrefetch",
              }));

    // With an explicit program path the working folder is that path's parent, not the client's
    // folder.
    process_launching::StartInfo elsewhere;
    commandline::CmdlineOptions ignored;
    fillUpdaterParameters(ignored, elsewhere, updater_metadata::UpdateStrategy::Prefetch,
                          std::string("/opt/updates/TolvanUpdater.app"));
    EXPECT_EQ(elsewhere.command, "/opt/updates/TolvanUpdater.app");
    EXPECT_EQ(elsewhere.initialDirectory, "/opt/updates");
}

TEST(ClientUpdateSchedulerTest, WithoutTheEnvironmentsConsentTheUpdaterNeverRuns)
{
    // Created before the scheduler, so lines logged from its construction on are captured.
    service_library::LogCapture capture;
    scheduling::SleepController sleepController;
    ClientUpdateScheduler scheduler(ClientUpdateScheduler::TimePoint{}, sleepController,
                                    std::make_unique<process_launching::ProcessLauncher>());
    EXPECT_FALSE(scheduler.launch(updater_metadata::UpdateStrategy::BackgroundPrefetch));
    EXPECT_TRUE(capture.contains("The environment has updates disabled; halting update launch."));
    EXPECT_FALSE(scheduler.isRunning());
}

}  // namespace
}  // namespace tolvan::update_management::internals
