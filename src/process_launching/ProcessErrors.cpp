#include "process_launching/ProcessErrors.h"

#include <fmt/format.h>

namespace tolvan::process_launching {
namespace {

std::string specificReason(const std::string& specifics)
{
    return specifics.empty() ? std::string() : "\nSpecific Reason: " + specifics;
}

}  // namespace

std::string ProcessError::exitCodeMessage(std::int32_t exitCode)
{
    return exitCode == noExitCode ? std::string() : fmt::format(" Which gave the exit code {}.", exitCode);
}

ProcessError::ProcessError(std::int32_t exitCode)
    : TracedError("Failed performing an operation upon a running process." + exitCodeMessage(exitCode)),
      exitCode_(exitCode)
{
}

ProcessError::ProcessError(const std::string& message, std::int32_t exitCode)
    : TracedError(message + exitCodeMessage(exitCode)), exitCode_(exitCode)
{
}

ProcessError::ProcessError(const std::string& message, const std::exception& root, std::int32_t exitCode)
    : TracedError(message + exitCodeMessage(exitCode), root), exitCode_(exitCode)
{
}

ProcessError::ProcessError(Pid pid, const std::string& specifics, std::int32_t exitCode)
    : TracedError(fmt::format("Failed performing an operation upon the process ID {pid}.{exitCodeMessage}{specifics}",
                              fmt::arg("pid", pid), fmt::arg("exitCodeMessage", exitCodeMessage(exitCode)),
                              fmt::arg("specifics", specificReason(specifics)))),
      exitCode_(exitCode)
{
}

NonExistentProcessError::NonExistentProcessError()
    : ProcessError(std::string("Failed performing an operation upon a non-existent process."))
{
}

NonExistentProcessError::NonExistentProcessError(Pid pid, const std::string& reason)
    : ProcessError(fmt::format("The process {} no longer exists.{}", pid, specificReason(reason)))
{
}

NonExistentProcessError::NonExistentProcessError(const std::string& message, const std::exception& root)
    : ProcessError(message, root)
{
}

}  // namespace tolvan::process_launching
