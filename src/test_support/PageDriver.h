#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::test_support {

// Drives one page of a running client through the engine's remote debugging port (on loopback):
// evaluates scripts in the page's main world, as its own scripts run, and takes screenshots of
// it. The client must have been started with remote debugging on ("cefDebug" in its config.json).
class PageDriver {
public:
    ~PageDriver();
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // The page whose address ends with `pageFile` (e.g. "/main.html"), waiting up to `timeout` for
    // the port on the loopback address `host` and for the page; empty when there was none.
    static std::unique_ptr<PageDriver> connect(const std::string& host, std::uint16_t port, const std::string& pageFile,
                                               std::chrono::seconds timeout);

    // The script's value as JSON text ("null" for undefined); a script that throws gives the
    // exception's text in `error` and an empty result.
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
    PageDriver(std::unique_ptr<Connection> connection, std::string host, std::uint16_t port, std::string pageFile);
    std::string call(const std::string& method, const std::string& parameters);
    static std::unique_ptr<Connection> open(const std::string& host, std::uint16_t port, const std::string& pageFile,
                                            std::chrono::steady_clock::time_point end);

    std::unique_ptr<Connection> m_connection;
    std::string m_host;
    std::uint16_t m_port;
    std::string m_pageFile;
    int m_nextId = 1;
};

}  // namespace tolvan::test_support
