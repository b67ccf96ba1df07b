/*
 * Blocks the calling thread until a game's files are free to change, looking again every 250
 * milliseconds. claimGameFiles asks the shared GameFileWriters for a claim and, while that is
 * refused, works out who is in the way and tells the log and the callback.
 * waitUntilNoProcessRunsFrom takes no claim and looks only at the processes that hold the folder.
 * Both test the abort signal at the start of each round, so a raised signal is noticed after at
 * most one sleep and one look at the holders.
 */
#include "client_core/tasks/internals/GameFileClaims.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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
    // claimGameFiles passes an empty list only for a launch under way, since it logs another
    // writer itself; waitUntilNoProcessRunsFrom returns before it would pass one.
    if (holders.empty()) {
        Logger::Info("Product {} waits to be {} until its launch has started the game or failed.", productId.str(),
                     work);
        return;
    }
    using Reason = process_launching::FolderHolder::Reason;
    // The game is preferred to a process that merely holds the folder, wherever it stands in the
    // list: with a shell first and the game second, the log names the game.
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
    // Without a folder there is nothing to look in, so no process can hold up the caller.
    return folder.empty() ? std::vector<process_launching::FolderHolder>{} : process_launching::folderHolders(folder);
}

}  // namespace

GameFiles claimGameFiles(const fundamentals::ProductId& productId, const std::string& folder,
                         product_management::GameFileWriter writer, const fundamentals::AbortSignal& abort,
                         const std::function<void(const std::string&)>& holder)
{
    using product_management::GameFileWriter;
    auto& writers = product_management::GameFileWriters::Instance();
    // Handed to tryClaim below; an empty folder counts as no process running.
    const auto processesRun = [&folder] {
        return !folder.empty() && !process_launching::processesRunningFrom(folder).empty();
    };
    const std::string work = product_management::gameFileWriterWork(writer);
    // What the log and the holder were told last: the wait names the holder of now, not the first.
    bool waited = false;
    std::string told;
    // Called before each return of the loop. The empty text is sent only after a wait was
    // announced, so a claim won in the first round never calls the holder callback.
    const auto endWait = [&holder, &waited] {
        if (waited && holder) {
            holder(std::string());
        }
    };
    for (;;) {
        // Tested before the claim, so a raised signal wins even when the files are free.
        if (abort) {
            endWait();
            return {GameFilesEnd::Aborted, nullptr};
        }
        // Asked before the claim and the wait, because waiting for an uninstall would end with no
        // game left to change.
        if (const auto holding = writers.writer(productId); holding && *holding == GameFileWriter::Uninstall) {
            Logger::Info("Product {} is not {}: its uninstall holds its files, and what was to change them goes "
                         "with the game.",
                         productId.str(), work);
            endWait();
            return {GameFilesEnd::Uninstalling, nullptr};
        }
        if (auto claim = writers.tryClaim(productId, writer, processesRun)) {
            Logger::Info("Product {} is being {}: a launch of it through the client is refused until that ends.",
                         productId.str(), work);
            endWait();
            // Ownership of the claim passes to the caller, who must keep it for as long as the
            // files are being changed.
            return {GameFilesEnd::Had, std::move(claim)};
        }
        // A second look, made only to name what is in the way. A process comes before another
        // writer, and a writer before a launch, when several apply.
        const auto holders = holdersOf(folder);
        std::string now;
        if (!holders.empty()) {
            now = process_launching::describeFolderHolder(holders.front(), folder);
        } else if (writers.writer(productId)) {
            now = "another change of it";
        } else if (writers.launching(productId)) {
            now = "its launch";
        } else {
            // What refused the claim has gone since (a process that ended between the claim's look
            // and this one): nothing holds the files to be named, so the claim is tried again.
            std::this_thread::sleep_for(gameEndPoll);
            // Skips the announcement and leaves the last text told as it was, so the callback does
            // not hear of an end before the claim is really won.
            continue;
        }
        // Speaks only when the text changes: a shell that holds the folder for ten seconds spans
        // about 40 rounds but is announced once, and a game that takes its place is announced
        // anew.
        if (!waited || now != told) {
            if (holders.empty() && writers.writer(productId)) {
                Logger::Info("Product {} waits to be {} until another change of it has ended.", productId.str(), work);
            } else {
                logRunning(productId, folder, holders, work);
            }
            if (holder) {
                holder(now);
            }
            told = now;
            waited = true;
        }
        std::this_thread::sleep_for(gameEndPoll);
    }
}

bool waitUntilNoProcessRunsFrom(const fundamentals::ProductId& productId, const std::string& folder,
                                const fundamentals::AbortSignal& abort)
{
    bool told = false;
    // The signal is tested before the first look, so the result is false once it is raised, even
    // if the folder is free.
    while (!abort) {
        const auto holders = holdersOf(folder);
        if (holders.empty()) {
            return true;
        }
        // Logged once for the whole wait, even if the holders change meanwhile.
        if (!told) {
            logRunning(productId, folder, holders, "changed");
            told = true;
        }
        std::this_thread::sleep_for(gameEndPoll);
    }
    return false;
}

}  // namespace tolvan::task::internals
