#pragma once

#include "product_management/GameFileWriters.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
}  // namespace tolvan::fundamentals

// How the tasks that change a game's files keep them from the game's processes. They run on the
// task's thread.
namespace tolvan::task::internals {

// The game's files for the writer, once no process runs from its folder and no launch of it is
// under way (then launches through the client are refused until the claim ends); waits for that,
// logging once what it waits for and telling `holder` what holds the folder then (the words of
// process_launching::describeFolderHolder; "its launch" while a launch is under way), and once it
// has the files, an empty text. Empty when the abort signal is raised first.
std::unique_ptr<product_management::GameFileWriters::Claim>
claimGameFiles(const fundamentals::ProductId& productId, const std::string& folder,
               product_management::GameFileWriter writer, const fundamentals::AbortSignal& abort,
               const std::function<void(const std::string&)>& holder = {});

// Right before the files change: waits while a process runs from the folder all the same (one
// started outside the client). False when the abort signal is raised first.
bool waitUntilNoProcessRunsFrom(const fundamentals::ProductId& productId, const std::string& folder,
                                const fundamentals::AbortSignal& abort);

}  // namespace tolvan::task::internals
