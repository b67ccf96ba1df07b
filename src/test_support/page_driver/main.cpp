/*
 * Runs a series of steps against one page of a running client and tells by its exit status how
 * they went. The command line is read to its end before anything connects, so a bad option is
 * refused before any step has had an effect. One connection then serves all the steps in the order
 * given, and the first that fails ends the run. The scripts' values go to standard output and the
 * complaints to standard error, so a caller can read the values alone.
 */
#include "security/CryptoLibraryLifetime.h"
#include "test_support/PageDriver.h"

#include <Poco/Exception.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* pageDriverHelp =
    R"(Usage: tolvan-page-driver --socket=PATH --page=FILE [--timeout=SECONDS] STEP...
Drives a page of a running client through its page-driving channel, a local socket that only
programs of the client's user can reach (the client runs with TOLVAN_PAGE_DRIVING_SOCKET=PATH,
in a folder of that user's alone). The steps run in order:
  --wait=SCRIPT        evaluates SCRIPT in the page until it is true (within the time-out)
  --eval=SCRIPT        prints the value of SCRIPT as JSON
  --screenshot=FILE    writes the page as the engine draws it to FILE (PNG)
Options:
  --socket=PATH        the client's page-driving socket
  --page=FILE          the page whose address ends with FILE (e.g. /main.html)
  --timeout=SECONDS    for finding the page and for each --wait (default 120)
Exit status 0 when every step ran, 1 when one failed (named on standard error), 2 for bad options.
)";

bool pageDriverValue(const std::string& argument, const std::string& name, std::string& value)
{
    const std::string prefix = "--" + name + "=";
    // An argument shorter than the prefix simply compares unequal, so "--wait" without its "="
    // ends as an unknown option. Only the first "=" divides: "--wait=a=b" gives "a=b".
    if (argument.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    value = argument.substr(prefix.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    std::string socket;
    std::string page;
    long timeoutSeconds = 120;
    // Steps are kept, not run as they are read, so a --timeout given after a --wait still governs
    // it. A repeated --socket, --page or --timeout replaces the earlier one, while steps add up.
    std::vector<std::pair<std::string, std::string>> steps;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        std::string value;
        if (argument == "--help") {
            std::fputs(pageDriverHelp, stdout);
            return 0;
        }
        try {
            if (pageDriverValue(argument, "socket", value)) {
                socket = value;
            } else if (pageDriverValue(argument, "page", value)) {
                page = value;
            } else if (pageDriverValue(argument, "timeout", value)) {
                // Text that does not begin with a number, or a number too large for a long, throws
                // here and ends with status 2 below.
                timeoutSeconds = std::stol(value);
            } else if (pageDriverValue(argument, "wait", value)) {
                steps.emplace_back("wait", value);
            } else if (pageDriverValue(argument, "eval", value)) {
                steps.emplace_back("eval", value);
            } else if (pageDriverValue(argument, "screenshot", value)) {
                steps.emplace_back("screenshot", value);
            } else {
                std::fprintf(stderr, "tolvan-page-driver: unknown option %s (see --help)\n", argument.c_str());
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "tolvan-page-driver: bad value in %s\n", argument.c_str());
            return 2;
        }
    }
    // An empty value, as in "--page=", is refused here like a missing option. Having no steps is
    // accepted: the run then only tells whether the page was found.
    if (socket.empty() || page.empty()) {
        std::fputs("tolvan-page-driver: --socket and --page are required (see --help)\n", stderr);
        return 2;
    }
    const std::chrono::seconds timeout(timeoutSeconds);
    try {
        std::string why;
        const auto driver = tolvan::test_support::PageDriver::connect(socket, page, timeout, &why);
        if (!driver) {
            std::fprintf(stderr, "tolvan-page-driver: no page %s at %s within %ld s (%s)\n", page.c_str(),
                         socket.c_str(), timeoutSeconds, why.c_str());
            return 1;
        }
        for (const auto& [kind, value] : steps) {
            if (kind == "wait") {
                // Every wait has the whole time-out to itself: at 120 s, two waits may take 240 s
                // together.
                if (!driver->waitUntil(value, timeout)) {
                    std::fprintf(stderr, "tolvan-page-driver: waited %ld s for: %s\n", timeoutSeconds, value.c_str());
                    return 1;
                }
            } else if (kind == "eval") {
                std::string error;
                const auto result = driver->evaluate(value, &error);
                if (!result) {
                    std::fprintf(stderr, "tolvan-page-driver: the script threw: %s\n", error.c_str());
                    return 1;
                }
                // The flush hands each value to a reader on a pipe before a later step, which may
                // wait long, begins.
                std::cout << *result << std::endl;
            } else {
                const auto png = driver->screenshot();
                std::ofstream file(value, std::ios::binary | std::ios::trunc);
                file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
                // Written bytes may still sit in the stream's buffer, so only the flush shows a
                // full disk; a file that could not be opened fails here too. An empty picture is a
                // failure even though the file has been created or emptied by then.
                if (png.empty() || !file.flush()) {
                    std::fprintf(stderr, "tolvan-page-driver: no screenshot written to %s\n", value.c_str());
                    return 1;
                }
            }
        }
    } catch (const Poco::Exception& error) {
        std::fprintf(stderr, "tolvan-page-driver: %s\n", error.displayText().c_str());
        return 1;
    }
    return 0;
}
