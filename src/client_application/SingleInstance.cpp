#include "client_application/SingleInstance.h"

#include "client_application/LaunchArgumentsMessage.h"
#include "client_application/RuntimeFolder.h"

#include "commandline/CmdlineOptions.h"
#include "commandline/SecretArguments.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/Join.h"
#include "fundamentals/TimeoutError.h"
#include "operating_system/LocalPeers.h"
#include "operating_system/PrivateFolders.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

// Bounds of one message: no process hands over more than this, and no peer makes the running
// instance hold more.
constexpr std::uint32_t singleInstanceMaxArguments = 4096;
constexpr std::uint32_t singleInstanceMaxMessageBytes = 1U << 20U;
constexpr char singleInstanceAcknowledgement = 1;
// Each status but the plain acceptance is followed by its text.
constexpr char singleInstanceReplyAccepted = 2;
constexpr char singleInstanceReplyRefused = 3;
constexpr char singleInstanceReplyAcceptedWithText = 4;
constexpr char singleInstanceReplyJoined = 5;
constexpr char singleInstanceReplyFailed = 6;
constexpr char singleInstanceReplyUndecided = 7;

// The status byte of a decision; the plain acceptance for a taken command without a text.
char singleInstanceReplyStatus(const CommandDecision& decision)
{
    switch (decision.kind) {
    case CommandDecision::Kind::Taken:
        return decision.text.empty() ? singleInstanceReplyAccepted : singleInstanceReplyAcceptedWithText;
    case CommandDecision::Kind::Joined:
        return singleInstanceReplyJoined;
    case CommandDecision::Kind::Refused:
        return singleInstanceReplyRefused;
    case CommandDecision::Kind::Undecided:
        return singleInstanceReplyUndecided;
    case CommandDecision::Kind::Failed:
        break;
    }
    return singleInstanceReplyFailed;
}
// No reason a person reads is longer; a longer one is a malformed answer.
constexpr std::uint32_t singleInstanceMaxReasonBytes = 4096;
// Connections answered at once, each on a thread of its own.
constexpr std::size_t singleInstanceMaxConnections = 8;

std::string singleInstanceErrorText(int error)
{
    return std::strerror(error);
}

std::string singleInstanceFolderOrDefault(std::string folder)
{
    return folder.empty() ? fundamentals::constants::singleInstanceRuntimeFolder : folder;
}

std::string singleInstanceJoin(const std::string& folder, std::string_view name)
{
    return folder + "/" + std::string(name);
}

void singleInstanceSetTimeouts(int descriptor, std::chrono::milliseconds timeout)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

// 0 once every byte is written, else the errno of the failure.
int singleInstanceWriteAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::send(descriptor, data, size, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// 0 once every byte is read, else the errno of the failure (ECONNRESET for an early end).
int singleInstanceReadAll(int descriptor, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(descriptor, data, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return ECONNRESET;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

// The argument list of one message; empty optional when the peer sent something malformed.
fundamentals::Optional<std::vector<std::string>> singleInstanceDecode(int descriptor)
{
    std::uint32_t count = 0;
    if (singleInstanceReadAll(descriptor, reinterpret_cast<char*>(&count), sizeof(count)) != 0 ||
        count > singleInstanceMaxArguments) {
        return {};
    }
    std::vector<std::string> arguments;
    std::size_t total = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t size = 0;
        if (singleInstanceReadAll(descriptor, reinterpret_cast<char*>(&size), sizeof(size)) != 0) {
            return {};
        }
        total += size;
        if (total > singleInstanceMaxMessageBytes) {
            return {};
        }
        std::string argument(size, '\0');
        if (size > 0 && singleInstanceReadAll(descriptor, argument.data(), size) != 0) {
            return {};
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Whether the other end has closed the whole connection: a sender that gave up waiting. A sender
// that only ended its writing (shut its sending side once its list was written) still reads, so
// it still waits for the decision.
bool singlePeerHasGone(int descriptor)
{
    pollfd watched{descriptor, 0, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

// The address of the socket file; false when the path does not fit.
bool singleInstanceAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void singleInstanceWriteHolder(int descriptor, const std::string& text, const std::string& file)
{
    if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, text.data(), text.size(), 0) < 0) {
        Logger::Warning("Could not write the process id into the instance lock {}.", file);
    }
}

std::string singleInstanceReadHolder(const std::string& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return {};
    }
    char text[4200] = {};
    const ssize_t got = ::read(descriptor, text, sizeof(text) - 1);
    ::close(descriptor);
    return got <= 0 ? std::string() : std::string(text, static_cast<std::size_t>(got));
}

// The folder and its missing parents, new ones private to the user.
void singleInstanceCreateFolders(const std::string& folder)
{
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = folder.find('/', position + 1);
        partial = folder.substr(0, position);
        if (partial.empty() || ::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) {
            continue;
        }
        throw error_handling::TracedError(
            fmt::format("Cannot create the folder {}: {}", partial, singleInstanceErrorText(errno)));
    }
}

// Creates the runtime folder (mode 0700) when it is missing; why it is not a private folder of the
// current user, when it is not:
//   its folder (XDG_RUNTIME_DIR) another user could replace     not used, and not made there: that
//     or take things out of (theirs, as after su; one open to   user could put their own in its
//     others' writes without the sticky bit)                    place
//   it cannot be made (a folder of another user's, no space)    not used
//   it is no private folder of this user (a link, another       not used
//     user's, open to others)
//   anything else                                               used
fundamentals::Optional<std::string> singleInstancePreparedFolderProblem(const std::string& folder)
{
    const std::size_t slash = folder.find_last_of('/');
    const std::string parent = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    if (const auto problem = operating_system::replaceableFolderProblem(parent)) {
        return "is in a folder another user could replace: " + *problem;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot be made: " + singleInstanceErrorText(errno);
    }
    return operating_system::privateFolderProblem(folder);
}

// A connection to the socket, its time-outs set; -1 with the errno in `error` when there is none. A
// holder that has just taken the lock serves its socket a moment later: while the path is missing or
// nobody listens yet, the connection is tried again until the bound.
int singleInstanceConnect(const sockaddr_un& address, std::chrono::milliseconds timeout, int& error)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool told = false;
    for (;;) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            error = errno;
            return -1;
        }
        singleInstanceSetTimeouts(descriptor, timeout);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            error = 0;
            return descriptor;
        }
        error = errno;
        ::close(descriptor);
        if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        if (!told) {
            Logger::Info("The running client does not serve {} yet; the hand-over waits for it.", address.sun_path);
            told = true;
        }
        std::this_thread::sleep_for(otherInstanceWaitInterval / 2);
    }
}

}  // namespace

void ensurePrivateRuntimeFolder(const std::string& folder)
{
    if (const auto problem = singleInstancePreparedFolderProblem(folder)) {
        throw error_handling::TracedError(
            fmt::format("The runtime folder {} is not a private folder of the current user: it {}.", folder, *problem));
    }
}

InstanceLock::InstanceLock(std::string folder, std::string dataFolder)
    : m_folder(singleInstanceFolderOrDefault(std::move(folder))),
      m_dataFolder(dataFolder.empty() ? fundamentals::constants::userRootPath : std::move(dataFolder)),
      m_runtimeFolder(m_folder)
{
}

InstanceLock::~InstanceLock()
{
    release();
}

std::string InstanceLock::path() const
{
    return singleInstanceJoin(m_runtimeFolder, instanceLockFileName);
}

std::string InstanceLock::dataLockPath() const
{
    return singleInstanceJoin(m_dataFolder, instanceLockFileName);
}

bool InstanceLock::tryAcquire()
{
    if (held()) {
        return true;
    }
    // The fixed name when it is a private folder of ours; while another user holds it (a folder or a
    // link made there first), or it cannot be made, the start goes on with a folder of its own, as
    // without the name.
    std::string fixed = m_folder;
    std::string fixedRefusal;
    if (!fixed.empty()) {
        if (const auto problem = singleInstancePreparedFolderProblem(fixed)) {
            // Said by the start that makes its folder instead, once it has made it.
            fixedRefusal = fmt::format("The runtime folder {} is not a private folder of the current user: it {}.",
                                       fixed, *problem);
            fixed.clear();
        }
    }
    int descriptor = -1;
    if (!fixed.empty()) {
        m_runtimeFolder = fixed;
        descriptor = lockInstanceFile(path());
        if (descriptor < 0) {
            m_heldByOther = path();
            return false;
        }
    }
    // A client of another login session, or one without the fixed name, has another runtime folder:
    // the lock in the data folder, shared by every session of the user, keeps it off the same
    // databases and names where it takes hand-overs.
    singleInstanceCreateFolders(m_dataFolder);
    const int dataDescriptor = lockInstanceFile(dataLockPath());
    if (dataDescriptor < 0) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        m_heldByOther = dataLockPath();
        return false;
    }
    // What an earlier holder wrote is no longer true: a later start that reads it before this
    // holder names its folder finds nothing named yet, and waits.
    if (::ftruncate(dataDescriptor, 0) != 0) {
        Logger::Warning("Could not empty the instance lock {}.", dataLockPath());
    }
    if (fixed.empty()) {
        // Only the holder of the data lock makes a folder of its own, and first removes those that
        // clients which are gone left behind.
        try {
            const std::string base = runtimeFolderBase(launchArgumentsSocketName);
            removeLeftoverRuntimeFolders(base, instanceLockFileName, launchArgumentsSocketName);
            const MadeRuntimeFolder made =
                makeRuntimeFolderOrInData(base, m_dataFolder, instanceLockFileName, launchArgumentsSocketName);
            m_runtimeFolder = made.folder;
            descriptor = made.descriptor;
            m_madeFolder = true;
            // The start says where its runtime folder went instead, on its terminal too.
            if (!fixedRefusal.empty() || !made.baseRefusal.empty()) {
                Logger::Warning("{}{}{} The client's runtime folder is {}{}.", fixedRefusal,
                                fixedRefusal.empty() || made.baseRefusal.empty() ? "" : " ", made.baseRefusal,
                                made.folder,
                                made.baseRefusal.empty() ? ", a private folder of its own" : ", in its data folder");
            }
        } catch (...) {
            ::close(dataDescriptor);
            throw;
        }
    }
    m_heldByOther.clear();
    m_descriptor = descriptor;
    m_dataDescriptor = dataDescriptor;
    const std::string pid = std::to_string(::getpid());
    singleInstanceWriteHolder(descriptor, pid, path());
    // The data folder's lock also names the holder's runtime folder, where it takes hand-overs.
    singleInstanceWriteHolder(dataDescriptor, pid + "\n" + m_runtimeFolder, dataLockPath());
    return true;
}

void InstanceLock::release()
{
    if (m_descriptor >= 0) {
        if (m_madeFolder) {
            // Still holding its lock: no other start takes the folder meanwhile.
            removeOwnRuntimeFolder(m_runtimeFolder, instanceLockFileName);
            m_madeFolder = false;
        }
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (m_dataDescriptor >= 0) {
        ::close(m_dataDescriptor);
        m_dataDescriptor = -1;
    }
}

fundamentals::Optional<int> InstanceLock::holderProcessId() const
{
    const std::string text = singleInstanceReadHolder(m_heldByOther.empty() ? path() : m_heldByOther);
    const std::string first = text.substr(0, text.find('\n'));
    if (first.empty()) {
        return {};
    }
    try {
        std::size_t used = 0;
        const int pid = std::stoi(first, &used);
        if (pid > 0 && used == first.size()) {
            return pid;
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::string InstanceLock::handOverFolder() const
{
    if (m_heldByOther != dataLockPath()) {
        return m_runtimeFolder;
    }
    const std::string text = singleInstanceReadHolder(m_heldByOther);
    const auto newline = text.find('\n');
    const std::string folder = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    // Only a private runtime folder of this user is trusted with the arguments.
    if (folder.empty() || folder.front() != '/') {
        return {};
    }
    if (const auto problem = operating_system::privateFolderProblem(folder)) {
        Logger::Warning("The running client names the runtime folder {}, which is not a private folder of the current "
                        "user: it {}.",
                        folder, *problem);
        return {};
    }
    return folder;
}

std::string InstanceLock::handOverFolderWithin(std::chrono::milliseconds bound) const
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool told = false;
    // The holder empties the file as it takes the lock and writes its process id and folder in one
    // write once the folder is made.
    while (m_heldByOther == dataLockPath() && singleInstanceReadHolder(m_heldByOther).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (!told) {
            Logger::Info("The running client has not named its runtime folder yet; the hand-over waits for it.");
            told = true;
        }
        std::this_thread::sleep_for(otherInstanceWaitInterval);
    }
    return handOverFolder();
}

bool isOtherInstanceRunning(InstanceLock& lock)
{
    Logger::Info("Current process pid: {}.", ::getpid());
    if (lock.tryAcquire()) {
        return false;
    }
    const auto pid = lock.holderProcessId();
    std::string location = "<unknown>";
    if (pid) {
        char target[4096] = {};
        const ssize_t length = ::readlink(fmt::format("/proc/{}/exe", *pid).c_str(), target, sizeof(target) - 1);
        if (length > 0) {
            location.assign(target, static_cast<std::size_t>(length));
        }
    }
    Logger::Info("Found second instance with pid {} at location {}.", pid ? std::to_string(*pid) : "<unknown>",
                 location);
    return true;
}

void waitUntilOtherInstanceCloses(const std::function<bool()>& otherInstanceRunning,
                                  const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                  const std::function<void(std::chrono::milliseconds)>& pause)
{
    Logger::Info("Waiting for the other instance to close...");
    const auto start = clock.now();
    while (otherInstanceRunning()) {
        if (std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start) >= otherInstanceWaitTimeout) {
            throw fundamentals::TimeoutError();
        }
        pause(otherInstanceWaitInterval);
    }
}

std::string maskedArgumentsText(const std::vector<std::string>& arguments)
{
    std::vector<std::string> shown = commandline::maskedClientArguments(arguments);
    for (auto& argument : shown) {
        argument = fundamentals::string_algorithms::escapeControlCharacters(argument);
    }
    return fundamentals::string_algorithms::join(shown, ", ");
}

struct LaunchArgumentsServer::State {
    std::string folder;
    Handler handler;
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::thread thread;
    // One thread per connection being answered: a command whose decision takes long (a store that
    // waits for another program's lock) does not hold the starts that come after it.
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> connections;
    operating_system::PeerRefusalLog refusedPeers{"the launch-argument socket"};

    void serve();
    void serveOne(int connection, pid_t peer);
    void joinConnections(bool all);
    void closeAll();
};

LaunchArgumentsServer::LaunchArgumentsServer(std::string folder, Handler handler) : m_state(std::make_unique<State>())
{
    m_state->folder = singleInstanceFolderOrDefault(std::move(folder));
    m_state->handler = std::move(handler);
}

LaunchArgumentsServer::~LaunchArgumentsServer()
{
    stop();
}

std::string LaunchArgumentsServer::socketPath() const
{
    return singleInstanceJoin(m_state->folder, launchArgumentsSocketName);
}

bool LaunchArgumentsServer::start()
{
    if (m_state->thread.joinable()) {
        return true;
    }
    const std::string path = socketPath();
    sockaddr_un address{};
    if (!singleInstanceAddress(path, address)) {
        Logger::Error("Cannot serve launch arguments: the socket path {} is too long.", path);
        return false;
    }
    // The caller holds the instance lock, so a socket of ours found here was left by a holder that
    // ended without cleaning up. Anything else stays, and the bind below fails on it.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode) && existing.st_uid == ::getuid()) {
        ::unlink(path.c_str());
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        Logger::Error("Cannot serve launch arguments: no socket ({}).", singleInstanceErrorText(errno));
        return false;
    }
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        Logger::Error("Cannot serve launch arguments: binding {} failed ({}).", path,
                      singleInstanceErrorText(bindError));
        ::close(listener);
        return false;
    }
    struct stat created {};
    ::lstat(path.c_str(), &created);
    m_state->device = created.st_dev;
    m_state->inode = created.st_ino;
    m_state->listener = listener;
    int wake[2] = {-1, -1};
    if (::listen(listener, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        Logger::Error("Cannot serve launch arguments on {}: {}", path, singleInstanceErrorText(errno));
        m_state->closeAll();
        return false;
    }
    m_state->wakeRead = wake[0];
    m_state->wakeWrite = wake[1];
    m_state->thread = std::thread([state = m_state.get()] { state->serve(); });
    return true;
}

void LaunchArgumentsServer::stop()
{
    if (m_state->thread.joinable()) {
        const char stopByte = 0;
        while (::write(m_state->wakeWrite, &stopByte, 1) < 0 && errno == EINTR) {
        }
        m_state->thread.join();
    }
    m_state->joinConnections(true);
    m_state->closeAll();
}

void LaunchArgumentsServer::State::closeAll()
{
    if (listener >= 0) {
        ::close(listener);
        listener = -1;
        // Remove the socket file only while it is still the one bound here.
        const std::string path = singleInstanceJoin(folder, launchArgumentsSocketName);
        struct stat current {};
        if (::lstat(path.c_str(), &current) == 0 && current.st_dev == device && current.st_ino == inode) {
            ::unlink(path.c_str());
        }
    }
    for (int* descriptor : {&wakeRead, &wakeWrite}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
}

void LaunchArgumentsServer::State::serve()
{
    for (;;) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Logger::Error("Serving launch arguments stopped: {}", singleInstanceErrorText(errno));
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        // Whoever is not this user is closed here, before a thread or a byte is spent on it: a token
        // may be among the arguments, and a flood of another user's connections takes no turn.
        const operating_system::AcceptedConnection accepted =
            operating_system::acceptLocalConnection(listener, SOCK_CLOEXEC, refusedPeers);
        if (accepted.descriptor < 0) {
            continue;
        }
        const int connection = accepted.descriptor;
        const operating_system::LocalPeer& peer = accepted.peer;
        joinConnections(false);
        if (connections.size() >= singleInstanceMaxConnections) {
            // As many are waiting for their decision as any person starts at once: this one waits its turn.
            serveOne(connection, peer.pid);
            ::close(connection);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections.push_back(Connection{std::thread([this, connection, done, pid = peer.pid] {
                                             serveOne(connection, pid);
                                             ::close(connection);
                                             *done = true;
                                         }),
                                         done});
    }
}

void LaunchArgumentsServer::State::joinConnections(bool all)
{
    std::erase_if(connections, [all](Connection& entry) {
        if (!all && !*entry.done) {
            return false;
        }
        entry.thread.join();
        return true;
    });
}

void LaunchArgumentsServer::State::serveOne(int connection, pid_t peer)
{
    singleInstanceSetTimeouts(connection, launchArgumentsRequestTimeout);
    const auto arguments = singleInstanceDecode(connection);
    if (!arguments) {
        Logger::Warning("Ignored a malformed launch-argument message from process {}.", peer);
        return;
    }
    const std::vector<std::string> afterExecutable(arguments->empty() ? arguments->begin() : arguments->begin() + 1,
                                                   arguments->end());
    Logger::Info("Received arguments ({}) from process {}.", maskedArgumentsText(afterExecutable), peer);
    // Taken: the sender hears so at once, and then waits for the decision as long as it lets itself.
    // A sender that is gone already (it gave up while this client did not run, stopped or busy) was
    // told that its command failed: the command is not carried out behind its back.
    if (singleInstanceWriteAll(connection, &singleInstanceAcknowledgement, 1) != 0 || singlePeerHasGone(connection)) {
        Logger::Warning("The start of process {} that handed arguments over is gone; its arguments are dropped.", peer);
        return;
    }
    LaunchArgumentsReply reply;
    try {
        if (handler) {
            reply = handler(*arguments);
        }
    } catch (const std::exception& error) {
        Logger::Error("Handling launch arguments failed: {}", error.what());
        reply = {CommandDecision::failed("the running client could not handle the arguments; see its log")};
    }
    std::string answer;
    const char status = singleInstanceReplyStatus(reply.decision);
    answer += status;
    if (status != singleInstanceReplyAccepted) {
        const std::string reason = reply.decision.text.substr(0, singleInstanceMaxReasonBytes);
        const auto size = static_cast<std::uint32_t>(reason.size());
        answer.append(reinterpret_cast<const char*>(&size), sizeof(size));
        answer += reason;
    }
    // A sender that gave up meanwhile has closed its end: nothing to do about that here.
    static_cast<void>(singleInstanceWriteAll(connection, answer.data(), answer.size()));
}

HandOffResult readLaunchArgumentsReply(int descriptor)
{
    using Outcome = HandOffResult::Outcome;
    const auto failedWith = [](int error) {
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The command was taken and may still be carried out: the sender must not think it is not.
            return HandOffResult{Outcome::Undecided, "the running instance took the arguments but did not decide in "
                                                     "time; it may still carry the command out"};
        }
        return HandOffResult{Outcome::Failed,
                             "the answer of the running instance broke off: " + singleInstanceErrorText(error)};
    };
    char status = 0;
    const int error = singleInstanceReadAll(descriptor, &status, 1);
    if (error == ECONNRESET) {
        // The instance ended (killed, crashed, its display lost) before it decided: nothing says that
        // the command will be done.
        return {Outcome::Failed, "the running client ended before it decided the command"};
    }
    if (error != 0) {
        return failedWith(error);
    }
    if (status == singleInstanceReplyAccepted) {
        return {Outcome::Accepted, {}};
    }
    Outcome outcome = Outcome::Failed;
    switch (status) {
    case singleInstanceReplyRefused:
        outcome = Outcome::Refused;
        break;
    case singleInstanceReplyAcceptedWithText:
        outcome = Outcome::Accepted;
        break;
    case singleInstanceReplyJoined:
        outcome = Outcome::Joined;
        break;
    case singleInstanceReplyFailed:
        outcome = Outcome::CommandFailed;
        break;
    case singleInstanceReplyUndecided:
        outcome = Outcome::Undecided;
        break;
    default:
        return {Outcome::Failed, "the running instance gave no valid answer"};
    }
    std::uint32_t size = 0;
    if (const int sizeError = singleInstanceReadAll(descriptor, reinterpret_cast<char*>(&size), sizeof(size));
        sizeError != 0) {
        return failedWith(sizeError);
    }
    if (size > singleInstanceMaxReasonBytes) {
        return {Outcome::Failed, "the running instance gave no valid answer"};
    }
    std::string reason(size, '\0');
    if (const int reasonError = size > 0 ? singleInstanceReadAll(descriptor, reason.data(), size) : 0;
        reasonError != 0) {
        return failedWith(reasonError);
    }
    return {outcome, fundamentals::string_algorithms::escapeControlCharacters(reason)};
}

HandOffResult handArgumentsOver(const std::string& folder, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout, std::chrono::milliseconds decisionTimeout)
{
    using Outcome = HandOffResult::Outcome;
    const std::string runtimeFolder = singleInstanceFolderOrDefault(folder);
    if (runtimeFolder.empty()) {
        return {Outcome::Failed, "no runtime folder of the running client is known"};
    }
    const std::string path = singleInstanceJoin(runtimeFolder, launchArgumentsSocketName);
    sockaddr_un address{};
    if (!singleInstanceAddress(path, address)) {
        return {Outcome::Failed, "the socket path is too long"};
    }
    int error = 0;
    const int descriptor = singleInstanceConnect(address, timeout, error);
    if (descriptor < 0) {
        return {Outcome::Failed, singleInstanceErrorText(error)};
    }
    HandOffResult result;
    ucred listener{};
    socklen_t listenerSize = sizeof(listener);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &listener, &listenerSize) != 0 ||
        listener.uid != ::getuid()) {
        // Whoever serves the socket must be this user: a folder swapped on its way, or a socket
        // another user put at the path, is handed no argument (a token may be among them).
        ::close(descriptor);
        return {Outcome::Failed, fmt::format("the socket {} is served by a process of another user; nothing is "
                                             "handed over",
                                             path)};
    } else {
        const std::string message = encodeLaunchArgumentsMessage(arguments);
        error = singleInstanceWriteAll(descriptor, message.data(), message.size());
        char answer = 0;
        if (error == 0) {
            error = singleInstanceReadAll(descriptor, &answer, 1);
        }
        if (error == 0 && answer == singleInstanceAcknowledgement) {
            // Taken: the decision may take longer than the taking (an install stores its job first).
            singleInstanceSetTimeouts(descriptor, std::max(timeout, decisionTimeout));
            result = readLaunchArgumentsReply(descriptor);
        } else if (error == 0) {
            result = HandOffResult{Outcome::Failed, "the running instance gave no valid answer"};
        }
    }
    ::close(descriptor);
    if (error == EAGAIN || error == EWOULDBLOCK) {
        // It drops the arguments when it comes to them: this start is gone by then.
        result = {Outcome::Failed, "the running instance did not answer in time; the command is not carried out"};
    } else if (error == ECONNRESET || error == EPIPE) {
        result = {Outcome::Failed, "the running instance closed the connection"};
    } else if (error != 0) {
        result = {Outcome::Failed, singleInstanceErrorText(error)};
    }
    return result;
}

}  // namespace tolvan::client_application
