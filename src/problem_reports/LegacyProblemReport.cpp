#include "problem_reports/LegacyProblemReport.h"

namespace tolvan::problem_reports {

LegacyProblemReport::LegacyProblemReport(std::string type, std::map<std::string, std::string> properties)
    : m_type(std::move(type)), m_properties(std::move(properties))
{
}

}  // namespace tolvan::problem_reports
