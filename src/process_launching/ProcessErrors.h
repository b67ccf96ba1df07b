#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "error_handling/TracedError.h"
#include "process_launching/Pid.h"

// Errors of starting, waiting for, inspecting and stopping processes.
namespace tolvan::process_launching {

// A failed operation on a process, with the process's exit code where one is known.
class ProcessError : public error_handling::TracedError {
public:
    // The exit code of an error that has none.
    static constexpr std::int32_t noExitCode = std::numeric_limits<std::int32_t>::min();

    explicit ProcessError(std::int32_t exitCode);
    explicit ProcessError(const std::string& message, std::int32_t exitCode = noExitCode);
    ProcessError(const std::string& message, const std::exception& root, std::int32_t exitCode = noExitCode);
    ProcessError(Pid pid, const std::string& specifics, std::int32_t exitCode = noExitCode);

    [[nodiscard]] std::int32_t exitCode() const noexcept { return exitCode_; }
    [[nodiscard]] bool hasExitCode() const noexcept { return exitCode_ != noExitCode; }

    // " Which gave the exit code {}." or, without a code, the empty text.
    static std::string exitCodeMessage(std::int32_t exitCode);

private:
    std::int32_t exitCode_;
};

// An operation on a process that no longer exists (or never did). Never carries an exit code.
class NonExistentProcessError : public ProcessError {
public:
    NonExistentProcessError();
    NonExistentProcessError(Pid pid, const std::string& reason);
    NonExistentProcessError(const std::string& message, const std::exception& root);
};

}  // namespace tolvan::process_launching
