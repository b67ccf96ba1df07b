#pragma once

#include "test_support/BuiltPaths.h"
#include "test_support/TemporaryDirectory.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
    // Later starts get this XDG_RUNTIME_DIR (none when empty) and this TMPDIR.
    void setRuntimeEnvironment(std::string runtimeDirectory, std::string temporaryFolder);
    // Every regular file below the home whose contents hold the text.
    std::vector<std::string> filesContaining(std::string_view text) const;

    // The folder of the client's "environment.json".
    std::string clientRoot() const { return home() + "/.local/share/Qovcorp/Tolvan/Shared"; }
    // The log every start of the client writes.
    std::string logFile() const { return clientRoot() + "/Logs/TolvanClient.log"; }
    // Makes an installation of the built client of this home's own (bin/ and share/tolvan/), whose
    // trusted authority file is returned; later starts run that client.
    std::string installClientOfItsOwn();
    const std::string& executable() const { return m_executable; }

private:
    test_support::TemporaryDirectory m_root;
    std::string m_executable = TOLVAN_CLIENT_EXECUTABLE;
    std::string m_runtimeDirectory = (m_root / "run").string();
    std::string m_temporaryFolder;
};

// The built client, started with the arguments in the home; its standard output and error are
// read together, by a thread of their own, so that a talkative program never waits for the test.
class ClientProcess {
public:
    ClientProcess(const ClientHome& home, const std::vector<std::string>& arguments);
    // Another program started the same way in the home (the local services, for one).
    ClientProcess(const ClientHome& home, const std::string& executable, const std::vector<std::string>& arguments);
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Waits until the output holds the fragment (true) or the client closed it (false).
    bool waitForOutput(std::string_view fragment);
    // Waits until the output holds the fragment `count` times after the offset (true), or closed.
    bool waitForOutputCount(std::string_view fragment, std::size_t count);
    // Reads the rest of the output and returns the exit status, -1 when the client did not exit.
    int finish();
    std::string output() const;
    pid_t pid() const { return m_pid; }

private:
    void readAll();

    pid_t m_pid = -1;
    int m_outputDescriptor = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_closed = false;
    std::thread m_reader;
    int m_status = -1;
};

// Starts the client, waits for its end and returns the exit status; the output goes to `output`.
int runClient(const ClientHome& home, const std::vector<std::string>& arguments, std::string& output);

}  // namespace tolvan::client_application::client_start_support
