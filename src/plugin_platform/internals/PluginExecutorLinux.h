#pragma once

#include "plugin_platform/PluginExecutorInterface.h"

#include <sys/types.h>

namespace tolvan::plugin_platform::internals {

// The plug-in program as a child started with posix_spawn: the program path itself (no search of
// the executable path), the argument vector as given, the inherited environment, and none of the
// client's descriptors above standard error.
class PluginExecutorLinux : public PluginExecutorInterface {
public:
    using PluginExecutorInterface::PluginExecutorInterface;
    ~PluginExecutorLinux() override;

    bool start() override;
    void stop() override;
    bool isAlive() const override;

    pid_t pid() const { return m_pid; }
    // The error number of the last start that failed to run the program (ENOEXEC for a damaged
    // program), 0 after a successful one.
    int startError() const { return m_startError; }

private:
    // Mutable: the one look of isAlive() that finds the child ended reaps it and forgets its id, so
    // that no later stop() can reach a process that got the same number.
    mutable pid_t m_pid = -1;
    int m_startError = 0;
};

}  // namespace tolvan::plugin_platform::internals
