#include "client_core/tasks/internals/GameFileClaims.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::task::internals {

namespace {

using service_library::Logger;

// How often a writer looks again whether the game has ended.
constexpr std::chrono::milliseconds gameEndPoll{250};

// `work`: "updated", "installed", "uninstalled".
void logRunning(const fundamentals::ProductId& productId, const std::string& folder,
                const std::vector<process_launching::ProcessInfo>& running, const std::string& work)
{
    if (running.empty()) {
        Logger::Info("Product {} waits to be {} until its launch has started the game or failed.", productId.str(),
                     work);
        return;
    }
    Logger::Info("Product {} waits to be {} until the game ends: {} process(es) run from '{}', the first {} ({}).",
                 productId.str(), work, running.size(), folder, running.front().pid(), running.front().command());
}

}  // namespace

std::unique_ptr<product_management::GameFileWriters::Claim> claimGameFiles(const fundamentals::ProductId& productId,
                                                                           const std::string& folder,
                                                                           product_management::GameFileWriter writer,
                                                                           const fundamentals::AbortSignal& abort)
{
    const auto processesRun = [&folder] {
        return !folder.empty() && !process_launching::processesRunningFrom(folder).empty();
    };
    auto claim = product_management::GameFileWriters::Instance().claim(
        productId, writer, processesRun, [&abort] { return static_cast<bool>(abort); }, gameEndPoll,
        [&productId, &folder, writer] {
            logRunning(productId, folder,
                       folder.empty() ? std::vector<process_launching::ProcessInfo>{}
                                      : process_launching::processesRunningFrom(folder),
                       product_management::gameFileWriterWork(writer));
        });
    if (claim) {
        Logger::Info("Product {} is being {}: a launch of it through the client is refused until that ends.",
                     productId.str(), product_management::gameFileWriterWork(writer));
    }
    return claim;
}

bool waitUntilNoProcessRunsFrom(const fundamentals::ProductId& productId, const std::string& folder,
                                const fundamentals::AbortSignal& abort)
{
    bool told = false;
    while (!abort) {
        const auto running = folder.empty() ? std::vector<process_launching::ProcessInfo>{}
                                            : process_launching::processesRunningFrom(folder);
        if (running.empty()) {
            return true;
        }
        if (!told) {
            logRunning(productId, folder, running, "changed");
            told = true;
        }
        std::this_thread::sleep_for(gameEndPoll);
    }
    return false;
}

}  // namespace tolvan::task::internals
