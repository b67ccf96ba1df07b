#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace tolvan::service_library::testing_support {

// Runs `body` in a forked child and returns what it returned. State that the code under test
// builds once per process (standard folders, environment settings, a started logger) is then
// fresh for every test, as long as the test process itself never builds that state. Assertions
// belong in the parent; the child only reports text.
inline std::string runInChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return "<pipe failed>";
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "<fork failed>";
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("<exception: ") + e.what() + ">";
        } catch (...) {
            result = "<unknown exception>";
        }
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t written = ::write(fds[1], data, left);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::close(fds[1]);
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "<child failed>" + output;
    }
    return output;
}

// Sets (or with nullptr removes) one environment variable.
inline void setEnvironment(const char* name, const char* value)
{
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

}  // namespace tolvan::service_library::testing_support
