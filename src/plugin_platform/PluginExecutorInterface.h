#pragma once

#include <string>
#include <vector>

namespace tolvan::plugin_platform {

// One plug-in program run as a child process of the client. The executor does not own the child:
// destroying it neither signals nor waits for the process.
class PluginExecutorInterface {
public:
    // An empty working directory becomes the folder of the program.
    PluginExecutorInterface(std::string program, std::string workingDirectory, std::vector<std::string> arguments);
    virtual ~PluginExecutorInterface();

    PluginExecutorInterface(const PluginExecutorInterface&) = delete;
    PluginExecutorInterface& operator=(const PluginExecutorInterface&) = delete;

    // Whether a child process runs the program now; false when nothing was started.
    virtual bool start() = 0;
    // Kills the child without waiting for it.
    virtual void stop() = 0;
    // One look without waiting; false once the child has ended (and from then on).
    virtual bool isAlive() const = 0;

    const std::string& program() const { return m_program; }
    const std::string& workingDirectory() const { return m_workingDirectory; }
    const std::vector<std::string>& arguments() const { return m_arguments; }

private:
    std::string m_program;
    std::string m_workingDirectory;
    std::vector<std::string> m_arguments;
};

}  // namespace tolvan::plugin_platform
