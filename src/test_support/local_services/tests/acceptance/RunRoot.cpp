#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/FileContents.h"

#include "test_support/BuiltPaths.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"

#include "compression/Compression.h"
#include "content_system/internals/HashDerivedUri.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace tolvan::test_support::run_acceptance {

namespace fs = std::filesystem;

namespace {

// A limit only a broken flow reaches: the waits below end on a state, this only ends a hang.
constexpr auto runRootPatience = std::chrono::minutes(5);

std::string runRootRead(const fs::path& file)
{
    return readFileContents(file);
}

std::vector<std::string> runRootLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Waits until `done` holds, woken by every change in the folder of the file; gives up when `alive`
// says the program that should make the change has ended (after one last look), or after the
// patience, and then says what it waited for on standard error. `log` tells why it may not come.
bool runRootWaitForChange(const fs::path& file, const std::function<bool()>& done, const std::function<bool()>& alive,
                          const std::string& what, const fs::path& log = {})
{
    noteCaseWait(what, log);
    fs::create_directories(file.parent_path());
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watcher, file.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto giveUp = std::chrono::steady_clock::now() + runRootPatience;
    bool result = false;
    while (true) {
        if (done()) {
            result = true;
            break;
        }
        if (!alive()) {
            result = done();
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            break;
        }
        // The time-out only lets the loop notice a program that ended without writing.
        pollfd descriptor{watcher, POLLIN, 0};
        if (::poll(&descriptor, 1, 250) > 0) {
            char events[4096];
            while (::read(watcher, events, sizeof(events)) > 0) {
            }
        }
    }
    ::close(watcher);
    if (!result) {
        std::fprintf(stderr, "Gave up waiting for %s (%s).\n", what.c_str(),
                     alive() ? "no change within the patience" : "the program that would make it has ended");
    }
    return result;
}

// The end of a file of the root for a failing case's output: its last lines, after its name.
void runRootTellEnd(const fs::path& file, std::size_t lines)
{
    const std::vector<std::string> all = runRootLines(runRootRead(file));
    if (all.empty()) {
        return;
    }
    const std::size_t from = all.size() > lines ? all.size() - lines : 0;
    std::fprintf(stderr, "--- The failed case's %s, lines %zu to %zu of %zu ---\n", file.filename().c_str(), from + 1,
                 all.size(), all.size());
    for (std::size_t line = from; line < all.size(); ++line) {
        std::fprintf(stderr, "%s\n", all[line].c_str());
    }
    std::fflush(stderr);
}

void runRootCopyFolder(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Every depot file of the stored catalogue: its path with the compressed MD5s of its chunks, once
// per manifest that names it.
std::vector<std::pair<std::string, std::vector<std::string>>> runRootDepotFiles(const fs::path& data)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    const auto index =
        Poco::JSON::Parser().parse(runRootRead(data / "catalogue.json")).extract<Poco::JSON::Object::Ptr>();
    const auto objects = index->getArray("objects");
    for (std::size_t entry = 0; entry < objects->size(); ++entry) {
        const std::string path = objects->getElement<std::string>(static_cast<unsigned>(entry));
        if (!path.starts_with("/content-system/v2/meta/")) {
            continue;
        }
        Poco::JSON::Object::Ptr document;
        try {
            document = Poco::JSON::Parser()
                           .parse(compression::decompress(local_services::SampleCatalogue::storedObject(data, path)))
                           .extract<Poco::JSON::Object::Ptr>();
        } catch (const std::exception&) {
            // Poco's exceptions too: they derive from std::exception.
            continue;
        }
        if (!document->has("depot")) {
            continue;
        }
        const auto items = document->getObject("depot")->getArray("items");
        for (std::size_t item = 0; item < items->size(); ++item) {
            const auto file = items->getObject(static_cast<unsigned>(item));
            if (file->optValue<std::string>("type", "") != "DepotFile" || !file->has("chunks")) {
                continue;
            }
            std::vector<std::string> chunks;
            const auto chunkArray = file->getArray("chunks");
            for (std::size_t chunk = 0; chunk < chunkArray->size(); ++chunk) {
                chunks.push_back(
                    chunkArray->getObject(static_cast<unsigned>(chunk))->getValue<std::string>("compressedMd5"));
            }
            files.emplace_back(file->getValue<std::string>("path"), std::move(chunks));
        }
    }
    return files;
}

// The complete chunks of a state file: version 2, chunk count, per chunk state, sub-chunk count
// and flags.
std::vector<std::size_t> runRootCompleteChunks(const std::string& bytes)
{
    std::vector<std::size_t> complete;
    const auto number = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 4; ++shift) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + shift))) << (8 * shift);
        }
        return value;
    };
    if (bytes.size() < 5 || bytes[0] != 2) {
        return complete;
    }
    const std::uint32_t chunks = number(1);
    std::size_t at = 5;
    for (std::uint32_t chunk = 0; chunk < chunks && at + 5 <= bytes.size(); ++chunk) {
        if (bytes[at] == 2) {
            complete.push_back(chunk);
        }
        at += 5 + number(at + 1);
    }
    return complete;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const fs::path& output,
                           const fs::path& errors, const fs::path& input)
{
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // Forked rather than spawned so that the child ends with the test: a test killed by its time
    // limit must not leave a client holding the instance lock of the user.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        // As started from a terminal: a test program run in the background (CI, a shell's "&")
        // ignores SIGINT, which its children would inherit and could then neither take nor trap.
        ::signal(SIGINT, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (m_pid < 0) {
        throw std::runtime_error("could not start " + arguments.front());
    }
}

ChildProgram::~ChildProgram()
{
    if (running()) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
}

int ChildProgram::wait()
{
    if (!m_status) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return *m_status;
}

bool ChildProgram::ended()
{
    if (m_status) {
        return true;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    return false;
}

void ChildProgram::kill(int signal)
{
    if (running()) {
        ::kill(m_pid, signal);
    }
}

bool ChildProgram::waitUntilStopped(bool stopped)
{
    // The state letter of /proc/PID/stat follows the program's name in parentheses, which may hold
    // any character: it is read after the last ')'. "T" is a stop by a signal.
    const auto isStopped = [this]() -> std::optional<bool> {
        // Read in blocks: a character iterator lets the read error of a program that ended
        // meanwhile ("No such process") out as an exception.
        const std::string text = readFileContents("/proc/" + std::to_string(m_pid) + "/stat");
        const std::size_t name = text.rfind(')');
        if (name == std::string::npos || name + 2 >= text.size()) {
            return std::nullopt;
        }
        return text[name + 2] == 'T';
    };
    noteCaseWait(stopped ? "the client stopped by its signal" : "the client running again", {});
    const auto giveUp = std::chrono::steady_clock::now() + runRootPatience;
    while (!ended() && std::chrono::steady_clock::now() < giveUp) {
        if (isStopped() == stopped) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

RunRoot::RunRoot(std::uint64_t gameSizeMiB) : m_gameSizeMiB(gameSizeMiB)
{
    for (const char* folder : {"home/.local/share", "home/.config", "home/.cache", "home/Documents", "home/Downloads",
                               "client/bin", "client/share/tolvan", "games", "runtime"}) {
        fs::create_directories(root() / folder);
    }
    fs::permissions(root() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path built = TOLVAN_CLIENT_EXECUTABLE;
    runRootCopyFolder(built.parent_path().parent_path() / "share" / "tolvan", root() / "client" / "share" / "tolvan");
    fs::copy_file(built, root() / "client" / "bin" / "tolvan-client", fs::copy_options::overwrite_existing);
}

RunRoot::~RunRoot()
{
    if (m_client && m_client->running()) {
        m_client->kill(SIGKILL);
        m_client->wait();
    }
    stopServices();
    tellFilesOfAFailedCase();
}

void RunRoot::tellFilesOfAFailedCase() const
{
    // The root goes with this object: a failed case says here what its client and services wrote,
    // since nobody can read them afterwards.
    if (!testing::Test::HasFailure()) {
        return;
    }
    runRootTellEnd(logFile(), 600);
    runRootTellEnd(root() / "client.out", 60);
    runRootTellEnd(root() / "client.err", 60);
    runRootTellEnd(root() / "services.err", 30);
    // A case that runs `scripts/run` gives it a folder below this root: its client's log and the
    // run's own records of errors are told too.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root(), error)) {
        const fs::path runLog = entry.path() / logFile().lexically_relative(root());
        if (entry.is_directory(error) && fs::exists(runLog, error)) {
            runRootTellEnd(runLog, 300);
            runRootTellEnd(entry.path() / "client.err", 40);
            runRootTellEnd(entry.path() / "services.err", 30);
        }
    }
}

std::map<std::string, std::string> RunRoot::environment() const
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // The client shows windows only where a display is named: these runs are windowless, whatever
    // display the test itself has.
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        variables.erase(display);
    }
    if (m_windowed) {
        variables["QT_QPA_PLATFORM"] = "offscreen";
        variables["LIBGL_ALWAYS_SOFTWARE"] = "1";
        if (!m_display.empty()) {
            variables["QT_QPA_PLATFORM"] = "xcb";
            variables["DISPLAY"] = m_display;
            variables["QTWEBENGINE_CHROMIUM_FLAGS"] = "--disable-gpu";
        }
    }
    const fs::path homeFolder = home();
    variables["HOME"] = homeFolder.string();
    variables["XDG_DATA_HOME"] = (homeFolder / ".local" / "share").string();
    variables["XDG_CONFIG_HOME"] = (homeFolder / ".config").string();
    variables["XDG_CACHE_HOME"] = (homeFolder / ".cache").string();
    variables["XDG_DOCUMENTS_DIR"] = (homeFolder / "Documents").string();
    variables["XDG_DOWNLOAD_DIR"] = (homeFolder / "Downloads").string();
    // The instance lock and the hand-over socket of the root's own: no other client of the user
    // (another test, a person's own) takes this root's hand-overs.
    variables["XDG_RUNTIME_DIR"] = (root() / "runtime").string();
    // The driving of the client's pages, by the tests alone, on the root's own channel.
    variables["TOLVAN_PAGE_DRIVING_SOCKET"] = pageDrivingSocket().string();
    // The engine's debugger of the root's own (used only where a test turns "cefDebug" on).
    variables["QTWEBENGINE_REMOTE_DEBUGGING"] = debugHost() + ":" + std::to_string(debugPort);
    // The play time of the root's client on a clock the test moves (none is moved until it says).
    variables["TOLVAN_TEST_PLAY_CLOCK_FILE"] = playClockFile().string();
    return variables;
}

void RunRoot::movePlayClock(std::chrono::seconds by)
{
    long long ahead = 0;
    std::ifstream(playClockFile()) >> ahead;
    // Written whole under another name and renamed, so the client never reads half a number.
    const fs::path written = playClockFile().string() + ".new";
    std::ofstream(written) << (ahead + by.count()) << "\n";
    fs::rename(written, playClockFile());
}

std::map<std::string, std::string> RunRoot::oneShotEnvironment() const
{
    std::map<std::string, std::string> variables = environment();
    // On an X display the engine's leaks that the suppressions name are reached through libraries
    // without frame pointers, where the fast unwinder stops before the engine's frames: a start
    // that ends at once unwinds fully (too slow for a client that runs on).
    if (const auto options = variables.find("ASAN_OPTIONS"); options != variables.end() && !m_display.empty()) {
        options->second += ":fast_unwind_on_malloc=0";
    }
    return variables;
}

std::string RunRoot::debugHost() const
{
    // 127.a.b.c from the process id, every part in 1..250: distinct for every process id of the
    // system, never 127.0.0.x (where the services listen) nor an address ending in 0 or 255.
    const auto pid = static_cast<unsigned long>(::getpid());
    return "127." + std::to_string(pid % 250 + 1) + "." + std::to_string(pid / 250 % 250 + 1) + "." +
           std::to_string(pid / 62500 % 250 + 1);
}

fs::path RunRoot::clientRoot() const
{
    return home() / ".local" / "share" / "Qovcorp" / "Tolvan" / "Shared";
}

fs::path RunRoot::mainDatabase() const
{
    return clientRoot() / "Storage" / "tolvan-2.0.db";
}

fs::path RunRoot::jobsDatabase() const
{
    return clientRoot() / "Storage" / "jobs.db";
}

fs::path RunRoot::logFile() const
{
    return clientRoot() / "Logs" / "TolvanClient.log";
}

bool RunRoot::startServices(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments{TOLVAN_LOCAL_SERVICES_EXECUTABLE,
                                       "--data=" + servicesData().string(),
                                       "--client-root=" + clientRoot().string(),
                                       "--ca-file=" + (root() / "client" / "share" / "tolvan" / "rootCA.pem").string(),
                                       "--game-size-mib=" + std::to_string(m_gameSizeMiB),
                                       "--served-log=" + (root() / "served.log").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const fs::path output = root() / "services.out";
    fs::remove(output);
    m_services = std::make_unique<ChildProgram>(arguments, environment(), output, root() / "services.err");
    const auto readyLine = [&output] {
        for (const std::string& line : runRootLines(runRootRead(output))) {
            if (line == "ready") {
                return true;
            }
        }
        return false;
    };
    if (!runRootWaitForChange(
            output, readyLine, [this] { return !m_services->ended(); }, "the services' \"ready\" in " + output.string(),
            root() / "services.err")) {
        return false;
    }
    for (const std::string& line : runRootLines(runRootRead(output))) {
        if (line.starts_with("refresh token: ")) {
            m_token = line.substr(std::string("refresh token: ").size());
        }
    }
    return !m_token.empty();
}

bool RunRoot::setCdnFailing(bool failing)
{
    if (!m_services || !m_services->running()) {
        return false;
    }
    const fs::path output = root() / "services.out";
    const std::string said = failing ? "faults begin" : "faults end";
    const auto count = [&output, &said] {
        const auto lines = runRootLines(runRootRead(output));
        return std::count(lines.begin(), lines.end(), said);
    };
    const auto before = count();
    m_services->kill(failing ? SIGUSR2 : SIGUSR1);
    return runRootWaitForChange(
        output, [&] { return count() > before; }, [this] { return !m_services->ended(); },
        "the services' \"" + said + "\" in " + output.string(), root() / "services.err");
}

void RunRoot::stopServices()
{
    if (m_services && m_services->running()) {
        m_services->kill(SIGTERM);
        m_services->wait();
    }
    m_services.reset();
}

void RunRoot::killServices()
{
    if (m_services && m_services->running()) {
        m_services->kill(SIGKILL);
        m_services->wait();
    }
    m_services.reset();
}

int RunRoot::runClient(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{clientExecutable()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ++m_clientRuns;
    ChildProgram client(command, oneShotEnvironment(), root() / "client.out", root() / "client.err");
    return client.wait();
}

int RunRoot::signIn()
{
    // The token's file is in the root, which is the test's alone.
    const fs::path token = root() / "refresh-token";
    std::ofstream(token) << m_token << '\n';
    fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ++m_clientRuns;
    ChildProgram client({clientExecutable(), "--refreshTokenFile=-", "--force"}, oneShotEnvironment(),
                        root() / "client.out", root() / "client.err", token);
    return client.wait();
}

RunRoot::ShutdownAsked RunRoot::shutdownByCommand()
{
    const std::size_t before = logLineCount();
    ++m_clientRuns;
    ChildProgram sender({clientExecutable(), "--command=shutdown"}, oneShotEnvironment(), root() / "client.out",
                        root() / "client.err");
    ShutdownAsked asked;
    // Both the running core's and a start's line before its core begin so.
    if (waitForLog("Received command=shutdown", before)) {
        asked.taken = std::chrono::steady_clock::now();
    }
    asked.status = sender.wait();
    return asked;
}

RunRoot::ClientRun RunRoot::runClientCapturing(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{clientExecutable()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const int run = ++m_clientRuns;
    const fs::path output = root() / ("client-" + std::to_string(run) + ".out");
    const fs::path errors = root() / ("client-" + std::to_string(run) + ".err");
    ChildProgram client(command, oneShotEnvironment(), output, errors);
    ClientRun result;
    result.status = client.wait();
    result.output = runRootRead(output);
    result.errors = runRootRead(errors);
    return result;
}

std::size_t RunRoot::logLineCount() const
{
    return runRootLines(runRootRead(logFile())).size();
}

std::string RunRoot::logText() const
{
    return runRootRead(logFile());
}

bool RunRoot::waitForLog(const std::string& text, std::size_t fromLine)
{
    return waitForLogLine({text}, fromLine).has_value();
}

RunRoot::ClientRun RunRoot::runClientPastAChecksHold(const std::vector<std::string>& arguments,
                                                     const std::string& refusal, std::size_t& from)
{
    constexpr int starts = 5;
    for (int started = 1;; ++started) {
        from = logLineCount();
        ClientRun run = runClientCapturing(arguments);
        if (run.status == 0 || started == starts) {
            return run;
        }
        // The refusal is logged before the client answers the start that asked.
        const std::vector<std::string> lines = runRootLines(runRootRead(logFile()));
        const bool refused =
            std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                        [&refusal](const std::string& line) { return line.find(refusal) != std::string::npos; });
        // A check's end is looked for from the start on: the check may end between the client's
        // look at what holds the game and the refusal's line.
        if (!refused ||
            !waitForLogLine({"ClientTask finished: SingleProductCheckTask", "The periodic product check looked at"},
                            from)) {
            return run;
        }
    }
}

RunRoot::ClientRun RunRoot::uninstallStartPastAChecksHold(const std::string& productId, std::size_t& from)
{
    return runClientPastAChecksHold(
        {"--command=uninstallStart", "--gameId=" + productId},
        "The uninstall of product '" + productId + "' is refused: product " + productId + " is busy", from);
}

RunRoot::ClientRun RunRoot::tellPatchedExternallyPastAChecksHold(const std::string& productId, std::size_t& from)
{
    return runClientPastAChecksHold({"--command=gamePatchedExternally", "--gameId=" + productId},
                                    changeRefusedForACheck, from);
}

bool RunRoot::waitPastTheFirstPeriodicCheck()
{
    // The timer's first turn says so; a check asked before it (a change of the network at the
    // start asks for one too) does not count. What answers the turn comes after its line: the
    // skip, or the end of the check it queued or found queued.
    const auto due = waitForLogLine({"The periodic product check is due."}, m_clientStart);
    return due && waitForLogLine({"The periodic product check looked at",
                                  "The scheduling for the periodic product check was skipped",
                                  "The periodic product check task is stopping"},
                                 *due + 1);
}

bool RunRoot::waitForMainDatabase(const std::function<bool()>& done, const std::string& what) const
{
    return runRootWaitForChange(
        mainDatabase(), done, [this] { return m_client && !m_client->ended(); }, what, logFile());
}

std::optional<std::size_t> RunRoot::waitForLogLine(const std::vector<std::string>& texts, std::size_t fromLine)
{
    std::optional<std::size_t> at;
    const auto found = [this, &texts, fromLine, &at] {
        const auto lines = runRootLines(runRootRead(logFile()));
        for (std::size_t line = fromLine; line < lines.size(); ++line) {
            for (const std::string& text : texts) {
                if (lines[line].find(text) != std::string::npos) {
                    at = line;
                    return true;
                }
            }
        }
        return false;
    };
    std::string what = "the client's log line";
    for (std::size_t text = 0; text < texts.size(); ++text) {
        what += (text == 0 ? " \"" : " or \"") + texts[text] + "\"";
    }
    if (!runRootWaitForChange(
            logFile(), found, [this] { return m_client && !m_client->ended(); }, what, logFile())) {
        return std::nullopt;
    }
    return at;
}

bool RunRoot::waitForOutput(const std::string& text)
{
    return waitForOutput(text, 1);
}

bool RunRoot::waitForOutput(const std::string& text, std::size_t count)
{
    const fs::path output = root() / "client.out";
    const auto found = [&output, &text, count] {
        const std::string read = runRootRead(output);
        std::size_t seen = 0;
        for (std::size_t at = read.find(text); at != std::string::npos; at = read.find(text, at + text.size())) {
            ++seen;
        }
        return seen >= count;
    };
    return runRootWaitForChange(
        output, found, [this] { return m_client && !m_client->ended(); }, "the client's output \"" + text + "\"",
        logFile());
}

std::string RunRoot::clientExecutable() const
{
    return (root() / "client" / "bin" / "tolvan-client").string();
}

bool RunRoot::startServicesForPages()
{
    setWindowed(true);
    fs::create_directories(clientRoot());
    return startServices();
}

std::string RunRoot::startInteractiveClient(const std::vector<std::string>& launcher, const std::string& readyLine,
                                            const std::vector<std::string>& arguments)
{
    const std::size_t from = logLineCount();
    m_clientStart = from;
    std::vector<std::string> command = launcher;
    command.push_back(clientExecutable());
    command.insert(command.end(), arguments.begin(), arguments.end());
    m_client = std::make_unique<ChildProgram>(command, environment(), root() / "client.out", root() / "client.err");
    // A later start's commands reach the core only once it is initialized, which this line follows.
    if (waitForLog(readyLine.empty() ? "'onContentPageLoaded' called, application initialized." : readyLine, from)) {
        return {};
    }
    const auto lines = runRootLines(logText());
    std::string words;
    for (std::size_t line = std::max(from, lines.size() > 5 ? lines.size() - 5 : 0); line < lines.size(); ++line) {
        words += lines[line] + "\n";
    }
    return words.empty() ? "the client ended without a word" : words;
}

int RunRoot::handInstall(const fs::path& installFolder)
{
    return runClient({"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
                      std::string("--gameName=") + local_services::sampleGameName,
                      "--installDir=" + installFolder.string()});
}

std::string RunRoot::waitForJobEnd(std::size_t fromLine, const std::string& productId)
{
    std::string found;
    const auto ended = [this, &found, fromLine, &productId] {
        const auto lines = runRootLines(logText());
        for (std::size_t index = fromLine; index < lines.size(); ++index) {
            const std::string& line = lines[index];
            const bool sampleJob = line.find("Job 'ProductInstall (" + productId + ")") != std::string::npos ||
                                   line.find("Job 'ProductUpdate (" + productId + ")") != std::string::npos;
            if (sampleJob && line.find("state changed") != std::string::npos &&
                (line.find("state: Completed'") != std::string::npos ||
                 line.find("state: Failed'") != std::string::npos)) {
                found = line;
                return true;
            }
        }
        return false;
    };
    runRootWaitForChange(
        logFile(), ended, [this] { return m_client && !m_client->ended(); },
        "the end of the job of product " + productId + " in the client's log", logFile());
    return found;
}

std::vector<ServedRequest> RunRoot::served() const
{
    return servedRequests(servedLog());
}

std::vector<ServedRequest> servedRequests(const fs::path& servedLog)
{
    std::vector<ServedRequest> requests;
    for (const std::string& line : runRootLines(runRootRead(servedLog))) {
        std::istringstream fields(line);
        ServedRequest request;
        std::string endpoint;
        std::string method;
        if (fields >> request.number >> endpoint >> method >> request.path >> request.range) {
            requests.push_back(request);
        }
    }
    return requests;
}

std::size_t occurrencesIn(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::map<std::string, std::string> runCommandEnvironment(const RunRoot& root, const fs::path& runRoot)
{
    std::map<std::string, std::string> environment = root.environment();
    environment["TOLVAN_RUN_BUILD"] = fs::path(TOLVAN_CLIENT_EXECUTABLE).parent_path().parent_path().string();
    environment["TOLVAN_RUN_ROOT"] = runRoot.string();
    environment["TOLVAN_RUN_GAME_SIZE_MIB"] = "8";
    return environment;
}

bool waitUntilExists(const fs::path& file)
{
    return runRootWaitForChange(
        file, [&file] { return fs::exists(file); }, [] { return true; }, "the file " + file.string());
}

std::vector<std::string> RunRoot::servedRecords(const std::string& prefix) const
{
    std::vector<std::string> records;
    for (std::string& line : runRootLines(runRootRead(servedLog()))) {
        if (line.starts_with(prefix)) {
            records.push_back(std::move(line));
        }
    }
    return records;
}

std::vector<std::string> RunRoot::waitForServedRecords(const std::string& prefix, std::size_t count) const
{
    runRootWaitForChange(
        servedLog(), [this, &prefix, count] { return servedRecords(prefix).size() >= count; },
        [this] { return m_services && m_services->running(); },
        std::to_string(count) + " records \"" + prefix + "\" in the served log", logFile());
    return servedRecords(prefix);
}

std::vector<ServedRequest> RunRoot::waitForServed(std::size_t count) const
{
    static_cast<void>(
        waitForServedWhere([count](const std::vector<ServedRequest>& requests) { return requests.size() >= count; },
                           std::to_string(count) + " object requests served"));
    return served();
}

std::optional<std::vector<ServedRequest>>
RunRoot::waitForServedWhere(const std::function<bool(const std::vector<ServedRequest>&)>& enough,
                            const std::string& what) const
{
    const fs::path log = root() / "served.log";
    if (!runRootWaitForChange(
            log, [this, &enough] { return enough(served()); }, [this] { return m_client && m_client->running(); }, what,
            logFile())) {
        return std::nullopt;
    }
    return served();
}

std::pair<int, std::string> RunRoot::checkInstall(const fs::path& gameFolder, std::uint64_t build,
                                                  const std::vector<std::string>& launcher, const std::string& products)
{
    const fs::path output = root() / "check.out";
    fs::remove(output);
    fs::remove(root() / "check.err");
    std::vector<std::string> command = launcher;
    for (const std::string& argument :
         {std::string(TOLVAN_LOCAL_SERVICES_EXECUTABLE), "--data=" + servicesData().string(),
          "--check-install=" + gameFolder.string(), "--check-build=" + std::to_string(build)}) {
        command.push_back(argument);
    }
    if (!products.empty()) {
        command.push_back("--check-products=" + products);
    }
    ChildProgram check(command, environment(), output, root() / "check.err");
    const int status = check.wait();
    return {status, runRootRead(output) + runRootRead(root() / "check.err")};
}

std::set<std::string> RunRoot::chunksRecordedComplete(const fs::path& folder) const
{
    std::set<std::string> complete;
    const auto files = runRootDepotFiles(servicesData());
    if (!fs::exists(folder)) {
        return complete;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().generic_string();
        if (!entry.is_regular_file() || !path.ends_with(".state")) {
            continue;
        }
        const auto chunks = runRootCompleteChunks(runRootRead(entry.path()));
        for (const auto& [filePath, md5s] : files) {
            if (!path.ends_with("/" + filePath + ".state")) {
                continue;
            }
            for (const std::size_t chunk : chunks) {
                if (chunk < md5s.size()) {
                    complete.insert(content_system::internals::createHashDerivedUri(md5s[chunk]));
                }
            }
        }
    }
    return complete;
}

std::set<std::string> chunkPathEnds(const fs::path& servicesData, const std::vector<std::string>& filePaths)
{
    std::set<std::string> ends;
    for (const auto& [filePath, md5s] : runRootDepotFiles(servicesData)) {
        if (std::find(filePaths.begin(), filePaths.end(), filePath) == filePaths.end()) {
            continue;
        }
        for (const std::string& md5 : md5s) {
            ends.insert(content_system::internals::createHashDerivedUri(md5));
        }
    }
    return ends;
}

JobListHold::JobListHold(const fs::path& database)
{
    fs::create_directories(database.parent_path());
    if (sqlite3_open(database.c_str(), &m_database) != SQLITE_OK) {
        return;
    }
    // The client may be reading the file just now: the lock is taken once it is done.
    sqlite3_busy_timeout(m_database, 60000);
    m_held = sqlite3_exec(m_database, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

JobListHold::~JobListHold()
{
    release();
    sqlite3_close(m_database);
}

void JobListHold::release()
{
    if (m_held) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
    }
}

std::optional<std::int64_t> queryNumber(const fs::path& database, const std::string& sql)
{
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(connection);
        return std::nullopt;
    }
    // The client may be writing the file right then: the read waits for its write to end.
    sqlite3_busy_timeout(connection, 10000);
    std::optional<std::int64_t> value;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return value;
}

}  // namespace tolvan::test_support::run_acceptance
