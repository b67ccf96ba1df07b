#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "offline_products/LaunchAction.h"

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::sql_fundamentals {
class PlayTask;
class UserPlayTasks;
}  // namespace tolvan::sql_fundamentals

namespace tolvan::offline_products {

struct MiniManifestFolderReading;

// Answers of earlier looks for play tasks' files, by the path as the task names it: whether a
// regular file was there.
using PlayTaskFileChecks = std::vector<std::pair<std::string, bool>>;

// Whether a regular file is at the action's path inside the installation; a text that cannot be a
// path names none.
bool playTaskFileExists(const std::string& installationPath, const LaunchAction& action);

// What the mini-manifests of an installation say of its product: id, folder, installed DLCs,
// language, title, launch actions and build. A plain value; the cached constructor is the way
// everything but the offline scan obtains one.
class MiniManifestContents {
public:
    MiniManifestContents() = default;
    explicit MiniManifestContents(std::string installationPath);
    MiniManifestContents(fundamentals::ProductId productId, std::string installationPath,
                         std::map<fundamentals::ProductId, std::string> dlcs, fundamentals::language::Language language,
                         std::string name, std::vector<LaunchAction> launchActions,
                         fundamentals::Optional<unsigned long long> buildId);
    // The product's contents from the process-wide cache, or loaded from the installation (and then
    // cached) when `reload` is set or the cache has none for that installation path. Loading errors
    // pass and leave the cache unchanged.
    MiniManifestContents(const std::string& installationPath, const fundamentals::ProductId& productId, bool reload);
    // The same without reload, a load taking the folder's files as they were read ahead (under the
    // product's lock held since, so that they are the folder's current files).
    MiniManifestContents(const std::string& installationPath, const fundamentals::ProductId& productId,
                         MiniManifestFolderReading&& readAhead);

    // Drops the product's cache entry; the next cached request loads again.
    static void removeFromCache(const fundamentals::ProductId& productId);

    std::vector<LaunchAction> gamePlayTasks() const;
    fundamentals::Optional<LaunchAction> primaryPlayTask() const;
    // Once any action is a game action, the undefined ones become `Other`.
    void adjustPlayTaskCategories();
    bool arePlayTaskCategoriesDefined() const;
    // The action a stored play task was made from; TracedError when none matches.
    const LaunchAction& launchAction(const sql_fundamentals::PlayTask& playTask) const;
    // Adds the problems found to the set, logs and reports them; true when the set is empty.
    bool verifyMiniManifestLogic(std::set<std::string>& problems) const;
    // The same, taking the answers of the checks for files made before instead of looking again.
    bool verifyMiniManifestLogic(std::set<std::string>& problems, const PlayTaskFileChecks& checkedFiles) const;

    fundamentals::ProductId productId;
    std::string installationPath;
    std::map<fundamentals::ProductId, std::string> dlcs;
    fundamentals::language::Language language = fundamentals::language::Language::NeutralLanguage;
    std::string name;
    std::vector<LaunchAction> launchActions;
    fundamentals::Optional<unsigned long long> buildId;
};

// The visible actions as play tasks of the release key, ordered by their place among all actions
// (hidden ones leave gaps).
std::unordered_set<sql_fundamentals::PlayTask> convertMiniManifestToPlayTasks(const MiniManifestContents& contents,
                                                                              const fundamentals::GameReleaseKey& key);
// The play tasks of the product's own release key, for user 0.
sql_fundamentals::UserPlayTasks covertMiniManifestToUserPlayTasks(const MiniManifestContents& contents);

}  // namespace tolvan::offline_products
