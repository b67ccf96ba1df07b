/*
 * Keeps one process-wide, mutex-guarded map from product id text to the name and folder of a
 * vanished game. record() fills it, and both folderOf() and notInstalledText() read it through
 * goneGame(), which hands out copies.
 */
#include "product_management/GoneGameFolders.h"

#include "fundamentals/EscapedText.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace tolvan::product_management::gone_game_folders {
namespace {

struct GoneGame {
    std::string name;
    std::string folder;
};

struct GoneFolders {
    std::mutex mutex;
    std::map<std::string, GoneGame> games;
};

GoneFolders& goneFolders()
{
    static GoneFolders gone;
    return gone;
}

fundamentals::Optional<GoneGame> goneGame(const fundamentals::ProductId& productId)
{
    auto& gone = goneFolders();
    const std::lock_guard lock(gone.mutex);
    const auto found = gone.games.find(productId.str());
    if (found == gone.games.end()) {
        return fundamentals::nullOpt;
    }
    // The result is copied while the lock is still held, so callers can use it after another
    // thread has replaced the entry.
    return found->second;
}

}  // namespace

void record(const fundamentals::ProductId& productId, const std::string& name, const std::string& folder)
{
    auto& gone = goneFolders();
    const std::lock_guard lock(gone.mutex);
    // A second record for the same product replaces the first.
    gone.games[productId.str()] = GoneGame{name, folder};
}

fundamentals::Optional<std::string> folderOf(const fundamentals::ProductId& productId)
{
    const auto game = goneGame(productId);
    return game ? fundamentals::Optional<std::string>(game->folder) : fundamentals::nullOpt;
}

std::string notInstalledText(const fundamentals::ProductId& productId, const std::string& name)
{
    const auto game = goneGame(productId);
    if (!game) {
        return name + " is not installed";
    }
    // An empty recorded name falls back to the caller's, and control characters in either text are
    // escaped before they enter the message.
    return fmt::format("{} is not installed: its folder '{}' is gone (moved or removed); put it back and restart "
                       "the client, or install the game again",
                       fundamentals::string_algorithms::escapeControlCharacters(game->name.empty() ? name : game->name),
                       fundamentals::string_algorithms::escapeControlCharacters(game->folder));
}

}  // namespace tolvan::product_management::gone_game_folders
