#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::product_management {

// The commands of the privileged client service that need a right of their own, and those rights.
class ClientServiceCommon {
public:
    struct CommandRight {
        std::string name;
        // The rule that grants the right when nothing else is configured.
        std::string defaultRule;
        // What the system shows when it asks for the right.
        std::string description;
    };

    // Keyed by the command's full name; built once.
    static const std::map<std::string, CommandRight>& commandInfo();
    // Empty for a command without a right.
    static std::optional<std::string> authorizationRightForCommand(const std::string& command);
    static void enumerateRights(const std::function<void(const std::string& name, const std::string& rule,
                                                         const std::string& description)>& visit);
};

// One process as the client service reports it.
struct ClientServiceProcessRecord {
    std::int32_t pid = 0;
    std::string path;
    std::string arguments;
    bool elevated = false;
};

// The process-wide manager of the privileged client service. This platform has no such service:
// installing it answers that it is not installed, folder commands run as the user and process
// facts come from the process table. Each command is a blocking call with a time-out that answers
// its default when no answer came in time. Any thread.
class ClientServiceManager {
public:
    static ClientServiceManager& sharedManager();

    // Whether the service is installed and current: never here (said once per process).
    bool installClientService();
    // Asks the service to shut down; returns at once.
    void stopClientService();
    // Makes the folder readable, writable and searchable for the user (never for group or others);
    // false (logged) when that failed, true when no answer came within 10 seconds.
    bool changeFolderPermissionsAtPath(const std::string& path);
    // Creates the folder with its parents; false (logged) when that failed, true when no answer
    // came within 5 seconds.
    bool createAFolderAtPath(const std::string& path);
    // The records of those of the processes that run, in the process table's order; empty when no
    // answer came within 5 seconds.
    std::optional<std::vector<ClientServiceProcessRecord>>
    fillProcessInformationForPids(const std::vector<std::uint32_t>& pids);
    // The command's answer: the records of those of the ids that name a running process (not a
    // thread, a kernel thread or one that ended), each once, in ascending order of id.
    static std::vector<ClientServiceProcessRecord> processRecordsForPids(const std::vector<std::uint32_t>& pids);
    // The installed service's version; none here.
    std::optional<std::string> getClientServiceVersion();

    // Whether a version text is higher than another, compared number by number from the left; a
    // part that is not a number counts as 0, and a longer text with equal leading parts is higher.
    static bool isIncomingVersionHigher(const std::string& incoming, const std::string& current);

    // Runs the command on a thread of its own and waits for its answer at most `timeout`; the
    // default when none came in time (the command still runs to its end).
    template <typename Result>
    static Result blockingCommand(std::chrono::milliseconds timeout, Result defaultResult,
                                  std::function<Result()> command);

private:
    ClientServiceManager() = default;
};

}  // namespace tolvan::product_management

#include "product_management/internals/BlockingCommand.h"
