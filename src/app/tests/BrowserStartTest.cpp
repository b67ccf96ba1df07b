/*
 * Checks how the client judges its display from the process environment: whether it should show
 * windows, which message names a display that cannot be opened, and what is reported when a
 * running client loses one. Most cases write the display variables through a guard object, call
 * the function under test and compare the text it returns; the guard puts the variables back at
 * scope end. Listening sockets play the X servers and the Wayland compositor that answer. The last
 * case instead drives the bounded host lookup with resolvers it supplies. The environment belongs
 * to the whole process, so nothing else may change it while a case runs.
 */
#include "app/BrowserStart.h"
#include "app/internals/BoundedHostLookup.h"

#include <gtest/gtest.h>

#include "test_support/TemporaryDirectory.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

// Sets the display variables of a case and puts the process's own back afterwards.
class BrowserStartDisplays {
public:
    // Must run before the first set() of a case, since it records whatever the variables hold at
    // that moment.
    BrowserStartDisplays()
    {
        for (int index = 0; index < 4; ++index) {
            const char* value = std::getenv(names[index]);
            // Unset and set-to-empty are kept apart, so each comes back as it was. The text is
            // copied because a later setenv may invalidate the pointer getenv returned.
            saved[index] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
        }
    }
    // Also runs when a failed ASSERT returns early from the test body, so a broken case does not
    // leak its display into the next one.
    ~BrowserStartDisplays()
    {
        for (int index = 0; index < 4; ++index) {
            set(index, saved[index] ? saved[index]->c_str() : nullptr);
        }
    }
    // The index picks from names: 0 is the platform, 1 the Wayland display, 2 the X display, 3 the
    // runtime directory. Null removes the variable, while "" leaves it set and empty. Being
    // static, it works without a guard, but only a live guard undoes the change.
    static void set(int index, const char* value)
    {
        if (value == nullptr) {
            ::unsetenv(names[index]);
        } else {
            ::setenv(names[index], value, 1);
        }
    }
    // The order is relied on by the numeric indexes in the tests, and the length by both loops and
    // by saved.
    static constexpr const char* names[4] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_RUNTIME_DIR"};
    std::optional<std::string> saved[4];
};

TEST(BrowserStartTest, TheClientShowsWindowsWhereADisplayIsNamedAndTheEngineIsBuilt)
{
    struct Row {
        const char* platform;
        const char* wayland;
        const char* x11;
        bool windows;
    };
    // An empty variable counts as an unset one: three empty strings ask for no windows, while
    // empty platform and Wayland values beside ":1" still do. One named value of the three is
    // enough.
    const Row rows[] = {
        {nullptr, nullptr, nullptr, false},    {"", "", "", false},
        {"offscreen", nullptr, nullptr, true}, {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, ":0", true},        {"", "", ":1", true},
    };
    const BrowserStartDisplays displays;
#if defined(TOLVAN_BROWSER_QTWEBENGINE)
    // Without the engine the expected answer is false in each row, whatever the display variables
    // say.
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
    // Returns the first number from 917 up that has no socket file: if X917 exists and X918 does
    // not, the result is 918. It creates nothing, so a second call gives the same number as long
    // as the directory is unchanged.
    for (unsigned long number = 917;; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::access(path.c_str(), F_OK) != 0) {
            return number;
        }
    }
}

// Each row is put through both the start-up check and the running client's check, which must agree
// on whether there is a problem though their wording differs.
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
    // The first byte of sun_path stays zero, which on Linux puts the name in the abstract
    // namespace. No socket file appears, so none has to be deleted afterwards.
    path.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
    // The length of an abstract name is significant, as trailing zero bytes would be part of it.
    // For display 918 the path has 19 characters, so 20 bytes of sun_path are counted, the leading
    // zero included.
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())),
              0);
    // Nothing accepts here: the kernel completes a connect as soon as it is queued. Each such
    // connect keeps a place in the backlog, so rows added for the served display may need a larger
    // one.
    ASSERT_EQ(::listen(server, 4), 0);
    struct Row {
        const char* platform;
        const char* wayland;
        std::string x11;
        std::string problem;  // empty: none
    };
    // The shared ending of the full messages. A row may leave it out, because only the beginning
    // of the message is compared.
    const std::string instead = "; start the client with QT_QPA_PLATFORM=offscreen to draw its windows offscreen, or "
                                "without DISPLAY and QT_QPA_PLATFORM to run it windowless\n";
    // The rows cover a screen suffix (":917.0"), an explicit local transport ("unix:918"), and a
    // dead X display that does not matter because the offscreen platform or a Wayland display is
    // chosen instead.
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
        // A transport of its own is left to Qt.
        {nullptr, nullptr, "decnet/otherhost" + free, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x11);
        BrowserStartDisplays::set(0, row.platform);
        BrowserStartDisplays::set(1, row.wayland);
        // An empty x11 sets DISPLAY to the empty string here rather than removing it, and the
        // expected text still says it is not set.
        BrowserStartDisplays::set(2, row.x11.c_str());
        const auto problem = displayProblem();
        if (row.problem.empty()) {
            EXPECT_FALSE(problem.hasValue()) << *problem;
        } else {
            // An ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(problem.hasValue());
            // Searching backwards from position 0 can only match at the very start, so this is a
            // starts-with check: 0 when the message begins with the expected text, npos otherwise.
            EXPECT_EQ(problem->rfind(row.problem, 0), 0U) << *problem;
        }
        // A running client whose display broke finds the same.
        EXPECT_EQ(lostDisplay().hasValue(), problem.hasValue());
    }
    // The loop leaves the last row's values behind, so all three variables are set again to
    // describe a plain dead local display.
    BrowserStartDisplays::set(0, nullptr);
    BrowserStartDisplays::set(1, nullptr);
    BrowserStartDisplays::set(2, free.c_str());
    const auto lost = lostDisplay();
    ASSERT_TRUE(lost.hasValue());
    // Compared in full: the running client's text carries neither the program name nor the advice
    // on how to start it.
    EXPECT_EQ(*lost, "the display '" + free + "' is gone: no X server answers at /tmp/.X11-unix/X" + free.substr(1));
    ::close(server);
}

// A TCP socket on 127.0.0.1 at port 6000 + the display number, listening or (only bound to find a
// free number, then closed) not.
class BrowserStartTcpDisplay {
public:
    // Tries numbers 917 to 1999, which are ports 6917 to 7999, and stops at the first port that
    // can be bound. The number found is left in the public field for the case to build display
    // names from.
    explicit BrowserStartTcpDisplay(bool listening)
    {
        for (number = 917; number < 2000; ++number) {
            descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                if (listening) {
                    ::listen(descriptor, 4);
                } else {
                    ::close(descriptor);
                    // Marks the socket as already closed, so the destructor does not close a
                    // descriptor number that may by then belong to something else.
                    descriptor = -1;
                }
                return;
            }
            ::close(descriptor);
        }
    }
    ~BrowserStartTcpDisplay()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // A copy would close the same descriptor a second time.
    BrowserStartTcpDisplay(const BrowserStartTcpDisplay&) = delete;
    BrowserStartTcpDisplay& operator=(const BrowserStartTcpDisplay&) = delete;

    unsigned long number = 0;
    int descriptor = -1;
};

// Displays of other forms than a local one: an ssh session's forwarded display whose session has
// gone, an X server of a host, a Wayland compositor's socket.
TEST(BrowserStartTest, ADisplayOfAnyFormThatCannotBeOpenedIsNamed)
{
    const BrowserStartDisplays displays;
    // The listening one first: the free one is then another number.
    const BrowserStartTcpDisplay served(true);
    const BrowserStartTcpDisplay gone(false);
    // Without a listening socket the rows that expect no problem would mean nothing, so the case
    // stops here.
    ASSERT_GE(served.descriptor, 0);
    const std::string goneNumber = std::to_string(gone.number);
    const std::string gonePort = std::to_string(6000 + gone.number);
    const test_support::TemporaryDirectory runtime;
    // A socket file in the temporary directory, unlike the abstract X socket above, so the path
    // must fit into sun_path with its closing zero.
    const std::string compositor = (runtime.path() / "wayland-test").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    compositor.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // The whole structure's size is fine for a file system path, which ends at its first zero
    // byte.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    struct Row {
        const char* platform;
        const char* wayland;
        std::string x11;
        std::string problem;  // empty: none
    };
    // Nothing is created at this path; it is where the relative name "wayland-gone" leads once the
    // runtime directory is set.
    const std::string missingWayland = (runtime.path() / "wayland-gone").string();
    // The port is 6000 plus the display number, and the screen suffix does not change it:
    // "localhost:918.0" means port 6918. A relative Wayland name is looked for in the runtime
    // directory, an absolute one is taken as it is, and the wayland platform without a name falls
    // back to "wayland-0".
    const std::vector<Row> rows{
        {nullptr, nullptr, "localhost:" + goneNumber + ".0",
         "tolvan-client: cannot open the display 'localhost:" + goneNumber +
             ".0': no X server answers at localhost "
             "port " +
             gonePort + "; start the client with QT_QPA_PLATFORM=offscreen"},
        {nullptr, nullptr, "127.0.0.1:" + goneNumber,
         "tolvan-client: cannot open the display '127.0.0.1:" + goneNumber +
             "': no X server answers at 127.0.0.1 "
             "port " +
             gonePort},
        {"xcb", nullptr, "tcp/127.0.0.1:" + goneNumber + ".1",
         "tolvan-client: cannot open the display 'tcp/127.0.0.1:"},
        {nullptr, nullptr, "127.0.0.1:" + std::to_string(served.number), ""},
        {nullptr, nullptr, "localhost:" + std::to_string(served.number) + ".0", ""},
        {nullptr, "wayland-gone", "",
         "tolvan-client: cannot open the Wayland display 'wayland-gone': no compositor answers at " + missingWayland +
             "; start the client"},
        {"wayland", missingWayland.c_str(), "", "tolvan-client: cannot open the Wayland display '" + missingWayland},
        {"wayland", nullptr, "", "tolvan-client: cannot open the Wayland display 'wayland-0': no compositor answers"},
        {nullptr, "wayland-test", "", ""},
        {"wayland", compositor.c_str(), "", ""},
        {"offscreen", "wayland-gone", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x11 + " " + (row.wayland ? row.wayland : "-") + " " + (row.platform ? row.platform : "-"));
        BrowserStartDisplays::set(0, row.platform);
        BrowserStartDisplays::set(1, row.wayland);
        // Here an empty x11 removes DISPLAY altogether, so the Wayland rows run with no X display
        // set.
        BrowserStartDisplays::set(2, row.x11.empty() ? nullptr : row.x11.c_str());
        // Points Wayland names at the temporary directory, so a compositor of the machine's own
        // session cannot answer for "wayland-0".
        BrowserStartDisplays::set(3, runtime.path().c_str());
        const auto problem = displayProblem();
        if (row.problem.empty()) {
            EXPECT_FALSE(problem.hasValue()) << *problem;
        } else {
            ASSERT_TRUE(problem.hasValue());
            EXPECT_EQ(problem->rfind(row.problem, 0), 0U) << *problem;
        }
    }
    ::close(listener);
}

// Qt's warning just before it ends the process on a broken display connection is the evidence:
// the display is named whatever its server answers by then (one that is still ending may).
TEST(BrowserStartTest, TheDisplayIsNamedFromQtsBrokenConnectionMessage)
{
    const BrowserStartDisplays displays;
    BrowserStartDisplays::set(2, ":93");
    BrowserStartDisplays::set(1, "wayland-7");
    struct Row {
        std::string message;
        std::string lost;  // empty: none
    };
    // The reason quoted ends before the first full stop, so the question after it is dropped; a
    // message without one is quoted whole. The match is case-sensitive: "the X11 connection broke"
    // with a small t gives nothing.
    const std::vector<Row> rows{
        {"The X11 connection broke (error 1). Did the X11 server die?",
         "the display ':93' is gone: The X11 connection broke (error 1)"},
        {"The X11 connection broke: I/O error (code 1)", "the display ':93' is gone: The X11 connection broke: I/O "
                                                         "error (code 1)"},
        {"The Wayland connection broke. Did the Wayland compositor die?",
         "the Wayland display 'wayland-7' is gone: The Wayland connection broke"},
        {"The Wayland connection experienced a fatal error: Broken pipe",
         "the Wayland display 'wayland-7' is gone: The Wayland connection experienced a fatal error: Broken pipe"},
        {"QXcbConnection: XCB error: 3 (BadWindow)", ""},
        {"the X11 connection broke", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto lost = lostDisplayInQtMessage(row.message);
        // No result is turned into an empty string, so matching and non-matching rows share one
        // comparison.
        EXPECT_EQ(lost.hasValue() ? *lost : std::string(), row.lost);
    }
    // With DISPLAY unset there is no name to quote, and the text falls back to "the X display".
    BrowserStartDisplays::set(2, nullptr);
    EXPECT_EQ(lostDisplayInQtMessage("The X11 connection broke (error 1).").valueOr(""),
              "the X display is gone: The X11 connection broke (error 1)");
}

// A name server that does not answer holds neither the start nor the end of a client whose display
// went: the lookup gives up at its bound while the resolver still waits, and frees what the
// resolver finds later.
TEST(BrowserStartTest, AHostLookupThatDoesNotAnswerEndsAtItsBound)
{
    using internals::HostAddresses;
    // The mutex guards both flags: released lets the resolver go on, finished tells the test that
    // it did.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool finished = false;
    };
    // Shared, and captured by value in the resolver, because the resolver can still be running
    // after the lookup has returned.
    const auto gate = std::make_shared<Gate>();
    // Blocks until released, then does a real lookup, so that there are addresses to be freed
    // after the caller has given up.
    const internals::HostResolver held = [gate](const char* host, const char* service, const addrinfo* hints,
                                                addrinfo** found) {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->released; });
        const int error = ::getaddrinfo(host, service, hints, found);
        gate->finished = true;
        gate->changed.notify_all();
        return error;
    };
    // The resolver cannot finish before released is set below, so the 50 ms bound is what ends
    // this call however fast the machine is.
    const HostAddresses waited = internals::lookUpHostWithin("localhost", "6000", std::chrono::milliseconds(50), held);
    EXPECT_EQ(waited.outcome, HostAddresses::Outcome::Unknown);
    EXPECT_EQ(waited.addresses, nullptr);
    {
        // The resolver was still waiting when the lookup gave up; let it end now.
        std::unique_lock lock(gate->mutex);
        EXPECT_FALSE(gate->finished);
        gate->released = true;
        gate->changed.notify_all();
        // Waiting gives up the mutex, which lets the resolver wake, look up and set finished.
        gate->changed.wait(lock, [&] { return gate->finished; });
    }

    // Uses the default resolver. The 60 seconds are only an upper limit; the call returns once the
    // answer is there.
    const HostAddresses found = internals::lookUpHostWithin("localhost", "6000", std::chrono::seconds(60));
    EXPECT_EQ(found.outcome, HostAddresses::Outcome::Found);
    EXPECT_NE(found.addresses, nullptr);
    // A definite "no such name" has an outcome of its own, NotKnown, distinct from a lookup that
    // gave no answer.
    const internals::HostResolver unknown = [](const char*, const char*, const addrinfo*, addrinfo**) {
        return EAI_NONAME;
    };
    EXPECT_EQ(internals::lookUpHostWithin("nowhere.invalid", "6000", std::chrono::seconds(60), unknown).outcome,
              HostAddresses::Outcome::NotKnown);
    // A temporary failure says nothing about whether the host exists, so it is reported as
    // Unknown, just like running out of time.
    const internals::HostResolver failing = [](const char*, const char*, const addrinfo*, addrinfo**) {
        return EAI_AGAIN;
    };
    EXPECT_EQ(internals::lookUpHostWithin("busy.invalid", "6000", std::chrono::seconds(60), failing).outcome,
              HostAddresses::Outcome::Unknown);
}

}  // namespace
}  // namespace tolvan::client_application
