#include "service_message_interchange/ClientServiceController.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/ServiceProcessLauncher.h"

#include "operating_system/ProcessListings.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/StartInfo.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tolvan::service_message_interchange {
namespace {

TEST(ServiceFacadesTest, WithoutTheServiceRequestsAreSkipped)
{
    ClientServiceController controller("", "");
    EXPECT_FALSE(controller.isRunning());
    controller.startAsync();
    EXPECT_FALSE(controller.isRunning());

    const service_library::LogCapture capture;
    EXPECT_FALSE(ClientServiceInterface().setUpTolvanFilesAndDirectories());
    EXPECT_TRUE(
        capture.contains("Skipping setting up Tolvan files and directories, because Client Service is not installed."));
    EXPECT_FALSE(ClientServiceInterface().fixPrivileges("/srv/tolvan"));
    EXPECT_TRUE(capture.contains("Skipping fixing privileges, because Client Service is not installed."));
}

TEST(ServiceFacadesTest, FolderRequestsFailAndTheProcessListingIsTheProcessTable)
{
    const test_support::TemporaryDirectory folder;
    const service_library::LogCapture capture;
    ClientServiceInterface service;
    EXPECT_FALSE(service.createDirectory((folder / "game").string()));
    EXPECT_FALSE(service.fixPrivileges(folder.string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "game"));
    EXPECT_TRUE(capture.contains("Skipping creating directory, because Client Service is not installed."));

    const process_launching::Pid own(static_cast<process_launching::Pid::ValueType>(::getpid()));
    std::vector<process_launching::ProcessInfo> listed;
    EXPECT_TRUE(service.fillProcessesInformation({own, process_launching::Pid(0)}, listed));
    ASSERT_EQ(listed.size(), 1U) << "only the processes asked for";
    EXPECT_EQ(listed[0].pid(), own);
    const auto inOwnFolder = operating_system::processListings(
        service, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_TRUE(std::any_of(inOwnFolder.begin(), inOwnFolder.end(),
                            [&own](const process_launching::ProcessInfo& info) { return info.pid() == own; }));
}

TEST(ServiceFacadesTest, AnElevatedLaunchRunsAsTheClientsOwnUserAndJudgesTheExitCode)
{
    const test_support::TemporaryDirectory folder;
    const auto program = folder / "program";
    test_support::writeFileContents(program, "#!/bin/sh\nid -u > \"$0.uid\"\nexit \"$1\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const service_library::LogCapture capture;
    for (const char* code : {"0", "3"}) {
        process_launching::StartInfo info;
        info.command = program.string();
        info.arguments = {process_launching::ProcessArgument(code)};
        info.elevationMode = process_launching::ElevationMode::Elevate;
        ServiceProcessLauncher launcher;
        if (std::string(code) == "0") {
            EXPECT_NO_THROW(launcher.launchProcess(info));
        } else {
            EXPECT_THROW(launcher.launchProcess(info), process_launching::ProcessError);
        }
    }
    EXPECT_EQ(test_support::readFileContents(folder / "program.uid"), std::to_string(::getuid()) + "\n");
    EXPECT_TRUE(capture.contains("does not support launching elevated processes."));
}

}  // namespace
}  // namespace tolvan::service_message_interchange
