#include "problem_reports/GameIssue.h"

#include "problem_reports/ProblemReporter.h"

#include <utility>

namespace tolvan::problem_reports {

GameIssue::GameIssue(fundamentals::GameReleaseKey releaseKey, fundamentals::Optional<std::string> productState,
                     fundamentals::Optional<unsigned long long> installedBuildId,
                     fundamentals::Optional<unsigned long long> targetBuildId,
                     fundamentals::Optional<std::string> language)
    : releaseKey(std::move(releaseKey)), productState(std::move(productState)), installedBuildId(installedBuildId),
      targetBuildId(targetBuildId), language(std::move(language))
{
}

std::map<std::string, std::string> GameIssue::properties() const
{
    std::map<std::string, std::string> properties{{"gameReleaseKey", releaseKey.str()}};
    if (productState) {
        properties.emplace("productState", *productState);
    }
    if (installedBuildId) {
        properties.emplace("installedBuildId", std::to_string(*installedBuildId));
    }
    if (targetBuildId) {
        properties.emplace("targetBuildId", std::to_string(*targetBuildId));
    }
    if (language) {
        properties.emplace("language", *language);
    }
    return properties;
}

PlaytaskIssue::PlaytaskIssue(std::string type, std::string path) : type(std::move(type)), path(std::move(path)) {}

std::map<std::string, std::string> PlaytaskIssue::properties() const
{
    return {{"playtaskType", type}, {"playtaskPath", path}};
}

// The game-launch reports of the older form-based channel; each type is cooled down on its own.
void ProblemReporter::playtaskFileDirNotFound(const std::string& productId, const std::string& path,
                                              unsigned long long buildId, const std::string& language)
{
    sendCooledDown(
        "PlayTask-File-NotFound",
        {{"productId", productId}, {"path", path}, {"buildId", std::to_string(buildId)}, {"language", language}});
}

void ProblemReporter::workingDirNotFound(const std::string& productId, const std::string& path,
                                         unsigned long long buildId, const std::string& language)
{
    sendCooledDown(
        "PlayTask-WorkingDir-NotFound",
        {{"productId", productId}, {"path", path}, {"buildId", std::to_string(buildId)}, {"language", language}});
}

void ProblemReporter::shortGameSession(const std::string& releaseKey, unsigned long long buildId,
                                       const std::string& category, const std::string& path)
{
    sendCooledDown(
        "Short-Game-Session",
        {{"gameReleaseKey", releaseKey}, {"buildId", std::to_string(buildId)}, {"category", category}, {"path", path}});
}

void ProblemReporter::attachingOverlayFailed(const std::string& game, const std::string& processCommand, bool elevated,
                                             const std::string& error)
{
    sendCooledDown("Attaching-Overlay-Failed", {{"game", game},
                                                {"processCommand", processCommand},
                                                {"elevated", elevated ? "true" : "false"},
                                                {"error", error}});
}

void ProblemReporter::cloudSavesSyncFailed(const std::string& productId, const std::string& details)
{
    sendCooledDown("Cloud-Saves-Sync-Failed", {{"productId", productId}, {"details", details}});
}

}  // namespace tolvan::problem_reports
