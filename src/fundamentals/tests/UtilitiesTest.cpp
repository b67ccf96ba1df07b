/*
 * Checks the free helper functions for addresses, hashing, identifiers and C string copies, and
 * then the parts that deal with real processes. The process tests start a renamed copy of sleep
 * through RunningTwin and ask the scan whether it sees that name for a given user. The opener test
 * writes a small shell script and lets it record the arguments it was given. These tests need a
 * POSIX system with /bin/sleep and /bin/sh, and they reap each child they start so that no process
 * outlives its test.
 */
#include "fundamentals/Utilities.h"
#include "fundamentals/Constants.h"
#include "fundamentals/internals/ProcessScan.h"
#include "fundamentals/internals/UrlOpener.h"
#include "test_support/TemporaryDirectory.h"

#include <QString>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern char** environ;

namespace {

namespace utilities = tolvan::fundamentals::utilities;
namespace internals = tolvan::fundamentals::internals;

struct UrlCase {
    std::string base;
    std::string path;
    std::string expected;
};

class AppendUrlStringTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(AppendUrlStringTest, Joins)
{
    EXPECT_EQ(utilities::AppendUrlString(GetParam().base, GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendUrlStringTest,
                         ::testing::Values(UrlCase{"", "h/x", "http://h/x"}, UrlCase{"", "HTTPS://h/x", "HTTPS://h/x"},
                                           UrlCase{"", "http://h", "http://h"}, UrlCase{"h", "a", "http://h/a"},
                                           UrlCase{"h/", "/a", "http://h//a"}, UrlCase{"h", "/a", "http://h/a"},
                                           UrlCase{"https://h", "a", "https://h/a"},
                                           UrlCase{"https://h", "/a", "https://h/a"},
                                           UrlCase{"Http://h/", "a", "Http://h/a"}, UrlCase{"h", "", "http://h/"}));

TEST(Hash64bit, IsFixedAndCountsHighBytesAsNegative)
{
    EXPECT_EQ(utilities::Hash64bit(""), 0x2AAAAAAAAAAAAB67ULL);
    EXPECT_EQ(utilities::Hash64bit("abc"), 0x48B0FCD76AD04747ULL);
    // One byte 0xE9: (h + (-23)) * m, modulo 2^64.
    const std::uint64_t expected = (0x2AAAAAAAAAAAAB67ULL - 23ULL) * 0x2AAAAAAAAAAAAB6FULL;
    EXPECT_EQ(utilities::Hash64bit("\xE9"), expected);
    // E9 and 69 differ only in the top bit, so a hash that dropped that bit would give the same
    // value for both.
    EXPECT_NE(utilities::Hash64bit("\xE9"), utilities::Hash64bit("\x69"));
}

TEST(ConvertFilePathToUrl, GivesAFileUrl)
{
    EXPECT_EQ(utilities::ConvertFilePathToUrl("/games/My Game/x.txt"), "file:///games/My%20Game/x.txt");
    EXPECT_EQ(utilities::ConvertFilePathToUrl("/games\\sub\\x"), "file:///games/sub/x");
    const std::string windowsForm = utilities::ConvertFilePathToUrl("C:\\games\\x");
    EXPECT_EQ(windowsForm.find('\\'), std::string::npos);
    EXPECT_EQ(windowsForm.rfind("file://", 0), 0u);
}

TEST(Uuid, IsNewLowerCaseAndWithoutBraces)
{
    const QString first = tolvan::fundamentals::generateUuid();
    const QString second = tolvan::fundamentals::generateUuid();
    // 32 hex digits and 4 dashes; the braces of the usual QUuid text would make it 38.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(second.size(), 36);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first.toLower());
    EXPECT_FALSE(first.contains('{'));
}

TEST(CopyString, CopiesOrNulls)
{
    char* copy = nullptr;
    tolvan::fundamentals::copyString("text", copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    delete[] copy;
    // The pointer still holds the freed address here, so the null seen afterwards must have been
    // written by the call. The caller owns each copy and releases it with delete[].
    tolvan::fundamentals::copyString(nullptr, copy);
    EXPECT_EQ(copy, nullptr);
}

TEST(CopyStringArray, CopiesUpToTheSmallerCountAndNullsTheRest)
{
    const char* source[] = {"a", nullptr, "c", "d", "e"};
    char** copy = nullptr;
    // The counts are those of the source and of the copy. With 3 and 5, the entries d and e are
    // not read although the array has them, and the last two slots become null.
    tolvan::fundamentals::copyStringArray(3, source, 5, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[0], "a");
    EXPECT_EQ(copy[1], nullptr);
    EXPECT_STREQ(copy[2], "c");
    EXPECT_EQ(copy[3], nullptr);
    EXPECT_EQ(copy[4], nullptr);
    // Each string is an allocation of its own and goes before the array that points to it;
    // delete[] on a null slot does nothing.
    for (int i = 0; i < 5; ++i) {
        delete[] copy[i];
    }
    delete[] copy;

    // With 5 and 3 the copy has only three slots, so index 2 is the last one that may be read or
    // freed.
    tolvan::fundamentals::copyStringArray(5, source, 3, copy);
    EXPECT_STREQ(copy[2], "c");
    for (int i = 0; i < 3; ++i) {
        delete[] copy[i];
    }
    delete[] copy;

    tolvan::fundamentals::copyStringArray(2, nullptr, 2, copy);
    EXPECT_EQ(copy, nullptr);
}

TEST(RunningProcesses, TheUpdaterIsNeverReported)
{
    EXPECT_FALSE(utilities::CheckIfOtherUpdaterIsRunning());
}

// A copy of sleep under the given name, running until the end of the test.
class RunningTwin {
public:
    // The path is built from m_folder, which works because m_folder is declared first and is
    // therefore constructed first.
    explicit RunningTwin(const std::string& name) : m_executable(m_folder / name)
    {
        std::filesystem::copy_file("/bin/sleep", m_executable);
        ::chmod(m_executable.c_str(), 0755);
    }
    // The child is ended here, before the members are destroyed, so the folder goes only after the
    // program in it has stopped running.
    ~RunningTwin() { stop(); }
    // A copy would hold the same process id and would kill and reap that child a second time.
    RunningTwin(const RunningTwin&) = delete;
    RunningTwin& operator=(const RunningTwin&) = delete;

    bool start()
    {
        // The argument array needs writable characters, hence the local strings rather than
        // literals. They may end with this method, since the new process has its own copy of its
        // arguments.
        std::string program = m_executable.string();
        std::string duration = "300";
        char* const argv[] = {program.data(), duration.data(), nullptr};
        return ::posix_spawn(&m_child, program.c_str(), nullptr, nullptr, argv, environ) == 0;
    }
    void stop()
    {
        // The guard lets the destructor follow an explicit stop. It also matters because kill with
        // -1 would signal every process this user may signal.
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            // Waiting reaps the child; without it a zombie would keep the process id in the
            // process table, and a scan right after could still meet it.
            int status = 0;
            ::waitpid(m_child, &status, 0);
            // Once the child is reaped its id may be given to another process, so it must not be
            // signalled again.
            m_child = -1;
        }
    }

private:
    tolvan::test_support::TemporaryDirectory m_folder;
    std::filesystem::path m_executable;
    pid_t m_child = -1;
};

// The twin's name is this run's own: another run of the suite on the machine starts its twin too.
TEST(RunningProcesses, AnExecutableIsFoundByItsFileNameWhileItRuns)
{
    const std::string name = "QOV Tolvan test twin " + std::to_string(::getpid());
    RunningTwin twin(name);
    // Asking before the start shows that the later hit comes from the twin and not from something
    // already running.
    EXPECT_FALSE(internals::isExecutableRunning(name, ::getuid()));
    ASSERT_TRUE(twin.start());
    EXPECT_TRUE(internals::isExecutableRunning(name, ::getuid()));
    // The name matches but the owner does not, so the scan has to compare both.
    EXPECT_FALSE(internals::isExecutableRunning(name, ::getuid() + 1));
    twin.stop();
    EXPECT_FALSE(internals::isExecutableRunning(name, ::getuid()));
}

// Whether other clients run on the machine meanwhile does not matter: a process of the client's
// name started here is seen while it runs.
TEST(RunningProcesses, TheClientIsSeenByItsExecutableNameWhileItRuns)
{
    RunningTwin twin(tolvan::fundamentals::constants::clientExecutable);
    ASSERT_TRUE(twin.start());
    EXPECT_TRUE(utilities::CheckIfTolvanClientIsRunning());
}

// The check is the user's own: for a user who runs no client it says so, while a process of the
// client's name runs for another user (the one of this test). Other clients of the machine run
// under other users than that one.
TEST(RunningProcesses, TheClientOfAnotherUserIsNotSeen)
{
    // Only a privileged process may change to any other user id, which the child below does.
    if (::getuid() != 0) {
        GTEST_SKIP() << "Checking as another user needs root; this test runs as uid " << ::getuid() << ".";
    }
    // A user id that no account of a usual machine has, so that nothing runs under it.
    constexpr uid_t userWithoutProcesses = 0x7ffffff0;
    RunningTwin twin(tolvan::fundamentals::constants::clientExecutable);
    ASSERT_TRUE(twin.start());
    // The parent must see the twin first; otherwise a negative answer in the child could simply
    // mean that the twin was not running.
    ASSERT_TRUE(utilities::CheckIfTolvanClientIsRunning());
    // The user is changed in a child because root cannot be regained after setuid, and the
    // remaining tests run in this process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child answers by its exit code: 0 for no client seen, 1 for one seen, 2 if the user
    // could not be changed. It leaves with _Exit so that no destructors run: its copy of the twin
    // would otherwise kill the parent's process and remove the folder. Returning would also carry
    // on with the test suite in a second process.
    if (child == 0) {
        if (::setuid(userWithoutProcesses) != 0) {
            std::_Exit(2);
        }
        std::_Exit(utilities::CheckIfTolvanClientIsRunning() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not become user " << userWithoutProcesses;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a client was reported for a user who runs none";
}

class OpenableAddressTest : public ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(OpenableAddressTest, OnlyWebAddressesAreOpened)
{
    EXPECT_EQ(internals::isOpenableWebAddress(GetParam().first), GetParam().second);
}

// An address needs the scheme http or https, in any case, and a host after it. Blanks and line
// breaks are refused, and so are local paths and texts such as --help, which a program given them
// as an argument could take for an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenableAddressTest,
    ::testing::Values(std::make_pair("https://www.qov.com/store", true), std::make_pair("HTTP://qov.com", true),
                      std::make_pair("http://qov.com/a?b=c#d", true), std::make_pair("file:///etc/passwd", false),
                      std::make_pair("javascript:alert(1)", false), std::make_pair("/usr/bin/xterm", false),
                      std::make_pair("--help", false), std::make_pair("http://", false),
                      std::make_pair("https://qov.com/a b", false), std::make_pair("https://qov.com/\n", false),
                      std::make_pair("", false), std::make_pair("qov.com", false)));

TEST(LoadExternalUrl, RefusesWhatIsNoWebAddress)
{
    EXPECT_FALSE(utilities::LoadExternalUrl("file:///etc/passwd"));
    EXPECT_FALSE(utilities::LoadExternalUrl("not a url"));
}

TEST(LoadExternalUrl, TheOpenerGetsTheAddressAsItsOnlyArgument)
{
    tolvan::test_support::TemporaryDirectory folder;
    const std::string opener = (folder / "opener").string();
    const std::string output = (folder / "arguments").string();
    // The script writes one line for each argument. The unnamed stream is closed at the end of
    // this statement, so the script is complete and no longer open for writing when it is
    // executed.
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << output << "'\n";
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    // The characters &, $( ) and the blank mean something to a shell, so the address arrives
    // unchanged only if no shell reads it on the way.
    const std::string url = "https://qov.com/a?b=1&c=$(touch x)";
    const pid_t child = internals::startOpener(opener, url);
    ASSERT_GT(child, 0);
    int status = 0;
    // The output file is complete only once the script has ended, so the wait comes before the
    // reading.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream written(output);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(written, line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, std::vector<std::string>{url});
    // An opener that cannot be started gives -1 instead of a process id, so there is no child to
    // wait for.
    EXPECT_EQ(internals::startOpener((folder / "absent").string(), url), -1);
}

}  // namespace
