#pragma once

#include <map>
#include <string>
#include <utility>

namespace tolvan::process_launching {

// The environment block of a process. Not available on this platform: every operation but the
// destructor throws a TracedError.
class ProcessEnvironment {
public:
    ProcessEnvironment();
    ~ProcessEnvironment() = default;

    bool hasVariable(const std::string& name) const;
    std::map<std::string, std::string> variables() const;
    void unsetVariable(const std::string& name);
    void insert(const std::pair<std::string, std::string>& variable);
};

}  // namespace tolvan::process_launching
