#pragma once

#include <map>
#include <string>

namespace tolvan::problem_reports {

// One report of the older form-based family: its type (such as "Database-Session-Access-Error")
// and its text properties. A plain value.
class LegacyProblemReport {
public:
    LegacyProblemReport(std::string type, std::map<std::string, std::string> properties);

    const std::string& type() const { return m_type; }
    const std::map<std::string, std::string>& properties() const { return m_properties; }

    friend bool operator==(const LegacyProblemReport&, const LegacyProblemReport&) = default;

private:
    std::string m_type;
    std::map<std::string, std::string> m_properties;
};

}  // namespace tolvan::problem_reports
