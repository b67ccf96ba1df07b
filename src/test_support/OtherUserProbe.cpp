/*
 * Runs a small Python client as a second local user against a listener and returns what it
 * printed. The payload travels as hex on the command line, setpriv changes the user before Python
 * starts, and a pipe carries the output back until the child closes it; then the child is reaped.
 * The availability check tests what that command line needs, so a test asks it before probing.
 * Nothing is kept between calls.
 */
#include "test_support/OtherUserProbe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace tolvan::test_support {

namespace {

// The probe itself: the machine's Python, whose standard library speaks Unix sockets, TCP and TLS.
constexpr const char* otherUserProbeScript = R"(
import socket, ssl, sys
kind, where, payload = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
try:
    if kind == "unix":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(20)
        s.connect(where)
    else:
        host, port = where.rsplit(":", 1)
        s = socket.create_connection((host, int(port)), timeout=20)
except OSError as error:
    print("unreachable: " + str(error))
    sys.exit(0)
try:
    if kind == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        s = context.wrap_socket(s)
    if payload:
        s.sendall(payload)
    got = s.recv(65536)
    print("answered %d" % len(got) if got else "closed")
except socket.timeout:
    print("silent")
except (ssl.SSLError, ConnectionError, OSError):
    print("closed")
)";

// Two digits per byte let any payload pass as a command-line argument, which a zero byte would
// otherwise cut short; the script restores it with bytes.fromhex. An empty payload gives an empty
// argument, and the script then sends nothing.
std::string otherUserProbeHex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        // Without the unsigned value a byte above 0x7F could become a negative index. Byte 0xAF
        // gives the indexes 10 and 15, so "af".
        const auto value = static_cast<unsigned char>(byte);
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0x0F]);
    }
    return text;
}

}  // namespace

bool otherLocalUserAvailable()
{
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 && ::access("/usr/bin/python3", X_OK) == 0) {
        return true;
    }
    std::cout << "[ MACHINE  ] acting as a second local user needs the superuser, setpriv and python3: the other "
                 "user's attempts are left out on this machine"
              << std::endl;
    return false;
}

std::string probeAsOtherUser(OtherUserProbeKind kind, const std::string& where, const std::string& bytes)
{
    const std::string id = std::to_string(otherLocalUser);
    const char* kindName = kind == OtherUserProbeKind::UnixSocket ? "unix"
                           : kind == OtherUserProbeKind::Tcp      ? "tcp"
                                                                  : "tls";
    // The order matters: setpriv reads its own options first and runs the rest as the command. The
    // words after the script reach it as sys.argv[1] to sys.argv[3]; -I keeps Python from reading
    // its environment variables and the user's own packages.
    std::vector<std::string> words = {
        "/usr/bin/setpriv",   "--reuid=" + id, "--regid=" + id, "--clear-groups",        "/usr/bin/python3", "-I", "-c",
        otherUserProbeScript, kindName,        where,           otherUserProbeHex(bytes)};
    // These pointers lead into `words`, which must stay unchanged until the spawn has returned.
    // The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    std::string language = "LANG=C.UTF-8";
    char* environment[] = {path.data(), language.data(), nullptr};
    int output[2] = {-1, -1};
    // Close-on-exec drops both pipe ends in the child, while the copies made by dup2 below lose
    // that flag and stay open as its output.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the other user's probe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Errors share the pipe, so when setpriv or Python itself fails, its message is returned in
    // place of the script's answer.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // The probe starts where the second user may be, not in the test's own folder.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        throw std::runtime_error("cannot start the other user's probe");
    }
    std::string said;
    char buffer[4096];
    // The output is read to its end before the child is waited for: a child blocked on a full pipe
    // would never exit.
    for (ssize_t got = 0; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Python's print ends the line; without this a caller could not compare the answer with plain
    // "closed".
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
        said.pop_back();
    }
    return said;
}

}  // namespace tolvan::test_support
