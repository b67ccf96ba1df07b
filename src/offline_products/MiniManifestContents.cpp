#include "offline_products/MiniManifestContents.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/LruCacheStrategy.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/SafeCache.h"
#include "offline_products/MiniManifestLoader.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using service_library::Logger;

using LoadedMiniManifests =
    fundamentals::SafeCache<ProductId, MiniManifestContents, 256, fundamentals::cache_strategy::Lru<256>>;

// The process-wide cache of loaded contents; never destroyed, so late readers at exit still find it.
LoadedMiniManifests& loadedMiniManifests()
{
    static auto* cache = new LoadedMiniManifests();
    return *cache;
}

fundamentals::Optional<MiniManifestContents> cachedContents(const ProductId& productId)
{
    return loadedMiniManifests().find(productId);
}

// Contents cached from another folder say nothing of this one (a copy being imported, a moved
// game): they would lend this folder the other one's files and path.
fundamentals::Optional<MiniManifestContents> cachedContentsOf(const std::string& installationPath,
                                                              const ProductId& productId)
{
    if (auto cached = cachedContents(productId); cached && cached->installationPath == installationPath) {
        return cached;
    }
    return {};
}

MiniManifestContents storedInCache(MiniManifestLoader loader, const ProductId& productId)
{
    MiniManifestContents loaded = loader.loadMiniManifests();
    loadedMiniManifests().store(productId, loaded);
    return loaded;
}

MiniManifestContents loadedOrCachedContents(const std::string& installationPath, const ProductId& productId,
                                            bool reload)
{
    if (!reload) {
        if (auto cached = cachedContentsOf(installationPath, productId)) {
            return std::move(*cached);
        }
    }
    return storedInCache(MiniManifestLoader(productId, installationPath), productId);
}

MiniManifestContents cachedOrReadAheadContents(const std::string& installationPath, const ProductId& productId,
                                               MiniManifestFolderReading&& readAhead)
{
    if (auto cached = cachedContentsOf(installationPath, productId)) {
        return std::move(*cached);
    }
    return storedInCache(MiniManifestLoader(productId, installationPath, std::move(readAhead)), productId);
}

}  // namespace

MiniManifestContents::MiniManifestContents(std::string installationPath_)
    : installationPath(std::move(installationPath_))
{
}

MiniManifestContents::MiniManifestContents(ProductId productId_, std::string installationPath_,
                                           std::map<ProductId, std::string> dlcs_,
                                           fundamentals::language::Language language_, std::string name_,
                                           std::vector<LaunchAction> launchActions_,
                                           fundamentals::Optional<unsigned long long> buildId_)
    : productId(std::move(productId_)), installationPath(std::move(installationPath_)), dlcs(std::move(dlcs_)),
      language(language_), name(std::move(name_)), launchActions(std::move(launchActions_)),
      buildId(std::move(buildId_))
{
}

MiniManifestContents::MiniManifestContents(const std::string& installationPath_, const ProductId& productId_,
                                           bool reload)
    : MiniManifestContents(loadedOrCachedContents(installationPath_, productId_, reload))
{
}

MiniManifestContents::MiniManifestContents(const std::string& installationPath_, const ProductId& productId_,
                                           MiniManifestFolderReading&& readAhead)
    : MiniManifestContents(cachedOrReadAheadContents(installationPath_, productId_, std::move(readAhead)))
{
}

void MiniManifestContents::removeFromCache(const ProductId& productId)
{
    loadedMiniManifests().remove(productId);
}

std::vector<LaunchAction> MiniManifestContents::gamePlayTasks() const
{
    std::vector<LaunchAction> tasks;
    std::copy_if(launchActions.begin(), launchActions.end(), std::back_inserter(tasks),
                 [](const LaunchAction& action) { return action.category == LaunchCategory::Game; });
    return tasks;
}

fundamentals::Optional<LaunchAction> MiniManifestContents::primaryPlayTask() const
{
    const auto primary = std::find_if(launchActions.begin(), launchActions.end(),
                                      [](const LaunchAction& action) { return action.isPrimary; });
    if (primary == launchActions.end()) {
        return fundamentals::nullOpt;
    }
    return *primary;
}

void MiniManifestContents::adjustPlayTaskCategories()
{
    const bool hasGameAction = std::any_of(launchActions.begin(), launchActions.end(), [](const LaunchAction& action) {
        return action.category == LaunchCategory::Game;
    });
    if (!hasGameAction) {
        return;
    }
    for (auto& action : launchActions) {
        if (action.category == LaunchCategory::Undefined) {
            action.category = LaunchCategory::Other;
        }
    }
}

bool MiniManifestContents::arePlayTaskCategoriesDefined() const
{
    return std::any_of(launchActions.begin(), launchActions.end(),
                       [](const LaunchAction& action) { return action.category != LaunchCategory::Undefined; });
}

const LaunchAction& MiniManifestContents::launchAction(const sql_fundamentals::PlayTask& playTask) const
{
    const std::string label = playTask.label().valueOr(std::string());
    for (const auto& action : launchActions) {
        if (action.name != label) {
            continue;
        }
        const std::string& taskPath = playTask.executablePath().value();
        if (file_system::pathsMatch(fundamentals::path_algorithms::appendPath(installationPath, action.path),
                                    taskPath) &&
            action.arguments == playTask.commandLineArgs().valueOr(std::string())) {
            return action;
        }
    }
    throw error_handling::TracedError(fmt::format("Failed to find matching launch action for {} play task order {}.",
                                                  playTask.gameReleaseKey().str(), playTask.order()));
}

bool playTaskFileExists(const std::string& installationPath, const LaunchAction& action)
{
    try {
        return file_system::fileExists(
            file_system::Path(fundamentals::path_algorithms::appendPath(installationPath, action.path)));
    } catch (const std::exception&) {
        // A path that cannot be a path names no file.
        return false;
    }
}

bool MiniManifestContents::verifyMiniManifestLogic(std::set<std::string>& problems) const
{
    return verifyMiniManifestLogic(problems, PlayTaskFileChecks());
}

bool MiniManifestContents::verifyMiniManifestLogic(std::set<std::string>& problems,
                                                   const PlayTaskFileChecks& checkedFiles) const
{
    if (productId.empty()) {
        problems.insert("Game Id was not resolved during merge.");
    }
    if (name.empty()) {
        problems.insert("Product Name was not resolved during merge.");
    }
    if (launchActions.empty()) {
        problems.insert("No play-tasks are available.");
    }
    bool hasPrimary = false;
    bool primaryExists = false;
    for (const auto& action : launchActions) {
        if (!action.isPrimary) {
            continue;
        }
        hasPrimary = true;
        if (!primaryExists && !action.path.empty()) {
            const auto checked = std::find_if(checkedFiles.begin(), checkedFiles.end(),
                                              [&action](const auto& check) { return check.first == action.path; });
            primaryExists =
                checked != checkedFiles.end() ? checked->second : playTaskFileExists(installationPath, action);
        }
    }
    if (!hasPrimary) {
        problems.insert("Primary Play Task is missing.");
    } else if (!primaryExists) {
        problems.insert("Primary Play Task is invalid.");
    }
    if (problems.empty()) {
        return true;
    }
    std::string listed;
    for (const auto& problem : problems) {
        listed += problem + "; ";
    }
    Logger::Error("MiniManifest Contents for product '{}' at path '{}' is invalid: {}", productId, installationPath,
                  listed);
    problem_reporter::legacy::ProblemReporter::Instance().miniManifestContentsInvalid(productId.str(), installationPath,
                                                                                      problems);
    return false;
}

std::unordered_set<sql_fundamentals::PlayTask> convertMiniManifestToPlayTasks(const MiniManifestContents& contents,
                                                                              const fundamentals::GameReleaseKey& key)
{
    std::unordered_set<sql_fundamentals::PlayTask> tasks;
    unsigned int order = 0;
    for (const auto& action : contents.launchActions) {
        ++order;
        if (action.isHidden) {
            continue;
        }
        tasks.insert(sql_fundamentals::PlayTask(
            key, fundamentals::nullOpt, order,
            fundamentals::path_algorithms::appendPath(contents.installationPath, action.path), action.arguments,
            action.name,
            action.isPrimary ? sql_fundamentals::PlayTaskType::BuiltInPrimary : sql_fundamentals::PlayTaskType::BuiltIn,
            action.isPrimary));
    }
    return tasks;
}

sql_fundamentals::UserPlayTasks covertMiniManifestToUserPlayTasks(const MiniManifestContents& contents)
{
    const fundamentals::GameReleaseKey key(contents.productId);
    sql_fundamentals::UserPlayTasks userTasks(key, 0);
    for (const auto& task : convertMiniManifestToPlayTasks(contents, key)) {
        userTasks.insert(task);
    }
    return userTasks;
}

}  // namespace tolvan::offline_products
