#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::test_support {

// Drives one page of a running client through the client's page-driving channel, a local socket
// that only programs of the client's user can reach: evaluates scripts in the page's main world, as
// its own scripts run, and takes screenshots of it. The client must have been started with the
// socket's path in TOLVAN_PAGE_DRIVING_SOCKET (in a folder of its user's alone).
class PageDriver {
public:
    ~PageDriver();
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // The page whose address ends with `pageFile` (e.g. "/main.html"), waiting up to `timeout` for
    // the client's socket and for the page; empty when there was none. `why` says what it waited for.
    static std::unique_ptr<PageDriver> connect(const std::string& socketPath, const std::string& pageFile,
                                               std::chrono::seconds timeout, std::string* why = nullptr);

    // The script's value as JSON text ("null" for undefined); a script that throws (or a page that
    // is not there, or went away) gives the reason in `error` and an empty result. Throws
    // Poco::Exception when the channel breaks (the client ended).
    std::optional<std::string> evaluate(const std::string& script, std::string* error = nullptr);
    // Evaluates the script until its value is true, or the time-out; whether it became true.
    bool waitUntil(const std::string& script, std::chrono::seconds timeout);
    // The page as the engine draws it, as PNG bytes; empty when the engine gave none.
    std::vector<unsigned char> screenshot();
    // Lays the page out and draws it at this size, as a window of that size does; whether the
    // engine took it.
    bool resizeView(int width, int height);

private:
    struct Connection;
    PageDriver(std::unique_ptr<Connection> connection, std::string socketPath, std::string pageFile);
    // The answer to one request (a JSON object's text).
    std::string call(const std::string& request);
    static std::unique_ptr<Connection> open(const std::string& socketPath, std::string& why);

    std::unique_ptr<Connection> m_connection;
    std::string m_socketPath;
    std::string m_pageFile;
};

}  // namespace tolvan::test_support
