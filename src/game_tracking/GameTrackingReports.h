#pragma once

#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReport.h"

#include <string>

namespace tolvan::game_tracking {

// A play task's file is missing from the installation.
class PlaytaskFileDirNotFoundReport : public problem_reports::ProblemReport {
public:
    PlaytaskFileDirNotFoundReport(const problem_reports::GameIssue& game, const std::string& path);
};

// A document's working directory is missing from the installation.
class WorkingDirNotFoundReport : public problem_reports::ProblemReport {
public:
    WorkingDirNotFoundReport(const problem_reports::GameIssue& game, const std::string& path);
};

// A game or launcher that ended before its first minute.
class ShortGameSessionReport : public problem_reports::ProblemReport {
public:
    ShortGameSessionReport(const problem_reports::GameIssue& game, const problem_reports::PlaytaskIssue& playTask);
};

}  // namespace tolvan::game_tracking
