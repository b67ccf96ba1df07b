#include "problem_reports/ProblemReporter.h"

namespace tolvan::problem_reports {

void ProblemReporter::failedCreatingSymbolicLink(const std::string& fileName, const std::string& buildId,
                                                 const std::string& languageName)
{
    sendCooledDown("Failed-Creating-Symbolic-Link",
                   {{"fileName", fileName}, {"version", buildId}, {"language", languageName}});
}

void ProblemReporter::dependencyInstallationFailure(const std::string& message)
{
    sendCooledDown("Dependency-Installation-Failure", {{"error", message}});
}

}  // namespace tolvan::problem_reports
