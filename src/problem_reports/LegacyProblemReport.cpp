#include "problem_reports/LegacyProblemReport.h"

namespace tolvan::problem_reports {

LegacyProblemReport::LegacyProblemReport(std::string type, std::map<std::string, std::string> properties,
                                         std::string details, std::vector<std::string> logFiles)
    : m_type(std::move(type)), m_properties(std::move(properties)), m_details(std::move(details)),
      m_logFiles(std::move(logFiles))
{
}

LegacyProblemReport::LegacyProblemReport(std::string type, std::map<std::string, std::string> properties,
                                         std::map<std::string, std::string> jsonMembers, std::string details,
                                         std::vector<std::string> logFiles)
    : m_type(std::move(type)), m_properties(std::move(properties)), m_jsonMembers(std::move(jsonMembers)),
      m_details(std::move(details)), m_logFiles(std::move(logFiles))
{
}

}  // namespace tolvan::problem_reports
