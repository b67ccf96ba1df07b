#include "operating_system/ProcessListings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "operating_system/ProcessElevator.h"
#include "process_launching/ProcessErrors.h"

namespace tolvan::operating_system {
namespace {

using process_launching::Pid;
using process_launching::ProcessInfo;

// Answers every asked pid with a made-up executable path.
class FakeElevator : public ProcessElevator {
public:
    bool fillProcessesInformation(const std::vector<Pid>& pids, std::vector<ProcessInfo>& out) override
    {
        if (fail) {
            throw std::runtime_error("service gone");
        }
        asked = pids;
        for (const auto pid : pids) {
            out.emplace_back(pid, pid == Pid(::getpid()) ? "/games/Game/bin/game" : "/games/Game2/other", "", false);
        }
        return true;
    }
    bool runProcess(const std::string&, const std::vector<process_launching::ProcessArgument>&, const std::string&,
                    bool, Pid&, bool) override
    {
        return false;
    }
    fundamentals::Optional<std::int32_t> waitForExit(const Pid&) override { return fundamentals::nullOpt; }
    bool killProcess(const Pid&) override { return false; }
    bool fixPrivileges(const std::string&) override { return false; }
    bool createDirectory(const std::string&) override { return false; }
    bool deleteService(const std::string&) override { return false; }
    MoveAndVerifyResult moveAndVerifyGlobalDependency(const std::string&, const std::string&,
                                                      const security::Signature&) override
    {
        return MoveAndVerifyResult::ServiceNotInstalled;
    }

    bool fail = false;
    std::vector<Pid> asked;
};

TEST(ProcessListingsTest, TheElevatorFillsTheListingAndDirectoriesFilterIt)
{
    FakeElevator elevator;
    const auto all = processListings(elevator);
    EXPECT_EQ(all.size(), elevator.asked.size());
    EXPECT_NE(std::find(elevator.asked.begin(), elevator.asked.end(), Pid(::getpid())), elevator.asked.end());

    const auto underGame = processListings(elevator, "/games/Game");
    ASSERT_EQ(underGame.size(), 1u);
    EXPECT_EQ(underGame.front().pid(), Pid(::getpid()));
    const auto underGame2 = processListings(elevator, std::vector<std::string>{"/games/Game2/"});
    EXPECT_EQ(underGame2.size(), elevator.asked.size() - 1);  // every process but this one
    EXPECT_TRUE(processListings(elevator, std::vector<std::string>{}).empty());
    // An empty folder text names no folder, not the root.
    EXPECT_TRUE(processListings(elevator, std::string()).empty());
}

TEST(ProcessListingsTest, FailuresNameTheDirectories)
{
    FakeElevator elevator;
    elevator.fail = true;
    try {
        processListings(elevator, std::vector<std::string>{"/a", "/b"});
        ADD_FAILURE() << "no error";
    } catch (const process_launching::ProcessError& error) {
        EXPECT_EQ(error.message(), "Failed to get process listing under following directories: '/a', '/b'.");
        EXPECT_FALSE(error.hasExitCode());
        ASSERT_EQ(error.rootTypes().size(), 1u);
    }
    EXPECT_THROW(processListings(elevator), std::runtime_error);  // the unfiltered listing lets errors through
}

}  // namespace
}  // namespace tolvan::operating_system
