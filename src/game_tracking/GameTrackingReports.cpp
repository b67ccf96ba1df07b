/*
 * Each report fixes its own problem name and fills just the base arguments that its case knows,
 * leaving the rest nullOpt. The two missing-path reports pass a path as the fourth argument, while
 * the short session passes its play task as the sixth, so the positions of the nullOpt values
 * matter.
 */
#include "game_tracking/GameTrackingReports.h"

#include <utility>

namespace tolvan::game_tracking {

PlaytaskFileDirNotFoundReport::PlaytaskFileDirNotFoundReport(problem_reports::GameIssue game, std::string path)
    : GamesPlayingFailedType("playtask_file_dir_not_found", std::move(game), fundamentals::nullOpt, std::move(path),
                             fundamentals::nullOpt, fundamentals::nullOpt)
{
}

WorkingDirNotFoundReport::WorkingDirNotFoundReport(problem_reports::GameIssue game, std::string path)
    : GamesPlayingFailedType("working_dir_not_found", std::move(game), fundamentals::nullOpt, std::move(path),
                             fundamentals::nullOpt, fundamentals::nullOpt)
{
}

ShortGameSessionReport::ShortGameSessionReport(problem_reports::GameIssue game, problem_reports::PlaytaskIssue playTask)
    : GamesPlayingFailedType("short_game_session_problem", std::move(game), fundamentals::nullOpt,
                             fundamentals::nullOpt, fundamentals::nullOpt, std::move(playTask))
{
}

}  // namespace tolvan::game_tracking
