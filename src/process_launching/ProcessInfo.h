#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "process_launching/Pid.h"

namespace tolvan::process_launching {

// One running process of the machine: its id, executable, arguments and whether it runs as the
// superuser. Compared by the process id alone. A plain value; copy freely between threads.
class ProcessInfo {
public:
    // Trims the command; the arguments are `argumentsText` without a leading copy of the command
    // (quoted or not), trimmed.
    ProcessInfo(Pid pid, const std::string& command, const std::string& argumentsText, bool elevated);

    [[nodiscard]] Pid pid() const { return pid_; }
    [[nodiscard]] const std::string& command() const { return command_; }
    [[nodiscard]] const std::string& arguments() const { return arguments_; }
    [[nodiscard]] bool isElevated() const { return isElevated_; }

    friend bool operator==(const ProcessInfo& left, const ProcessInfo& right) { return left.pid_ == right.pid_; }
    friend bool operator<(const ProcessInfo& left, const ProcessInfo& right) { return left.pid_ < right.pid_; }

    // "PID={}, command='{}', arguments='{}', elevated={}", sensitive options of the arguments masked.
    [[nodiscard]] std::string toString() const;

private:
    Pid pid_;
    std::string command_;
    std::string arguments_;
    bool isElevated_;
};

std::ostream& operator<<(std::ostream& stream, const ProcessInfo& info);
// Each entry followed by "; ".
std::ostream& operator<<(std::ostream& stream, const std::vector<ProcessInfo>& infos);

}  // namespace tolvan::process_launching

template <>
struct fmt::formatter<tolvan::process_launching::ProcessInfo> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::process_launching::ProcessInfo& info, FormatContext& context) const
    {
        return fmt::formatter<std::string_view>::format(info.toString(), context);
    }
};
