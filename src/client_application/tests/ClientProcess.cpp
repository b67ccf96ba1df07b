/*
 * Starts a program in a private home and collects what it prints. ClientHome makes the folders and
 * builds the environment, and ClientProcess spawns the program with standard output and error on
 * one pipe. A reader thread appends to m_output under m_mutex and signals m_changed, on which the
 * waiting methods sleep. The end of the pipe, not the exit of the process, ends the reading;
 * finish() therefore joins the reader first and then collects the exit status.
 */
#include "client_application/tests/ClientProcess.h"
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace tolvan::client_application::client_start_support {

namespace {

// Tells which inherited variables environment() leaves out, so that none appears twice beside the
// value it adds. TMPDIR is dropped only when a replacement is set; otherwise the inherited one
// stays.
bool clientProcessReplacedVariable(std::string_view entry, bool temporaryFolder)
{
    return entry.starts_with("HOME=") || entry.starts_with("XDG_") || (temporaryFolder && entry.starts_with("TMPDIR="));
}

}  // namespace

ClientHome::ClientHome()
{
    std::filesystem::create_directories(m_root / "home");
    // The runtime folder is then opened to its owner alone, as programs may expect of
    // XDG_RUNTIME_DIR.
    std::filesystem::create_directories(m_root / "run");
    ::chmod((m_root / "run").c_str(), 0700);
}

std::vector<std::string> ClientHome::environment() const
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!clientProcessReplacedVariable(*entry, !m_temporaryFolder.empty())) {
            variables.emplace_back(*entry);
        }
    }
    const std::string base = home();
    variables.push_back("HOME=" + base);
    variables.push_back("XDG_DATA_HOME=" + base + "/.local/share");
    variables.push_back("XDG_CONFIG_HOME=" + base + "/.config");
    variables.push_back("XDG_CACHE_HOME=" + base + "/.cache");
    // When this is empty the client gets no XDG_RUNTIME_DIR at all, since the inherited one was
    // already left out above.
    if (!m_runtimeDirectory.empty()) {
        variables.push_back("XDG_RUNTIME_DIR=" + m_runtimeDirectory);
    }
    if (!m_temporaryFolder.empty()) {
        variables.push_back("TMPDIR=" + m_temporaryFolder);
    }
    return variables;
}

void ClientHome::setRuntimeEnvironment(std::string runtimeDirectory, std::string temporaryFolder)
{
    m_runtimeDirectory = std::move(runtimeDirectory);
    m_temporaryFolder = std::move(temporaryFolder);
}

std::vector<std::string> ClientHome::filesContaining(std::string_view text) const
{
    std::vector<std::string> found;
    // The walk starts at the root, not at home(), so it also covers run/ and a client installed by
    // installClientOfItsOwn(). An empty text matches every regular file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.path())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // Read in blocks: character by character, the sanitizer build took a good part of a
        // second for every search of a home.
        if (test_support::readFileContents(entry.path()).find(text) != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

std::string ClientHome::installClientOfItsOwn()
{
    // The built client is expected as bin/<name> with share/tolvan beside bin, so two parent steps
    // lead to its prefix. Call this once per home: a second copy would meet existing files and
    // throw.
    const std::filesystem::path built(TOLVAN_CLIENT_EXECUTABLE);
    const std::filesystem::path prefix = m_root / "client";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share");
    std::filesystem::copy(built.parent_path().parent_path() / "share" / "tolvan", prefix / "share" / "tolvan",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path executable = prefix / "bin" / built.filename();
    // The client finds its resources beside the folder of its executable, so it must be a real
    // file there; a link of the built file spares copying it.
    std::error_code linkError;
    // A hard link fails across file systems, for one, and then the file is copied. A linked
    // executable shares its contents with the built one, so it must not be written to; the files
    // under share/ are real copies and may be changed.
    std::filesystem::create_hard_link(built, executable, linkError);
    if (linkError) {
        std::filesystem::copy_file(built, executable);
    }
    m_executable = executable.string();
    return (prefix / "share" / "tolvan" / "rootCA.pem").string();
}

ClientProcess::ClientProcess(const ClientHome& home, const std::vector<std::string>& arguments)
    : ClientProcess(home, home.executable(), arguments)
{
}

ClientProcess::ClientProcess(const ClientHome& home, const std::string& executable,
                             const std::vector<std::string>& arguments)
{
    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both original ends out of the started program. The duplicates made on
    // standard output and error do not carry the flag and stay open there.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the client's output");
    }
    std::vector<std::string> argumentTexts{executable};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> variables = home.environment();
    std::vector<char*> argv;
    // argv and envp point into these strings, so both vectors must be complete before this and
    // stay untouched until the spawn returns.
    for (auto& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& text : variables) {
        envp.push_back(const_cast<char*>(text.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    const int result = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed next. If it stayed open, read() would never report the end
    // of the output and finish() would wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    m_outputDescriptor = pipeEnds[0];
    if (result != 0) {
        m_pid = -1;
        throw std::runtime_error("the client could not be started");
    }
    // Started last, because the thread reads m_outputDescriptor at once.
    m_reader = std::thread([this] { readAll(); });
}

// A process not yet collected is killed first, so that finish() does not wait for a program that
// would run on. The descriptor is closed after the join because the reader still uses it until
// then.
ClientProcess::~ClientProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        finish();
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_outputDescriptor >= 0) {
        ::close(m_outputDescriptor);
    }
}

void ClientProcess::readAll()
{
    char buffer[4096];
    for (;;) {
        // Read without the lock, so output() and the waiting methods are not held up while the
        // program is silent. A read error other than EINTR counts as the end of the output.
        const ssize_t got = ::read(m_outputDescriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        const std::lock_guard guard(m_mutex);
        if (got <= 0) {
            m_closed = true;
            m_changed.notify_all();
            return;
        }
        m_output.append(buffer, static_cast<std::size_t>(got));
        m_changed.notify_all();
    }
}

bool ClientProcess::waitForOutput(std::string_view fragment)
{
    return waitForOutputCount(fragment, 1);
}

// Counts from the start of all output collected so far, and overlapping matches count too: "aa"
// occurs twice in "aaa".
bool ClientProcess::waitForOutputCount(std::string_view fragment, std::size_t count)
{
    const auto found = [this, fragment] {
        std::size_t seen = 0;
        for (auto at = m_output.find(fragment); at != std::string::npos; at = m_output.find(fragment, at + 1)) {
            ++seen;
        }
        return seen;
    };
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return found() >= count || m_closed; });
    // Counted again after the wait, so a fragment in the last piece of output still gives true
    // although the pipe has closed.
    return found() >= count;
}

std::string ClientProcess::output() const
{
    const std::lock_guard guard(m_mutex);
    return m_output;
}

// Once the reader has been joined, m_output is complete. A second call finds m_pid at -1 and
// returns the stored status. The members used here have no lock, so call it from one thread.
int ClientProcess::finish()
{
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // An exit status lies between 0 and 255, so -1 cannot be mistaken for one; it marks an end
        // by signal.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    return m_status;
}

int runClient(const ClientHome& home, const std::vector<std::string>& arguments, std::string& output)
{
    ClientProcess client(home, arguments);
    const int status = client.finish();
    output = client.output();
    return status;
}

}  // namespace tolvan::client_application::client_start_support
