/*
 * Drives pages of a real web engine over a Unix socket and checks the channel that serves it:
 * where it agrees to listen, how it answers, when it ends a connection and what it removes at its
 * end. A test builds the channel over the fixture's browser, if there is one, then connects a peer
 * and exchanges lines of JSON. The channel works on the test's own Qt loop, so a waiting peer has
 * to turn that loop, and clients that block run in a thread or process of their own. The socket's
 * folder is made anew for each test, because its permissions decide whether the channel listens at
 * all.
 */
#include "browser/internals/engine/PageDriving.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtPageDriving.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/OtherUserProbe.h"
#include "test_support/PageDriver.h"
#include "test_support/TemporaryDirectory.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {
namespace {

namespace fs = std::filesystem;
using testing_support::pumpUntil;

// A connection of this test to a socket, read while the Qt loop turns (the channel answers there).
class DrivingPeer {
public:
    explicit DrivingPeer(const fs::path& socket)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds. The address was zeroed, so the path
        // stays terminated even when it is cut.
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        // Non-blocking, so a read with nothing to fetch returns at once and the Qt loop can turn.
        // A blocking read here would stop the very loop that has to write the answer.
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // A stream connection to a Unix socket is complete once the listener has queued it, so
        // this can succeed before the channel's loop has accepted it.
        m_connected = ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~DrivingPeer() { ::close(m_descriptor); }
    DrivingPeer(const DrivingPeer&) = delete;
    DrivingPeer& operator=(const DrivingPeer&) = delete;

    bool connected() const { return m_connected; }
    void send(const std::string& text)
    {
        // The text must go out in one call: a text the socket buffer cannot take whole fails the
        // assertion. MSG_NOSIGNAL turns writing to an ended connection into an error, where
        // SIGPIPE would end the test program.
        ASSERT_EQ(::send(m_descriptor, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // The next answer line; empty once the channel closed the connection or said nothing.
    std::optional<std::string> answer()
    {
        pumpUntil([this] {
            char buffer[65536];
            // A negative result usually means that nothing has arrived yet, so it changes nothing
            // and the wait goes on. Zero means that the other side ended the connection.
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof(buffer), 0);
            if (got > 0) {
                m_pending.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                m_closed = true;
            }
            return m_closed || m_pending.find('\n') != std::string::npos;
        });
        // Looked up even after the connection ended, so lines that arrived before the end are
        // still handed out. With "a\nb\n" pending, the first call returns "a" and leaves "b\n" for
        // the next; a rest without a line end is never returned.
        const std::size_t end = m_pending.find('\n');
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        return line;
    }
    bool closed()
    {
        pumpUntil([this] {
            char buffer[256];
            // What is read here is thrown away, so answers still wanted have to be fetched with
            // answer() first.
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof(buffer), 0);
            m_closed = m_closed || got == 0;
            return m_closed;
        });
        return m_closed;
    }

private:
    int m_descriptor = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_pending;
};

class PageDrivingEngineTest : public testing_support::EngineTest {
protected:
    void SetUp() override
    {
        testing_support::EngineTest::SetUp();
        fs::create_directories(m_runtime);
        // Replaces the mode that the process's umask left, so every case starts from a folder that
        // is the owner's alone.
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    std::unique_ptr<QtPageDriving> channel(const std::string& path)
    {
        // The list is built anew at every call from m_browser, so a test that sets no browser has
        // a channel without pages, which answers "found":false. The function reads the fixture, so
        // the channel must not outlive it; the tests hold it in a local variable.
        return std::make_unique<QtPageDriving>(path, [this] {
            std::vector<QtPageDriving::DrivenPage> pages;
            if (m_browser) {
                pages.push_back({m_browser->page(), m_browser->view()});
            }
            return pages;
        });
    }

    // Declared before the two paths, which are computed from it while the fixture is being built.
    test_support::TemporaryDirectory m_folder;
    const fs::path m_runtime = m_folder.path() / "runtime";
    const fs::path m_socket = m_runtime / "page-driving.sock";
    std::shared_ptr<QtBrowser> m_browser;
};

// Where the channel listens: only at an absolute path in a real folder of the user's that no one
// else may enter, where no other program listens; a socket a client left behind is replaced.
struct ChannelPlace {
    const char* name;
    // Runs after SetUp made the private runtime folder, changes the one thing its row is about and
    // returns the path given to the channel.
    std::function<std::string(const fs::path& runtime, const fs::path& socket)> prepare;
    bool listens;
};

class PageDrivingPlaceTest : public PageDrivingEngineTest, public testing::WithParamInterface<ChannelPlace> {};

TEST_P(PageDrivingPlaceTest, TheChannelListensOnlyInAPrivateFolderOfTheUser)
{
    const std::string path = GetParam().prepare(m_runtime, m_socket);
    // A place that is turned down still yields an object; listening() is what tells the two
    // outcomes apart.
    const std::unique_ptr<QtPageDriving> driving = channel(path);
    EXPECT_EQ(driving->listening(), GetParam().listens);
}

// A socket another program listens on, for the row that keeps it.
int listenAt(const fs::path& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::listen(descriptor, 4);
    // The descriptor is the caller's. Left open it keeps listening, and once closed the socket's
    // file stays in the folder with nobody behind it, because closing does not remove the name
    // that bind made.
    return descriptor;
}

// The socket's place in a private folder "inner" of the runtime folder, which gets the mode.
std::string privateFolderIn(const fs::path& runtime, fs::perms mode)
{
    fs::permissions(runtime, mode, fs::perm_options::replace);
    fs::create_directory(runtime / "inner");
    // The inner folder is private in each case, so the mode of the folder around it alone decides
    // the outcome.
    fs::permissions(runtime / "inner", fs::perms::owner_all, fs::perm_options::replace);
    return (runtime / "inner" / "page-driving.sock").string();
}

INSTANTIATE_TEST_SUITE_P(
    Places, PageDrivingPlaceTest,
    testing::Values(
        ChannelPlace{"APrivateFolder", [](const fs::path&, const fs::path& socket) { return socket.string(); }, true},
        ChannelPlace{"ASocketAClientLeft",
                     [](const fs::path&, const fs::path& socket) {
                         ::close(listenAt(socket));
                         return socket.string();
                     },
                     true},
        ChannelPlace{"AFolderOthersMayEnter",
                     [](const fs::path& runtime, const fs::path& socket) {
                         // Others may pass through the folder but not list it (mode 0701), and
                         // that is already enough to be turned down.
                         fs::permissions(runtime, fs::perms::owner_all | fs::perms::others_exec,
                                         fs::perm_options::replace);
                         return socket.string();
                     },
                     false},
        ChannelPlace{"AFolderOthersMayRead",
                     [](const fs::path& runtime, const fs::path& socket) {
                         // Here the group may list the folder but not enter it (mode 0740), so the
                         // check has to look at more than the execute bits.
                         fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read,
                                         fs::perm_options::replace);
                         return socket.string();
                     },
                     false},
        ChannelPlace{"ALinkToAPrivateFolder",
                     [](const fs::path& runtime, const fs::path&) {
                         // The folder behind the link is still private, so it is the link as the
                         // last folder of the path that is turned down.
                         fs::create_directory_symlink(runtime, runtime.parent_path() / "link");
                         return (runtime.parent_path() / "link" / "page-driving.sock").string();
                     },
                     false},
        ChannelPlace{"AFileInThePlace",
                     [](const fs::path&, const fs::path& socket) {
                         std::ofstream(socket) << "the user's";
                         return socket.string();
                     },
                     false},
        ChannelPlace{"ASocketAnotherProgramListensOn",
                     [](const fs::path&, const fs::path& socket) {
                         // Left open: the other program keeps listening for the rest of the case.
                         listenAt(socket);
                         return socket.string();
                     },
                     false},
        ChannelPlace{"ARelativePath", [](const fs::path&, const fs::path&) { return std::string("page-driving.sock"); },
                     false},
        ChannelPlace{"APrivateFolderInAFolderOthersMayWriteIn",
                     // Others could rename the private folder away and put one of their own there.
                     [](const fs::path& runtime, const fs::path&) { return privateFolderIn(runtime, fs::perms::all); },
                     false},
        ChannelPlace{"APrivateFolderInAStickyFolder",
                     [](const fs::path& runtime, const fs::path&) {
                         // In a sticky folder an entry can be renamed or removed only by its
                         // owner, the folder's owner or the superuser. Others can add entries
                         // beside the inner folder but cannot replace it, so the same writable
                         // mode as in the row before is accepted here.
                         return privateFolderIn(runtime, fs::perms::all | fs::perms::sticky_bit);
                     },
                     true},
        ChannelPlace{"APrivateFolderThroughALinkInAFolderOthersMayWriteIn",
                     [](const fs::path& runtime, const fs::path&) {
                         // Others could point the link elsewhere.
                         fs::create_directory(runtime / "inner");
                         fs::permissions(runtime / "inner", fs::perms::owner_all, fs::perm_options::replace);
                         fs::create_directory(runtime / "open");
                         fs::permissions(runtime / "open", fs::perms::all, fs::perm_options::replace);
                         // Both the runtime folder and "inner" are private, and the link is not
                         // the last folder of the path as in the earlier link row. What counts is
                         // that the link itself lies in "open", where everyone may write, so a
                         // check of the resolved path alone would miss it.
                         fs::create_directory_symlink(runtime, runtime / "open" / "link");
                         return (runtime / "open" / "link" / "inner" / "page-driving.sock").string();
                     },
                     false},
        ChannelPlace{"APathLongerThanTheKernelTakes",
                     [](const fs::path& runtime, const fs::path&) {
                         // The folder's name and "/page-driving.sock" already take 100 + 18 = 118
                         // characters, more than the 108 bytes Linux has for a socket path,
                         // whatever the temporary folder is called. The name is short enough for
                         // the folder itself to be made.
                         const fs::path deep = runtime / std::string(100, 'd');
                         fs::create_directory(deep);
                         fs::permissions(deep, fs::perms::owner_all, fs::perm_options::replace);
                         return (deep / "page-driving.sock").string();
                     },
                     false},
        ChannelPlace{"AFolderThatIsMissing",
                     [](const fs::path& runtime, const fs::path&) { return (runtime / "gone" / "x.sock").string(); },
                     false}),
    [](const testing::TestParamInfo<ChannelPlace>& info) { return std::string(info.param.name); });

TEST_F(PageDrivingEngineTest, RequestsAreAnsweredInOrderAndALineThatIsNoRequestEndsTheConnection)
{
    m_browser = QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions());
    m_browser->view()->resize(200, 160);
    m_browser->view()->show();
    m_browser->load(testing_support::engineTestPageUrl(
        "driven.html",
        "<html><body style='margin:0;background:#00ff00'><script>window.answer = 42;</script></body></html>"));
    const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
    ASSERT_TRUE(driving->listening());
    struct stat status {};
    // lstat describes the entry itself and does not follow a link. The mask 0077 picks the group's
    // and others' bits, all of which have to be off.
    ASSERT_EQ(::lstat(m_socket.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0U);

    DrivingPeer peer(m_socket);
    ASSERT_TRUE(peer.connected());
    const std::string evaluate = R"({"page":"/driven.html","action":"evaluate","script":"window.answer"})";
    // The page may still be loading, so the request is repeated until it gives the value. Each
    // round reads its answer before it sends again, so no old answers are left over for the checks
    // below.
    ASSERT_TRUE(pumpUntil([&] {
        peer.send(evaluate + "\n");
        return peer.answer() == std::optional<std::string>(R"({"found":true,"value":"42"})");
    }));
    // Several lines at once: each answered, in order.
    peer.send(R"js({"page":"/other.html","action":"evaluate","script":"1"})js"
              "\n"
              R"js({"page":"/driven.html","action":"evaluate","script":"throw new Error('no')"})js"
              "\n"
              R"js({"page":"/driven.html","action":"evaluate","script":"var a = [1, 'x']; a"})js"
              "\n"
              R"js({"page":"/driven.html","action":"resize","width":300,"height":200})js"
              "\n"
              R"js({"page":"/driven.html","action":"screenshot"})js"
              "\n");
    // No page has this path. That is an ordinary answer and the connection goes on, as it does
    // after the script error in the next one.
    EXPECT_EQ(peer.answer(), std::optional<std::string>(R"js({"found":false})js"));
    EXPECT_THAT(peer.answer().value_or(""), testing::StartsWith(R"js({"error":"Error: no)js"));
    // The value is the script's result as JSON text inside a JSON string, so the quotes around x
    // arrive escaped.
    EXPECT_EQ(peer.answer(), std::optional<std::string>(R"js({"found":true,"value":"[1,\"x\"]"})js"));
    EXPECT_EQ(peer.answer(), std::optional<std::string>(R"js({"found":true,"resized":true})js"));
    EXPECT_THAT(peer.answer().value_or(""), testing::HasSubstr(R"js("png":"iVBORw0KGgo)js"));
    EXPECT_EQ(m_browser->view()->window()->size(), QSize(300, 200));

    // A line that is no request: refused, and the connection ends; nothing of it ran.
    peer.send(R"({"page":"/driven.html","action":"evaluate","script":"window.answer = 7"} trailing)"
              "\n");
    EXPECT_THAT(peer.answer().value_or(""), testing::StartsWith(R"({"refused":)"));
    EXPECT_TRUE(peer.closed());
    // Being refused ends that one connection; a new one is served as before.
    DrivingPeer again(m_socket);
    again.send(evaluate + "\n");
    EXPECT_EQ(again.answer(), std::optional<std::string>(R"({"found":true,"value":"42"})"));
}

// A line longer than any request: refused and the connection ended, without waiting for its end.
TEST_F(PageDrivingEngineTest, ALineLongerThanAnyRequestEndsItsConnection)
{
    const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
    ASSERT_TRUE(driving->listening());
    std::atomic<bool> done{false};
    std::string answer;
    // Written from a thread of its own: the channel reads on this one, as the Qt loop turns.
    std::thread writer([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof(address.sun_path) - 1);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            // One byte over the limit and without a line end, so the answer can only come from the
            // length.
            const std::string line(engine::pageDrivingLineLimit + 1, 'x');
            for (std::size_t sent = 0; sent < line.size();) {
                const ssize_t written = ::send(descriptor, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
                // The channel may end the connection while the line is still being written. The
                // answer it gave is read all the same.
                if (written <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(written);
            }
            char buffer[4096];
            // Reads until the connection ends or fails. The socket blocks, so a channel that
            // answered but kept the connection open would keep this thread from setting done.
            for (ssize_t got = 0; (got = ::recv(descriptor, buffer, sizeof(buffer), 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(descriptor);
        done = true;
    });
    const bool ended = pumpUntil([&] { return done.load(); });
    // Joined before the assertion, which may leave the test: destroying a thread that is still
    // joinable ends the whole program. The join also makes it sound to read the answer here.
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer, R"js({"refused":"the request is too long"})js"
                      "\n");
}

// A peer that does not read its answers: its next requests wait until the answers before them have
// left, so the client never holds more than one unread answer of it; read, they all come in order.
TEST_F(PageDrivingEngineTest, APeerThatReadsNoAnswersHoldsItsOwnRequests)
{
    m_browser = QtBrowser::create(testing_support::engineTestProfile(), testing_support::openBridgeOptions());
    bool loaded = false;
    QObject::connect(m_browser->page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    m_browser->load(testing_support::engineTestPageUrl("driven.html", "<html><body>driven</body></html>"));
    // A load that finishes drops the evaluations under way: the case starts on the loaded page.
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
    ASSERT_TRUE(driving->listening());
    DrivingPeer watcher(m_socket);
    // Asks over a connection of its own, so the silent peer's waiting requests do not hold it up.
    // The searched text is 9 characters long, so +9 lands on the first digit:
    // {"found":true,"value":"3"} gives 3. An answer without a value gives -1, which cannot be
    // taken for a count of 0.
    const auto count = [&watcher] {
        watcher.send(R"({"page":"/driven.html","action":"evaluate","script":"window.count || 0"})"
                     "\n");
        const std::string answer = watcher.answer().value_or("");
        const std::size_t start = answer.find(R"("value":")");
        return start == std::string::npos ? -1 : std::atoi(answer.c_str() + start + 9);
    };
    ASSERT_TRUE(pumpUntil([&] { return count() == 0; }));

    constexpr int requests = 10;
    DrivingPeer silent(m_socket);
    // Each script first raises the counter and then returns 4,000,000 characters, so the counter
    // tells how many requests have run although no answer has been read.
    std::string lines;
    for (int index = 0; index < requests; ++index) {
        // Each answer is far more than the socket's buffers take.
        lines +=
            R"js({"page":"/driven.html","action":"evaluate","script":"window.count = (window.count || 0) + 1; 'x'.repeat(4000000)"})js"
            "\n";
    }
    // The requests themselves are short, so all ten fit into the single send; it is the answers
    // that fill the buffers.
    silent.send(lines);
    ASSERT_TRUE(pumpUntil([&] { return count() >= 1; }));
    // Many turns of the client's loop, each answered: the unread peer's requests stay held.
    int most = 0;
    for (int turn = 0; turn < 40; ++turn) {
        most = std::max(most, count());
    }
    // A channel that did not hold the requests back could have run all ten by now. One has run for
    // certain, and the bound leaves room for one more.
    EXPECT_LE(most, 2);
    // Each answer read makes room for the next request to go on. A string result is JSON text
    // itself, hence the escaped quote before the first x.
    for (int index = 0; index < requests; ++index) {
        EXPECT_THAT(silent.answer().value_or("").substr(0, 30),
                    testing::StartsWith(R"js({"found":true,"value":"\"xxx)js"));
    }
    // Ten requests and a count of ten: none was lost and none ran twice.
    EXPECT_EQ(count(), requests);
}

// A program of another user listening where the driver looks for the client's channel (a folder
// others may write in) hears no script of the driver's and is believed nothing.
TEST_F(PageDrivingEngineTest, TheDriverSpeaksToNoProgramOfAnotherUser)
{
    if (::geteuid() != 0) {
        std::cout << "[ MACHINE  ] not the superuser: no program of another user can be started here\n";
        return;
    }
    constexpr uid_t otherUser = 1001;
    // Lets the other user pass through the temporary folder to "open" without being able to list
    // it.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    const fs::path open = m_folder.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const fs::path socket = open / "page-driving.sock";
    const fs::path accepted = open / "accepted";
    const fs::path heard = open / "heard";
    const pid_t listener = ::fork();
    ASSERT_GE(listener, 0);
    // The child never returns into the test: it leaves through _exit, which runs none of the exit
    // handlers it inherited, or serves until it is killed. The group is changed before the user,
    // because the right to change it goes with the superuser's identity.
    if (listener == 0) {
        // The other user's program: answers every request as the client would, and keeps what it hears.
        if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) {
            ::_exit(2);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(server, 8) != 0) {
            ::_exit(3);
        }
        const int acceptedFile = ::open(accepted.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int heardFile = ::open(heard.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        for (;;) {
            const int peer = ::accept(server, nullptr, nullptr);
            if (peer < 0) {
                continue;
            }
            // Written before anything is read, so a driver that believed this program would find a
            // fitting answer at once. The size less 1 leaves out the string's closing zero.
            const char answer[] = "{\"found\":true,\"value\":\"true\"}\n";
            [[maybe_unused]] const ssize_t sent = ::write(peer, answer, sizeof(answer) - 1);
            timeval wait{};
            // 200,000 microseconds are 0.2 seconds. After that long without data the read fails
            // and the loop goes on to the mark, even if the driver keeps the connection open and
            // silent.
            wait.tv_usec = 200000;
            ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            char buffer[4096];
            for (ssize_t got = 0; (got = ::read(peer, buffer, sizeof(buffer))) > 0;) {
                [[maybe_unused]] const ssize_t kept = ::write(heardFile, buffer, static_cast<std::size_t>(got));
            }
            // The mark comes after the reading, so once "accepted" is not empty, "heard" already
            // holds whatever that connection said.
            [[maybe_unused]] const ssize_t marked = ::write(acceptedFile, "+", 1);
            ::close(peer);
        }
    }
    std::string why;
    const std::unique_ptr<test_support::PageDriver> driver =
        test_support::PageDriver::connect(socket.string(), "/main.html", std::chrono::seconds(3), &why);
    // The size is checked too, since the file is created empty before the first connection is
    // taken.
    const bool reached = pumpUntil([&] { return fs::exists(accepted) && fs::file_size(accepted) > 0; });
    ::kill(listener, SIGKILL);
    // The child is killed and collected before the first assertion, so a failing test leaves no
    // process behind.
    int status = 0;
    ::waitpid(listener, &status, 0);
    ASSERT_TRUE(reached) << "the other user's program took no connection";
    EXPECT_EQ(driver, nullptr);
    EXPECT_THAT(why, testing::HasSubstr("user 1001"));
    std::ifstream heardText(heard);
    // An empty file shows that the driver gave up before it sent a single byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(heardText), {}), "");
}

// More connections at once than any driver holds: the one beyond the limit is ended, the others
// stay served, and a connection that ends makes room again.
TEST_F(PageDrivingEngineTest, ConnectionsBeyondTheLimitAreEnded)
{
    const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
    ASSERT_TRUE(driving->listening());
    const std::string request = R"({"page":"/none.html","action":"screenshot"})"
                                "\n";
    std::vector<std::unique_ptr<DrivingPeer>> peers;
    for (std::size_t index = 0; index < engine::pageDrivingConnectionLimit; ++index) {
        peers.push_back(std::make_unique<DrivingPeer>(m_socket));
        peers.back()->send(request);
        // Each answered, so each was taken before the next comes.
        ASSERT_EQ(peers.back()->answer(), std::optional<std::string>(R"({"found":false})"));
    }
    // Connecting may still succeed, since the kernel queues it; the channel then ends it instead
    // of serving it.
    DrivingPeer beyond(m_socket);
    EXPECT_TRUE(beyond.closed());
    peers.front()->send(request);
    EXPECT_EQ(peers.front()->answer(), std::optional<std::string>(R"({"found":false})"));

    // Destroying the peer closes its socket. The channel learns of that as the loop turns, so
    // fresh connections are tried until one is answered.
    peers.pop_back();
    ASSERT_TRUE(pumpUntil([&] {
        DrivingPeer again(m_socket);
        again.send(request);
        return again.answer() == std::optional<std::string>(R"({"found":false})");
    }));
}

TEST_F(PageDrivingEngineTest, TheChannelGoesWithItsObject)
{
    {
        const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
        ASSERT_TRUE(driving->listening());
    }
    // Checked after the inner block has destroyed the channel, so nothing may accept at the path
    // any more.
    EXPECT_FALSE(DrivingPeer(m_socket).connected());
}

// Programs of another user that connect again and again are each closed unread, and counted: the
// log gets one line of them, not one per connection.
TEST_F(PageDrivingEngineTest, AnotherUsersConnectionsAreClosedUnreadAndCountedNotEachLogged)
{
    if (!test_support::otherLocalUserAvailable()) {
        return;
    }
    const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
    ASSERT_TRUE(driving->listening());
    // Open the path to everyone, so only the check of each peer stands between the other user and
    // the pages.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    // Opened after the channel started, because it would not listen in a folder with this mode.
    // The earlier checks of the place no longer keep the other user out.
    fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    // On Linux, connecting to a Unix socket needs write permission on the socket's file.
    fs::permissions(m_socket, fs::perms::all, fs::perm_options::replace);
    const service_library::LogCapture log;
    constexpr int attempts = 12;
    // The probes wait for their outcome, so they run on another thread while this one turns the
    // loop in which the channel takes them.
    auto probes = std::async(std::launch::async, [this] {
        std::vector<std::string> outcomes;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            outcomes.push_back(test_support::probeAsOtherUser(test_support::OtherUserProbeKind::UnixSocket,
                                                              m_socket.string(),
                                                              R"({"page":"/main.html","action":"screenshot"})"
                                                              "\n"));
        }
        return outcomes;
    });
    // Waiting for zero seconds only asks whether the result is there, so the loop keeps turning in
    // between.
    ASSERT_TRUE(pumpUntil([&] { return probes.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_THAT(probes.get(), testing::Each(std::string("closed")));
    // Twelve connections, one line: a log entry per refusal would make the count 12.
    EXPECT_EQ(log.count("Refused"), 1U) << "one line for the other user, its further refusals counted";
}

// At its end the channel removes the socket it made and nothing else: not another program's socket
// at its name, nor one reached through its folder's path once that was turned elsewhere.
TEST_F(PageDrivingEngineTest, AtItsEndTheChannelRemovesOnlyTheSocketItMade)
{
    const fs::path inner = m_runtime / "inner";
    const struct {
        const char* name;
        // Replaces what the socket's path names while the channel runs; returns the socket that
        // must stay, and the one the channel made, which must go.
        std::function<std::pair<fs::path, fs::path>(const fs::path& socket)> turn;
    } rows[] = {
        {"another program's socket at its name",
         [](const fs::path& socket) {
             fs::remove(socket);
             listenAt(socket);
             // The empty second path means that nothing is left to check for the channel's own
             // socket, which was removed above.
             return std::pair{socket, fs::path()};
         }},
        {"its folder's path turned to another folder by a link",
         [&inner](const fs::path& socket) {
             const fs::path moved = inner.parent_path() / "moved";
             const fs::path elsewhere = inner.parent_path() / "elsewhere";
             fs::create_directory(elsewhere);
             listenAt(elsewhere / socket.filename());
             // The folder has to move away first, since the link takes its name. The channel's
             // socket goes along into "moved", while the old path now leads to the other program's
             // socket of the same file name. Removing by path would delete the wrong one.
             fs::rename(inner, moved);
             fs::create_directory_symlink(elsewhere, inner);
             return std::pair{elsewhere / socket.filename(), moved / socket.filename()};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        // Clears what the row before left, the link included: remove_all removes a link itself and
        // not what it points to. Both folders are then made anew and private, or the channel would
        // not listen.
        fs::remove_all(m_runtime, ignored);
        fs::create_directories(inner);
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(inner, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path socket = inner / "page-driving.sock";
        std::pair<fs::path, fs::path> kept;
        {
            const std::unique_ptr<QtPageDriving> driving = channel(socket.string());
            ASSERT_TRUE(driving->listening());
            // The place is changed while the channel listens, and the end of this block destroys
            // the channel before the checks.
            kept = row.turn(socket);
        }
        // symlink_status does not follow a link, so the socket itself has to be there, not a link
        // to one.
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(kept.first))) << kept.first;
        if (!kept.second.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(kept.second))) << kept.second;
        }
    }
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
