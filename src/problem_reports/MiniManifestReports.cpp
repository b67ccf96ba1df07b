#include "problem_reports/ProblemReporter.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace tolvan::problem_reports {

// The file path and the installation path stay with the client: the reports carry only what
// describes the fault.
void ProblemReporter::miniManifestFailedParsing(const std::string&, const std::string& contents)
{
    sendCooledDown("MiniManifest-Failed-Parsing", {{"contents", contents}});
}

void ProblemReporter::miniManifestContentsInvalid(const std::string& productId, const std::string&,
                                                  const std::set<std::string>& problems)
{
    Poco::JSON::Array array;
    for (const auto& problem : problems) {
        array.add(problem);
    }
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(array, text);
    sendCooledDown("MiniManifestContents-Invalid", {{"productId", productId}, {"problems", text.str()}});
}

}  // namespace tolvan::problem_reports
