#pragma once

#include <map>
#include <string>

namespace tolvan::problem_reports {

// One problem report: its type (such as "Database-Session-Access-Error") and its string properties.
class ProblemReport {
public:
    ProblemReport(std::string type, std::map<std::string, std::string> properties);

    const std::string& type() const { return m_type; }
    const std::map<std::string, std::string>& properties() const { return m_properties; }

    friend bool operator==(const ProblemReport&, const ProblemReport&) = default;

private:
    std::string m_type;
    std::map<std::string, std::string> m_properties;
};

}  // namespace tolvan::problem_reports
