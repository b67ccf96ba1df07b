#include "game_tracking/GameTrackingReports.h"

#include <map>

namespace tolvan::game_tracking {

namespace {
std::map<std::string, std::string> gameReportProperties(const problem_reports::GameIssue& game, const std::string& path)
{
    auto properties = game.properties();
    properties.emplace("path", path);
    return properties;
}
}  // namespace

PlaytaskFileDirNotFoundReport::PlaytaskFileDirNotFoundReport(const problem_reports::GameIssue& game,
                                                             const std::string& path)
    : ProblemReport("playtask_file_dir_not_found", gameReportProperties(game, path))
{
}

WorkingDirNotFoundReport::WorkingDirNotFoundReport(const problem_reports::GameIssue& game, const std::string& path)
    : ProblemReport("working_dir_not_found", gameReportProperties(game, path))
{
}

namespace {
std::map<std::string, std::string> shortSessionProperties(const problem_reports::GameIssue& game,
                                                          const problem_reports::PlaytaskIssue& playTask)
{
    auto properties = game.properties();
    properties.merge(playTask.properties());
    return properties;
}
}  // namespace

ShortGameSessionReport::ShortGameSessionReport(const problem_reports::GameIssue& game,
                                               const problem_reports::PlaytaskIssue& playTask)
    : ProblemReport("short_game_session_problem", shortSessionProperties(game, playTask))
{
}

}  // namespace tolvan::game_tracking
