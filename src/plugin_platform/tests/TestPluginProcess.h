/*
 * Writes a script into a temporary folder, starts the test plug-in on it and reads back the lines
 * the plug-in logged. The port must already be listening when an object is made, because the child
 * connects right after reading its script. Test and child share just the two files, and m_pid is
 * positive only while there is a child to reap.
 */
#pragma once

#include "test_support/BuiltPaths.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tolvan::plugin_platform::test {

// The test plug-in as a child process playing a script (see tests/driver/TestPlugin.cpp); killed
// and reaped when the object goes.
class TestPluginProcess {
public:
    TestPluginProcess(unsigned short port, const std::vector<std::string>& script, const std::string& token = "")
    {
        m_script = m_folder.string() + "/script.jsonl";
        m_received = m_folder.string() + "/received.jsonl";
        std::ofstream file(m_script);
        for (const std::string& line : script) {
            file << line << '\n';
        }
        // Flushes the script to disk before the child starts to read it.
        file.close();
        std::vector<std::string> arguments = {TOLVAN_TEST_PLUGIN_EXECUTABLE, std::to_string(port), m_script, token,
                                              m_received};
        // The pointers lead into the strings of `arguments`, so they are taken once that vector
        // has stopped growing.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }

    ~TestPluginProcess()
    {
        // kill() with -1 would signal every process the user may reach.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    // A copy would kill and reap the same child twice.
    TestPluginProcess(const TestPluginProcess&) = delete;
    TestPluginProcess& operator=(const TestPluginProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The lines the plug-in received so far.
    std::vector<std::string> received() const
    {
        std::vector<std::string> lines;
        std::ifstream file(m_received);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Waits for the plug-in to end by itself and gives its wait status.
    int waitForExit()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the number may go to another process, so the destructor must not use it.
        m_pid = -1;
        return status;
    }

private:
    test_support::TemporaryDirectory m_folder;
    std::string m_script;
    std::string m_received;
    pid_t m_pid = -1;
};

}  // namespace tolvan::plugin_platform::test
