/*
 * Looks up the collected switches and turns them into argument texts.
 */
#include "browser/internals/engine/CommandLine.h"

#include <algorithm>

namespace tolvan::browser::internals::engine {

// Compares the whole name, case included, exactly as it was appended; the value plays no part.
bool CommandLine::hasSwitch(const std::string& name) const
{
    return std::any_of(m_switches.begin(), m_switches.end(), [&](const Switch& entry) { return entry.first == name; });
}

std::vector<std::string> CommandLine::arguments() const
{
    std::vector<std::string> result;
    result.reserve(m_switches.size());
    for (const Switch& entry : m_switches) {
        result.push_back(entry.second.empty() ? "--" + entry.first : "--" + entry.first + "=" + entry.second);
    }
    return result;
}

}  // namespace tolvan::browser::internals::engine
