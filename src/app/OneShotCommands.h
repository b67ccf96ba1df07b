#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::commandline_tolvan {
class CmdlineOptionsTolvan;
}

// The commands of the process entry that do one piece of work with the client's stores and exit
// with its status; the caller has checked the single instance and the options each needs.
namespace tolvan::client_application {

class InstanceLock;

// The windowless switch of an installed game from a game repository. Refuses to run beside another
// client (no hand-over: the other one could change the same files) and without "gameId" or
// "repositoryPath" (1); otherwise the run's return code. Keeps `lock` for its whole run.
int runGameRepositoryUpdateCommand(const commandline_tolvan::CmdlineOptionsTolvan& options, InstanceLock& lock);

// Stores the product as waiting for its installation: 0 with "InstallGame Command succeed", else 1.
int runInstallGameCommand(const std::string& productId, const fundamentals::Optional<std::string>& installDir,
                          const fundamentals::Optional<std::string>& language,
                          const fundamentals::Optional<std::string>& gameName,
                          const fundamentals::Optional<std::string>& branch,
                          const fundamentals::Optional<std::string>& branchPassword);

// Records a DLC installed outside the client: 0 when it was recorded, else 1.
int runInstalledDlcCommand(const std::string& productId, const std::string& dlcId);

// Takes in a game changed outside the client: 0 when it was taken in, else 1. Without "gameId" the
// start-up fails once the stores are open.
int runGamePatchedExternallyCommand(const fundamentals::Optional<std::string>& productId);

}  // namespace tolvan::client_application
