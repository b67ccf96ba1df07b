/*
 * Turns two installation failures, a symbolic link that could not be created and a dependency that
 * did not install, into reports for sendCooledDown, which accepts either a type with its
 * properties or a finished report.
 */
#include "problem_reporter/legacy/ProblemReporter.h"

#include "problem_reporter/legacy/internals/LogFileSets.h"
#include "problem_reports/LegacyProblemReport.h"

namespace tolvan::problem_reporter::legacy {

void ProblemReporter::failedCreatingSymbolicLink(const std::string& fileName, const std::string& buildId,
                                                 const std::string& languageName)
{
    sendCooledDown("Failed-Creating-Symbolic-Link",
                   {{"fileName", fileName}, {"version", buildId}, {"language", languageName}});
}

void ProblemReporter::dependencyInstallationFailure(const std::string& message)
{
    // The report is built in full here so that the client service's log can go with it.
    sendCooledDown(problem_reports::LegacyProblemReport("Dependency-Installation-Failure", {{"error", message}}, {},
                                                        internals::logFiles({internals::LogSet::Service})));
}

}  // namespace tolvan::problem_reporter::legacy
