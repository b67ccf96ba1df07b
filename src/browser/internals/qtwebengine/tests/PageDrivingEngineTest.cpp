#include "browser/internals/engine/PageDriving.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtPageDriving.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "test_support/TemporaryDirectory.h"

#include <QWebEngineView>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        m_connected = ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~DrivingPeer() { ::close(m_descriptor); }
    DrivingPeer(const DrivingPeer&) = delete;
    DrivingPeer& operator=(const DrivingPeer&) = delete;

    bool connected() const { return m_connected; }
    void send(const std::string& text)
    {
        ASSERT_EQ(::send(m_descriptor, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // The next answer line; empty once the channel closed the connection or said nothing.
    std::optional<std::string> answer()
    {
        pumpUntil([this] {
            char buffer[65536];
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof(buffer), 0);
            if (got > 0) {
                m_pending.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                m_closed = true;
            }
            return m_closed || m_pending.find('\n') != std::string::npos;
        });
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
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    std::unique_ptr<QtPageDriving> channel(const std::string& path)
    {
        return std::make_unique<QtPageDriving>(path, [this] {
            std::vector<QtPageDriving::DrivenPage> pages;
            if (m_browser) {
                pages.push_back({m_browser->page(), m_browser->view()});
            }
            return pages;
        });
    }

    test_support::TemporaryDirectory m_folder;
    const fs::path m_runtime = m_folder.path() / "runtime";
    const fs::path m_socket = m_runtime / "page-driving.sock";
    std::shared_ptr<QtBrowser> m_browser;
};

// Where the channel listens: only at an absolute path in a real folder of the user's that no one
// else may enter, where no other program listens; a socket a client left behind is replaced.
struct ChannelPlace {
    const char* name;
    std::function<std::string(const fs::path& runtime, const fs::path& socket)> prepare;
    bool listens;
};

class PageDrivingPlaceTest : public PageDrivingEngineTest, public testing::WithParamInterface<ChannelPlace> {};

TEST_P(PageDrivingPlaceTest, TheChannelListensOnlyInAPrivateFolderOfTheUser)
{
    const std::string path = GetParam().prepare(m_runtime, m_socket);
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
    return descriptor;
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
                         fs::permissions(runtime, fs::perms::owner_all | fs::perms::others_exec,
                                         fs::perm_options::replace);
                         return socket.string();
                     },
                     false},
        ChannelPlace{"AFolderOthersMayRead",
                     [](const fs::path& runtime, const fs::path& socket) {
                         fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read,
                                         fs::perm_options::replace);
                         return socket.string();
                     },
                     false},
        ChannelPlace{"ALinkToAPrivateFolder",
                     [](const fs::path& runtime, const fs::path&) {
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
    ASSERT_EQ(::lstat(m_socket.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0U);

    DrivingPeer peer(m_socket);
    ASSERT_TRUE(peer.connected());
    const std::string evaluate = R"({"page":"/driven.html","action":"evaluate","script":"window.answer"})";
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
    EXPECT_EQ(peer.answer(), std::optional<std::string>(R"js({"found":false})js"));
    EXPECT_THAT(peer.answer().value_or(""), testing::StartsWith(R"js({"error":"Error: no)js"));
    EXPECT_EQ(peer.answer(), std::optional<std::string>(R"js({"found":true,"value":"[1,\"x\"]"})js"));
    EXPECT_EQ(peer.answer(), std::optional<std::string>(R"js({"found":true,"resized":true})js"));
    EXPECT_THAT(peer.answer().value_or(""), testing::HasSubstr(R"js("png":"iVBORw0KGgo)js"));
    EXPECT_EQ(m_browser->view()->window()->size(), QSize(300, 200));

    // A line that is no request: refused, and the connection ends; nothing of it ran.
    peer.send(R"({"page":"/driven.html","action":"evaluate","script":"window.answer = 7"} trailing)"
              "\n");
    EXPECT_THAT(peer.answer().value_or(""), testing::StartsWith(R"({"refused":)"));
    EXPECT_TRUE(peer.closed());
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
            const std::string line(engine::pageDrivingLineLimit + 1, 'x');
            for (std::size_t sent = 0; sent < line.size();) {
                const ssize_t written = ::send(descriptor, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
                if (written <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(written);
            }
            char buffer[4096];
            for (ssize_t got = 0; (got = ::recv(descriptor, buffer, sizeof(buffer), 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(descriptor);
        done = true;
    });
    const bool ended = pumpUntil([&] { return done.load(); });
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer, R"js({"refused":"the request is too long"})js"
                      "\n");
}

TEST_F(PageDrivingEngineTest, TheChannelGoesWithItsObject)
{
    {
        const std::unique_ptr<QtPageDriving> driving = channel(m_socket.string());
        ASSERT_TRUE(driving->listening());
    }
    EXPECT_FALSE(DrivingPeer(m_socket).connected());
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
