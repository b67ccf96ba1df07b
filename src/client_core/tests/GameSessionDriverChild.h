#pragma once

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TolvanClient::session_test {

// Waits for the child's end on a thread of its own, so that the test can wait for either the child
// or a request of it.
class SessionDriverChild {
public:
    SessionDriverChild(const std::vector<std::string>& arguments, std::function<void()> onExit)
    {
        std::vector<char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        m_reaper = std::thread([this, onExit = std::move(onExit)] {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = status;
            onExit();
        });
    }
    ~SessionDriverChild()
    {
        if (m_reaper.joinable()) {
            ::kill(m_pid, SIGKILL);
            m_reaper.join();
        }
    }
    void kill(int signal = SIGKILL) { ::kill(m_pid, signal); }
    int wait()
    {
        m_reaper.join();
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    std::thread m_reaper;
};

}  // namespace TolvanClient::session_test
