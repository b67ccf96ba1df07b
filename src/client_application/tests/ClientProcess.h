#pragma once

#include "test_support/TemporaryDirectory.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::client_application::client_start_support {

// A home of its own for started clients: HOME, the XDG folders and XDG_RUNTIME_DIR in a fresh
// temporary folder.
class ClientHome {
public:
    ClientHome();

    std::string home() const { return (m_root / "home").string(); }
    // The folder of the client's lock and launch-argument socket.
    std::string runtimeFolder() const { return (m_root / "run" / "qovcorp-tolvan").string(); }
    const test_support::TemporaryDirectory& root() const { return m_root; }
    // This process's environment with the folders pointing into the home.
    std::vector<std::string> environment() const;
    // Every regular file below the home whose contents hold the text.
    std::vector<std::string> filesContaining(std::string_view text) const;

private:
    test_support::TemporaryDirectory m_root;
};

// The built client, started with the arguments in the home; its standard output and error are
// read together.
class ClientProcess {
public:
    ClientProcess(const ClientHome& home, const std::vector<std::string>& arguments);
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Reads the output until it holds the fragment (true) or the client closed it (false).
    bool waitForOutput(std::string_view fragment);
    // Reads the rest of the output and returns the exit status, -1 when the client did not exit.
    int finish();
    const std::string& output() const { return m_output; }
    pid_t pid() const { return m_pid; }

private:
    bool readSome();

    pid_t m_pid = -1;
    int m_outputDescriptor = -1;
    std::string m_output;
    int m_status = -1;
};

// Starts the client, waits for its end and returns the exit status; the output goes to `output`.
int runClient(const ClientHome& home, const std::vector<std::string>& arguments, std::string& output);

}  // namespace tolvan::client_application::client_start_support
