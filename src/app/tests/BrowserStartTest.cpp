#include "app/BrowserStart.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

// Sets the display variables of a case and puts the process's own back afterwards.
class BrowserStartDisplays {
public:
    BrowserStartDisplays()
    {
        for (int index = 0; index < 3; ++index) {
            const char* value = std::getenv(names[index]);
            saved[index] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
        }
    }
    ~BrowserStartDisplays()
    {
        for (int index = 0; index < 3; ++index) {
            set(index, saved[index] ? saved[index]->c_str() : nullptr);
        }
    }
    static void set(int index, const char* value)
    {
        if (value == nullptr) {
            ::unsetenv(names[index]);
        } else {
            ::setenv(names[index], value, 1);
        }
    }
    static constexpr const char* names[3] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    std::optional<std::string> saved[3];
};

TEST(BrowserStartTest, TheClientShowsWindowsWhereADisplayIsNamedAndTheEngineIsBuilt)
{
    struct Row {
        const char* platform;
        const char* wayland;
        const char* x11;
        bool windows;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, false},    {"", "", "", false},
        {"offscreen", nullptr, nullptr, true}, {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, ":0", true},        {"", "", ":1", true},
    };
    const BrowserStartDisplays displays;
#if defined(TOLVAN_BROWSER_QTWEBENGINE)
    const bool engineBuilt = true;
#else
    const bool engineBuilt = false;
#endif
    for (const Row& row : rows) {
        BrowserStartDisplays::set(0, row.platform);
        BrowserStartDisplays::set(1, row.wayland);
        BrowserStartDisplays::set(2, row.x11);
        EXPECT_EQ(windowsRequested(), engineBuilt && row.windows)
            << (row.platform ? row.platform : "-") << " " << (row.wayland ? row.wayland : "-") << " "
            << (row.x11 ? row.x11 : "-");
    }
}

// A display number no X server of this machine serves; the socket file and the abstract socket of
// the same name are both free.
unsigned long browserStartFreeDisplay()
{
    for (unsigned long number = 917;; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::access(path.c_str(), F_OK) != 0) {
            return number;
        }
    }
}

TEST(BrowserStartTest, ADisplayNoServerAnswersIsNamedBeforeQtAborts)
{
    const BrowserStartDisplays displays;
    const std::string free = ":" + std::to_string(browserStartFreeDisplay());
    // A server for the test's own display on the abstract socket, as an X server listens.
    const std::string served = ":" + std::to_string(browserStartFreeDisplay() + 1);
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + served.substr(1);
    path.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())),
              0);
    ASSERT_EQ(::listen(server, 4), 0);
    struct Row {
        const char* platform;
        const char* wayland;
        std::string x11;
        std::string problem;  // empty: none
    };
    const std::string instead = "; start the client with QT_QPA_PLATFORM=offscreen to draw its windows offscreen, or "
                                "without DISPLAY and QT_QPA_PLATFORM to run it windowless\n";
    const std::vector<Row> rows{
        {nullptr, nullptr, free,
         "tolvan-client: cannot open the display '" + free + "': no X server answers at /tmp/.X11-unix/X" +
             free.substr(1) + instead},
        {"xcb", nullptr, free + ".0", "tolvan-client: cannot open the display '" + free + ".0'"},
        {"xcb", nullptr, "",
         "tolvan-client: cannot open a display: QT_QPA_PLATFORM=xcb asks for one and DISPLAY is "
         "not set" +
             instead},
        {nullptr, nullptr, served, ""},
        {"xcb", nullptr, "unix" + served, ""},
        {"offscreen", nullptr, free, ""},
        {nullptr, "wayland-0", free, ""},
        {nullptr, nullptr, "otherhost" + free, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x11);
        BrowserStartDisplays::set(0, row.platform);
        BrowserStartDisplays::set(1, row.wayland);
        BrowserStartDisplays::set(2, row.x11.c_str());
        const auto problem = displayProblem();
        if (row.problem.empty()) {
            EXPECT_FALSE(problem.hasValue()) << *problem;
        } else {
            ASSERT_TRUE(problem.hasValue());
            EXPECT_EQ(problem->rfind(row.problem, 0), 0U) << *problem;
        }
    }
    ::close(server);
}

}  // namespace
}  // namespace tolvan::client_application
