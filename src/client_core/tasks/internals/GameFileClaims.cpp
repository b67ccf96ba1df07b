#include "client_core/tasks/internals/GameFileClaims.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <chrono>
#include <functional>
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
                const std::vector<process_launching::FolderHolder>& holders, const std::string& work)
{
    if (holders.empty()) {
        Logger::Info("Product {} waits to be {} until its launch has started the game or failed.", productId.str(),
                     work);
        return;
    }
    using Reason = process_launching::FolderHolder::Reason;
    const auto game = std::find_if(holders.begin(), holders.end(), [](const process_launching::FolderHolder& holder) {
        return holder.reason == Reason::Launched || holder.reason == Reason::Program;
    });
    if (game != holders.end()) {
        Logger::Info("Product {} waits to be {} until the game ends: {} process(es) run from '{}', the first {} ({}).",
                     productId.str(), work, holders.size(), folder, game->process.pid(), game->process.command());
        return;
    }
    Logger::Info("Product {} waits to be {} until nothing holds its folder: {} process(es) hold '{}', the first: {}.",
                 productId.str(), work, holders.size(), folder,
                 process_launching::describeFolderHolder(holders.front(), folder));
}

std::vector<process_launching::FolderHolder> holdersOf(const std::string& folder)
{
    return folder.empty() ? std::vector<process_launching::FolderHolder>{} : process_launching::folderHolders(folder);
}

}  // namespace

std::unique_ptr<product_management::GameFileWriters::Claim>
claimGameFiles(const fundamentals::ProductId& productId, const std::string& folder,
               product_management::GameFileWriter writer, const fundamentals::AbortSignal& abort,
               const std::function<void(const std::string&)>& holder)
{
    const auto processesRun = [&folder] {
        return !folder.empty() && !process_launching::processesRunningFrom(folder).empty();
    };
    bool told = false;
    auto claim = product_management::GameFileWriters::Instance().claim(
        productId, writer, processesRun, [&abort] { return static_cast<bool>(abort); }, gameEndPoll,
        [&productId, &folder, writer, &holder, &told] {
            const auto holders = holdersOf(folder);
            logRunning(productId, folder, holders, product_management::gameFileWriterWork(writer));
            if (holder) {
                holder(holders.empty() ? std::string("its launch")
                                       : process_launching::describeFolderHolder(holders.front(), folder));
                told = true;
            }
        });
    if (claim) {
        Logger::Info("Product {} is being {}: a launch of it through the client is refused until that ends.",
                     productId.str(), product_management::gameFileWriterWork(writer));
    }
    if (told) {
        holder(std::string());
    }
    return claim;
}

bool waitUntilNoProcessRunsFrom(const fundamentals::ProductId& productId, const std::string& folder,
                                const fundamentals::AbortSignal& abort)
{
    bool told = false;
    while (!abort) {
        const auto holders = holdersOf(folder);
        if (holders.empty()) {
            return true;
        }
        if (!told) {
            logRunning(productId, folder, holders, "changed");
            told = true;
        }
        std::this_thread::sleep_for(gameEndPoll);
    }
    return false;
}

}  // namespace tolvan::task::internals
