#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser::internals::engine {

// The engine's command line as it is being built: switches in the order they were appended; a
// switch appended twice is there twice. Not thread-safe.
class CommandLine {
public:
    using Switch = std::pair<std::string, std::string>;

    void appendSwitch(const std::string& name) { m_switches.emplace_back(name, std::string()); }
    void appendSwitchWithValue(const std::string& name, const std::string& value)
    {
        m_switches.emplace_back(name, value);
    }
    bool hasSwitch(const std::string& name) const;
    // Name and value; an empty value is a switch without value.
    const std::vector<Switch>& switches() const { return m_switches; }
    // "--name" or "--name=value" for each switch.
    std::vector<std::string> arguments() const;

private:
    std::vector<Switch> m_switches;
};

}  // namespace tolvan::browser::internals::engine
