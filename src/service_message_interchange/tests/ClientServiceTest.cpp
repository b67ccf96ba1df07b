#include "service_message_interchange/ClientServiceController.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/internals/ClientServiceControllerImpl.h"

#include "file_system/Path.h"
#include "security/Signature.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tolvan::service_message_interchange {
namespace {

TEST(ClientServiceControllerTest, EmptyTextsTakeTheServicesOwnNameAndDescription)
{
    const ClientServiceController defaults("", "");
    EXPECT_EQ(defaults.serviceName(), "com.qov.tolvan.ClientService");
    EXPECT_EQ(defaults.description(), "QOV Tolvan component for handling privileged tasks.");
    const ClientServiceController named("org.example.Helper", "Helps.");
    EXPECT_EQ(named.serviceName(), "org.example.Helper");
    EXPECT_EQ(named.description(), "Helps.");
}

TEST(ClientServiceControllerTest, TheServiceNeverRunsStartingNeedsNothingAndInstallingFails)
{
    ClientServiceController controller("", "");
    const service_library::LogCapture capture;
    EXPECT_TRUE(controller.startAsync());
    EXPECT_FALSE(controller.isRunning());
    EXPECT_FALSE(controller.isInstalled());
    EXPECT_FALSE(controller.install("/opt/tolvan/ClientService"));
    EXPECT_FALSE(controller.install(""));
    // Said once per process at most, however often installing is tried.
    EXPECT_LE(capture.count("Client Service is not installed"), 1U);
    controller.stopAsync();
    // A service that does not run is not stopped first, and never deleted.
    EXPECT_FALSE(controller.deleteService());
    EXPECT_FALSE(capture.contains("during a delete operation"));
}

TEST(ClientServiceControllerTest, TheUserProcessFormIsNotOffered)
{
    internals::ClientServiceControllerUserProcessImpl implementation("name", "description");
    EXPECT_THROW(implementation.startAsync(), std::logic_error);
    EXPECT_THROW(implementation.isRunning(), std::logic_error);
    EXPECT_THROW(implementation.isInstalled(), std::logic_error);
    EXPECT_THROW(implementation.install(""), std::logic_error);
    EXPECT_THROW(implementation.deleteService(), std::logic_error);
    EXPECT_THROW(implementation.stopAsync(), std::logic_error);
}

struct SkippedOperation {
    const char* name;
    std::function<bool(ClientServiceInterface&)> call;
    const char* warning;
};

class ClientServiceSkippedTest : public ::testing::TestWithParam<SkippedOperation> {};

TEST_P(ClientServiceSkippedTest, AnswersAsAMissingServiceWithItsWarning)
{
    ClientServiceInterface service;
    const service_library::LogCapture capture;
    EXPECT_FALSE(GetParam().call(service));
    EXPECT_EQ(capture.count(GetParam().warning), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ClientServiceSkippedTest,
    ::testing::Values(
        SkippedOperation{"killProcess",
                         [](ClientServiceInterface& s) { return s.killProcess(process_launching::Pid(300)); },
                         "Skipping killing a process, because Client Service is not installed."},
        SkippedOperation{
            "waitForExit",
            [](ClientServiceInterface& s) { return s.waitForExit(process_launching::Pid(300)).hasValue(); },
            "Skipping waiting for exit, because Client Service is not installed."},
        SkippedOperation{"deleteService", [](ClientServiceInterface& s) { return s.deleteService("other"); },
                         "Skipping deleting service, because Client Service is not installed."},
        SkippedOperation{"writeVulkanRegistryKeys",
                         [](ClientServiceInterface& s) { return s.writeVulkanRegistryKeys(); },
                         "Skipping writing Vulkan registry keys, because Client Service is not installed."},
        SkippedOperation{"setUpTolvanFilesAndDirectories",
                         [](ClientServiceInterface& s) { return s.setUpTolvanFilesAndDirectories(); },
                         "Skipping setting up Tolvan files and directories, because Client Service is not installed."},
        SkippedOperation{"updateVersionInRegistry",
                         [](ClientServiceInterface& s) {
                             // Reached through the registry elevator, as its callers hold it.
                             operating_system::RegistryElevator& registry = s;
                             return registry.updateVersionInRegistry();
                         },
                         "Skipping updating version in the registry, because Client Service is not installed."},
        SkippedOperation{"deleteLockFiles",
                         [](ClientServiceInterface& s) {
                             return s.deleteLockFiles({"game", "client"});
                         },
                         "Skipping deleting lock files, because Client Service is not installed."},
        SkippedOperation{"deleteStaleLockFiles", [](ClientServiceInterface& s) { return s.deleteStaleLockFiles(); },
                         "Skipping deleting stale lock files, because Client Service is not installed."},
        SkippedOperation{"removeCompatibilityFlags",
                         [](ClientServiceInterface& s) { return !s.removeCompatibilityFlags().empty(); },
                         "Skipping removing compatibility flags, because Client Service is not installed."},
        SkippedOperation{"createDirectory", [](ClientServiceInterface& s) { return s.createDirectory("/srv/x"); },
                         "Skipping creating directory, because Client Service is not installed."}),
    [](const ::testing::TestParamInfo<SkippedOperation>& info) { return std::string(info.param.name); });

TEST(ClientServiceInterfaceTest, MovingADependencyAnswersThatTheServiceIsNotInstalled)
{
    ClientServiceInterface service;
    const service_library::LogCapture capture;
    EXPECT_EQ(service.moveAndVerifyGlobalDependency("redist", "/srv/redist", security::Signature("c2lnbmF0dXJl")),
              MoveAndVerifyResult::ServiceNotInstalled);
    EXPECT_EQ(static_cast<int>(MoveAndVerifyResult::ServiceNotInstalled), 3);
    EXPECT_TRUE(capture.contains("Skipping moving and verifying dependency, because Client Service is not installed."));
    EXPECT_FALSE(capture.contains("Requesting service to move"));
}

TEST(ClientServiceInterfaceTest, RunningAProcessStartsNothingAndLeavesThePidAlone)
{
    ClientServiceInterface service;
    const service_library::LogCapture capture;
    process_launching::Pid pid(4242);
    EXPECT_TRUE(service.runProcess("/bin/true", {process_launching::ProcessArgument("--x")}, "/", true, pid, false));
    EXPECT_EQ(pid, process_launching::Pid(4242));
    EXPECT_TRUE(capture.contains("Requesting service to run process: /bin/true, with arguments:"));
    EXPECT_TRUE(capture.contains("Skipping running process, because Client Service is not installed."));
}

}  // namespace
}  // namespace tolvan::service_message_interchange
