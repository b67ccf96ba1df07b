#include "problem_reporter/legacy/ProblemReporter.h"

namespace tolvan::problem_reporter::legacy {

// The file path and the installation path stay with the client: the reports carry only what
// describes the fault.
void ProblemReporter::miniManifestFailedParsing(const std::string&, const std::string& contents)
{
    sendCooledDown("MiniManifest-Failed-Parsing", {{"contents", contents}});
}

void ProblemReporter::miniManifestContentsInvalid(const std::string& productId, const std::string&,
                                                  const std::set<std::string>& problems)
{
    sendProblemReport("MiniManifestContents-Invalid",
                      ReportArguments().text("productId", productId).textArray("problems", problems), {}, {});
}

}  // namespace tolvan::problem_reporter::legacy
