/*
 * Runs processListings against a fake elevator that records the pids it is asked about and answers
 * from /proc. The tests show two filters in turn: pids are chosen by executable folder before the
 * elevator is asked, and its answer is filtered by folder again. The real process table serves as
 * input, with this test process as the entry known to be in it.
 */
#include "operating_system/ProcessListings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "operating_system/ProcessElevator.h"
#include "process_launching/ProcessErrors.h"

namespace tolvan::operating_system {
namespace {

using process_launching::Pid;
using process_launching::ProcessInfo;

// Answers every asked pid with its real executable, or with a made-up one outside every folder for
// the pid in `moved` (a process that ran another program by the time the elevator looked).
class FakeElevator : public ProcessElevator {
public:
    bool fillProcessesInformation(const std::vector<Pid>& pids, std::vector<ProcessInfo>& out) override
    {
        // Throws before the record in asked is touched, so a failed call leaves the previous one
        // in place.
        if (fail) {
            throw std::runtime_error("service gone");
        }
        asked = pids;
        for (const auto pid : pids) {
            std::error_code error;
            // With an error code the call returns an empty path instead of throwing, as for a
            // process that has ended or whose link may not be read. Such a pid still gets an
            // entry, so the answer has one per asked pid.
            const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid.value()) + "/exe", error);
            out.emplace_back(pid, pid == moved ? "/elsewhere/program" : path.string(), "", false);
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
    Pid moved;
    std::vector<Pid> asked;
};

std::string processListingsOwnFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

TEST(ProcessListingsTest, TheElevatorIsAskedOnlyForProcessesUnderTheDirectoriesAndItsAnswerFiltersToo)
{
    FakeElevator elevator;
    const auto all = processListings(elevator);
    // The fake adds one entry per asked pid, so equal sizes mean that a listing without folders
    // drops none.
    EXPECT_EQ(all.size(), elevator.asked.size());
    const std::size_t everyProcess = elevator.asked.size();
    EXPECT_NE(std::find(elevator.asked.begin(), elevator.asked.end(), Pid(::getpid())), elevator.asked.end());

    const auto underOwnFolder = processListings(elevator, processListingsOwnFolder());
    EXPECT_NE(std::find(elevator.asked.begin(), elevator.asked.end(), Pid(::getpid())), elevator.asked.end());
    EXPECT_LT(elevator.asked.size(), everyProcess);  // this shell's programs lie elsewhere
    for (const auto pid : elevator.asked) {
        std::error_code error;
        // Processes may end between the listing and this second look, so an unreadable link is
        // accepted.
        const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid.value()) + "/exe", error);
        EXPECT_TRUE(error || path.string().starts_with(processListingsOwnFolder() + "/")) << path;
    }
    EXPECT_NE(std::find_if(underOwnFolder.begin(), underOwnFolder.end(),
                           [](const ProcessInfo& info) { return info.pid() == Pid(::getpid()); }),
              underOwnFolder.end());

    // This process is still chosen by its real path but answered as /elsewhere/program, so only
    // the filter on the answer can remove it.
    elevator.moved = Pid(::getpid());
    const auto afterMove = processListings(elevator, std::vector<std::string>{processListingsOwnFolder() + "/"});
    EXPECT_EQ(std::find_if(afterMove.begin(), afterMove.end(),
                           [](const ProcessInfo& info) { return info.pid() == Pid(::getpid()); }),
              afterMove.end());

    // The fake overwrites its record only when it is called. Without clearing, the pids of the
    // last listing would remain and the final check would fail even if no process was asked about.
    elevator.asked.clear();
    EXPECT_TRUE(processListings(elevator, std::vector<std::string>{}).empty());
    // An empty folder text names no folder, not the root.
    EXPECT_TRUE(processListings(elevator, std::string()).empty());
    EXPECT_TRUE(processListings(elevator, std::string("/no/such/folder")).empty());
    EXPECT_TRUE(elevator.asked.empty());
}

TEST(ProcessListingsTest, FailuresNameTheDirectories)
{
    FakeElevator elevator;
    elevator.fail = true;
    const std::string own = processListingsOwnFolder();
    try {
        // Two folders show the quoting and the comma between them in the message.
        processListings(elevator, std::vector<std::string>{own, "/b"});
        ADD_FAILURE() << "no error";
    } catch (const process_launching::ProcessError& error) {
        EXPECT_EQ(error.message(), "Failed to get process listing under following directories: '" + own + "', '/b'.");
        EXPECT_FALSE(error.hasExitCode());
        ASSERT_EQ(error.rootTypes().size(), 1u);
    }
    EXPECT_THROW(processListings(elevator), std::runtime_error);  // the unfiltered listing lets errors through
}

}  // namespace
}  // namespace tolvan::operating_system
