#pragma once

#include "product_management/GameFileWriters.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
}  // namespace tolvan::fundamentals

// How the tasks that change a game's files keep them from the game's processes and from each
// other. They run on the task's thread.
//
// Every task takes a game in one order: its files here first, then the product's lock, and then
// it reads the game's record again before its first write. A task never waits for the files while
// it holds the lock, so that a task holding the files and waiting for the lock (an uninstall) and
// one holding the lock and waiting for the files cannot hold each other.
namespace tolvan::task::internals {

// How a wait for a game's files ended.
enum class GameFilesEnd {
    // The writer has the files.
    Had,
    // The task's abort signal was raised first.
    Aborted,
    // The game's uninstall holds them (decided, queued behind another game's, running, or its
    // removal from the library): what the task was made for goes with the game, so it ends
    // without writing and without waiting.
    Uninstalling,
};

struct GameFiles {
    GameFilesEnd end = GameFilesEnd::Aborted;
    // Set only when `end` is Had.
    std::unique_ptr<product_management::GameFileWriters::Claim> claim;
};

// The game's files for the writer, decided by what holds them, looked at again every poll:
//
// | what holds the game's files                              | the writer                        |
// | --------------------------------------------------------- | --------------------------------- |
// | the abort signal is raised                                | Aborted                           |
// | its uninstall                                             | Uninstalling, at once             |
// | a process runs from or has its working folder in it, its | waits, naming the current holder  |
// |   launch is under way, another change of it              |   (log and `holder`)              |
// | nothing                                                   | Had (launches through the client  |
// |                                                           |   are refused until it ends)      |
//
// While it waits, the log and `holder` name what holds the folder now (the words of
// process_launching::describeFolderHolder; "its launch", "another change of it"), again whenever
// that changes; once the wait ends, `holder` hears an empty text.
GameFiles claimGameFiles(const fundamentals::ProductId& productId, const std::string& folder,
                         product_management::GameFileWriter writer, const fundamentals::AbortSignal& abort,
                         const std::function<void(const std::string&)>& holder = {});

// Right before the files change: waits while a process runs from the folder all the same (one
// started outside the client). False when the abort signal is raised first.
bool waitUntilNoProcessRunsFrom(const fundamentals::ProductId& productId, const std::string& folder,
                                const fundamentals::AbortSignal& abort);

}  // namespace tolvan::task::internals
