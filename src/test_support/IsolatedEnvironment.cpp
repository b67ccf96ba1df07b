#include "test_support/IsolatedEnvironment.h"

#include "security/CryptoLibraryLifetime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;  // NOLINT

namespace tolvan::test_support {

namespace {

// The XDG user folders other than the ones set below (XDG_DOWNLOAD_DIR, XDG_DESKTOP_DIR, ...):
// unset, each defaults below the fresh HOME. XDG_DATA_DIRS and XDG_CONFIG_DIRS are the machine's
// read-only search lists and stay.
std::vector<std::string> otherUserFolderVariables()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with("XDG_") && name.ends_with("_DIR") && name != "XDG_RUNTIME_DIR" &&
            name != "XDG_DOCUMENTS_DIR") {
            names.emplace_back(name);
        }
    }
    return names;
}

constexpr std::string_view isolatedRootPrefix = "tolvan-tests-";
// Held locked by the process that made the root for as long as it lives: the lock goes with the
// process, however it ends, so a root whose lock can be taken has lost its owner.
constexpr const char* isolatedRootOwnerLock = "owner.lock";

// Takes the root's owner lock for this process; -1 when it cannot. The lock file gets its name
// only once it is locked, so that no other start ever finds the root's lock free while this
// process is still making it.
int ownIsolatedRoot(const std::filesystem::path& root)
{
    const std::filesystem::path making = root / (std::string(isolatedRootOwnerLock) + ".new");
    const int lock = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        return -1;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(making.c_str(), (root / isolatedRootOwnerLock).c_str()) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

// Removes the roots of this user in the folder whose owner is gone, as a test executable killed by
// its time-out leaves them (its tests are ended with it). Roots without an owner lock are not this
// code's or are being made, and stay.
void removeIsolatedRootsWithoutOwner(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path root = entry->path();
        if (!root.filename().string().starts_with(isolatedRootPrefix)) {
            continue;
        }
        struct stat status {};
        if (::lstat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
            continue;
        }
        const int lock = ::open((root / isolatedRootOwnerLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) {
            continue;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
        ::close(lock);
    }
}

// Waits for the child's end; its status, or empty when it cannot be had.
std::optional<int> waitForIsolatedChild(pid_t child)
{
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended != child) {
        return std::nullopt;
    }
    return status;
}

// Notes every case that ends skipped, with its reason, as a line "Suite.Case<TAB>reason" appended
// to the file that TOLVAN_TEST_SKIPS names (scripts/test checks them against the machine's rules).
// One write per line on a file opened for appending: the lines of processes side by side do not mix.
class SkipNotes : public ::testing::EmptyTestEventListener {
public:
    explicit SkipNotes(std::string path) : m_path(std::move(path)) {}

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        const ::testing::TestResult& result = *info.result();
        if (!result.Skipped()) {
            return;
        }
        std::string reason;
        for (int part = 0; part < result.total_part_count(); ++part) {
            if (result.GetTestPartResult(part).skipped()) {
                reason += std::string(reason.empty() ? "" : " ") + result.GetTestPartResult(part).message();
            }
        }
        for (char& character : reason) {
            if (character == '\n' || character == '\r' || character == '\t') {
                character = ' ';
            }
        }
        const std::string line = std::string(info.test_suite_name()) + "." + info.name() + "\t" +
                                 (reason.empty() ? "(no reason given)" : reason) + "\n";
        const int file = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) {
            return;
        }
        [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
        ::close(file);
    }

private:
    const std::string m_path;
};

void noteSkippedCases()
{
    const char* path = std::getenv("TOLVAN_TEST_SKIPS");
    if (path != nullptr && *path != '\0') {
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipNotes(path));
    }
}

}  // namespace

int runWithIsolatedEnvironment(char** argv, const char* marker, const std::function<int()>& tests)
{
    // As every program of the client's: a test program ends beside Qt's network threads too.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    if (std::getenv(marker) != nullptr) {
        noteSkippedCases();
        return tests();
    }
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    removeIsolatedRootsWithoutOwner(temporary);
    std::string pattern = (temporary / (std::string(isolatedRootPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 2;
    }
    const std::filesystem::path root(pattern);
    const int ownerLock = ownIsolatedRoot(root);
    // The home folder exists, as a user's does; the runtime folder must be the user's alone, as
    // the desktop's is.
    const std::filesystem::path runtime = root / "runtime";
    if (ownerLock < 0 || ::mkdir((root / "home").c_str(), 0700) != 0 || ::mkdir(runtime.c_str(), 0700) != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        if (ownerLock >= 0) {
            ::close(ownerLock);
        }
        return 2;
    }
    // A caller that ignores SIGCHLD (a shell's trap, a service manager) would have the child
    // reaped unseen: its status lost, and the wait below failing. The tests run as under a
    // desktop, with the default.
    struct sigaction childSignal {};
    childSignal.sa_handler = SIG_DFL;
    ::sigemptyset(&childSignal.sa_mask);
    ::sigaction(SIGCHLD, &childSignal, nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // The tests end with this process, also when it is killed, as a time-out does.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            std::_Exit(3);
        }
        ::setenv(marker, root.c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
        for (const std::string& name : otherUserFolderVariables()) {
            ::unsetenv(name.c_str());
        }
        ::execv("/proc/self/exe", argv);
        std::_Exit(3);
    }
    // Only an interruption is waited through again: any other failure would repeat for ever.
    const std::optional<int> status = child > 0 ? waitForIsolatedChild(child) : std::nullopt;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    ::close(ownerLock);
    if (!status) {
        return 4;
    }
    // A child ended by a signal ends this process as a shell reports such an end.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
}

int runIsolatedTests(int argc, char** argv)
{
    return runWithIsolatedEnvironment(argv, "TOLVAN_TEST_ROOT", [&argc, argv] {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}

}  // namespace tolvan::test_support
