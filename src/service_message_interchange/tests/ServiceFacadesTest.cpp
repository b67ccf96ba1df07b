#include "service_message_interchange/ClientServiceController.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/ServiceProcessLauncher.h"

#include "process_launching/ProcessErrors.h"
#include "process_launching/StartInfo.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tolvan::service_message_interchange {
namespace {

TEST(ServiceFacadesTest, WithoutTheServiceRequestsAreSkipped)
{
    ClientServiceController controller("", "");
    EXPECT_FALSE(controller.isRunning());
    controller.startAsync();
    EXPECT_FALSE(controller.isRunning());

    const service_library::LogCapture capture;
    ClientServiceInterface().setUpTolvanFilesAndDirectories();
    EXPECT_TRUE(
        capture.contains("Skipping setting up Tolvan files and directories, because Client Service is not installed."));
    EXPECT_FALSE(ClientServiceInterface().fixPrivileges("/srv/tolvan"));
    EXPECT_TRUE(
        capture.contains("Skipping fixing the privileges of '/srv/tolvan', because Client Service is not installed."));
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
