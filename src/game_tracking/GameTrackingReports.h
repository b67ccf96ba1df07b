#pragma once

#include "problem_reports/GameIssue.h"
#include "problem_reports/GamesPlayingFailedType.h"

#include <string>

namespace tolvan::game_tracking {

// A play task's file is missing from the installation.
class PlaytaskFileDirNotFoundReport : public problem_reports::GamesPlayingFailedType {
public:
    PlaytaskFileDirNotFoundReport(problem_reports::GameIssue game, std::string path);
};

// A document's working directory is missing from the installation.
class WorkingDirNotFoundReport : public problem_reports::GamesPlayingFailedType {
public:
    WorkingDirNotFoundReport(problem_reports::GameIssue game, std::string path);
};

// A game or launcher that ended before its first minute.
class ShortGameSessionReport : public problem_reports::GamesPlayingFailedType {
public:
    ShortGameSessionReport(problem_reports::GameIssue game, problem_reports::PlaytaskIssue playTask);
};

}  // namespace tolvan::game_tracking
