// The client with its pages in the real engine, drawn offscreen, against the local services: the
// memory of the client and of every engine process it started (their RSS from /proc) after the
// start, after 1,000 navigations between the library, a game view and the downloads list and after
// 100 resizes; the processor time of all of them while the main window is hidden for 60 s; and how
// soon the library page of 5,000 owned games shows its first tiles and all of them, beside the bound
// the games database's request rules set for such a library, measured in the same run. Each figure
// is printed beside its goal. Run by hand: bin/tolvan_pages_memory_bench.
#include "security/CryptoLibraryLifetime.h"
#include "test_support/PageDriver.h"
#include "test_support/local_services/LocalServices.h"
#include "test_support/local_services/SampleCatalogue.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/StreamCopier.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tolvan::test_support::PageDriver;
using tolvan::test_support::run_acceptance::RunRoot;

constexpr std::chrono::seconds pagesBenchTimeout{300};
constexpr double pagesBenchMiB = 1024.0 * 1024.0;

// Each process's parent and its fields of /proc/PID/stat after the command.
struct PagesBenchProcess {
    int parent = 0;
    std::uint64_t cpuTicks = 0;
};

std::map<int, PagesBenchProcess> pagesBenchProcesses()
{
    std::map<int, PagesBenchProcess> processes;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;) {
            values.push_back(value);
        }
        if (values.size() < 13) {
            continue;
        }
        // After the name: state, ppid, ..., utime (the 12th) and stime (the 13th).
        processes[std::stoi(name)] = {std::stoi(values[1]), std::stoull(values[11]) + std::stoull(values[12])};
    }
    return processes;
}

// The process and every process below it.
std::set<int> pagesBenchTree(int root)
{
    const auto processes = pagesBenchProcesses();
    std::set<int> tree{root};
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [pid, process] : processes) {
            if (tree.count(process.parent) != 0 && tree.insert(pid).second) {
                grown = true;
            }
        }
    }
    return tree;
}

std::uint64_t pagesBenchRssBytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// The RSS of the client and its engine processes, in MiB, and how many processes they are.
std::pair<double, std::size_t> pagesBenchTreeRss(int client)
{
    const auto tree = pagesBenchTree(client);
    std::uint64_t bytes = 0;
    for (const int pid : tree) {
        bytes += pagesBenchRssBytes(pid);
    }
    return {static_cast<double>(bytes) / pagesBenchMiB, tree.size()};
}

// The RSS of each process of the tree, in MiB, by process id.
std::map<int, double> pagesBenchRssByProcess(int client)
{
    std::map<int, double> rss;
    for (const int pid : pagesBenchTree(client)) {
        rss[pid] = static_cast<double>(pagesBenchRssBytes(pid)) / pagesBenchMiB;
    }
    return rss;
}

// The context switches of every thread of the process so far (its wake-ups, nearly all).
std::uint64_t pagesBenchContextSwitches(int pid)
{
    std::uint64_t switches = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    return switches;
}

// The processor ticks of every thread of the processes, by "pid/tid name".
std::map<std::string, std::uint64_t> pagesBenchThreadTicks(const std::set<int>& processes)
{
    std::map<std::string, std::uint64_t> ticks;
    for (const int pid : processes) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream file(entry.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const auto open = text.find('(');
            const auto close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) {
                continue;
            }
            std::istringstream fields(text.substr(close + 2));
            std::vector<std::string> values;
            for (std::string value; fields >> value;) {
                values.push_back(value);
            }
            if (values.size() >= 13) {
                ticks[std::to_string(pid) + "/" + entry.path().filename().string() + " " +
                      text.substr(open + 1, close - open - 1)] = std::stoull(values[11]) + std::stoull(values[12]);
            }
        }
    }
    return ticks;
}

// What each process of the tree is: the client, or the engine's kind of process (its "--type",
// a renderer for a process its zygote forked, which keeps the zygote's command line).
std::map<int, std::string> pagesBenchProcessKinds(int client)
{
    const auto processes = pagesBenchProcesses();
    const auto typeOf = [](int pid) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto at = command.find("--type=");
        if (at == std::string::npos) {
            return std::string();
        }
        std::string type = command.substr(at + 7, command.find('\0', at) - at - 7);
        const auto sub = command.find("--utility-sub-type=");
        if (type == "utility" && sub != std::string::npos) {
            type = command.substr(sub + 19, command.find('\0', sub) - sub - 19);
            type = type.substr(0, type.find('.'));
        }
        return type;
    };
    std::map<int, std::string> kinds;
    for (const int pid : pagesBenchTree(client)) {
        std::string kind = pid == client ? "client" : typeOf(pid);
        const auto found = processes.find(pid);
        if (kind == "zygote" && found != processes.end() && found->second.parent != client) {
            kind = "renderer";
        }
        kinds[pid] = kind.empty() ? "engine" : kind;
    }
    return kinds;
}

std::uint64_t pagesBenchTreeTicks(int client)
{
    const auto processes = pagesBenchProcesses();
    std::uint64_t ticks = 0;
    for (const int pid : pagesBenchTree(client)) {
        const auto found = processes.find(pid);
        ticks += found != processes.end() ? found->second.cpuTicks : 0;
    }
    return ticks;
}

void pagesBenchFigure(const std::string& what, double value, const std::string& unit, double goal, bool atMost = true)
{
    std::printf("%-58s %10.2f %-4s goal %s %8.2f %-4s %s\n", what.c_str(), value, unit.c_str(),
                atMost ? "<=" : ">=", goal, unit.c_str(), (atMost ? value <= goal : value >= goal) ? "met" : "MISSED");
}

bool pagesBenchClick(PageDriver& page, const std::string& selector, const std::string& shownView)
{
    const std::string click = "(function () { var node = document.querySelector('" + selector +
                              "'); if (!node) { return false; } node.click(); return true; })()";
    return page.evaluate(click) == std::optional<std::string>("true") &&
           page.waitUntil("!document.getElementById('" + shownView + "').hidden", pagesBenchTimeout);
}

// The client started with its windows offscreen and its pages driven, signed in; empty on a failure.
std::unique_ptr<PageDriver> pagesBenchStart(RunRoot& root, const std::vector<std::string>& serviceOptions)
{
    root.setWindowed(true);
    fs::create_directories(root.clientRoot());
    if (!root.startServices(serviceOptions)) {
        std::cerr << "the local services did not start" << std::endl;
        return nullptr;
    }
    // On the client's standard input, as the run command hands it over: never on a command line.
    if (root.signIn() != 0) {
        std::cerr << "the refresh token was not stored" << std::endl;
        return nullptr;
    }
    if (const std::string failure = root.startInteractiveClient(); !failure.empty()) {
        std::cerr << failure << std::endl;
        return nullptr;
    }
    return PageDriver::connect(root.pageDrivingSocket(), "/main.html", pagesBenchTimeout);
}

const std::string pagesBenchTitled =
    "Array.prototype.slice.call(document.querySelectorAll('#library .tile .title')).some(function (t) {"
    " return t.textContent === 'Tiny Lantern'; })";

// The memory part, and the hidden window's idle after it; with `idleOnly`, the idle right after the
// start, without the navigations and resizes (quicker, for looking into the idle alone).
int pagesBenchMemory(bool idleOnly)
{
    RunRoot root;
    auto page = pagesBenchStart(root, {});
    if (!page || !page->waitUntil(pagesBenchTitled, pagesBenchTimeout)) {
        std::cerr << "the library did not show" << std::endl;
        return 1;
    }
    const int client = root.interactiveClient()->pid();
    const auto [started, processes] = pagesBenchTreeRss(client);
    std::printf("client and %zu engine processes after the start: %.1f MiB\n", processes - 1, started);

    double afterHundred = started;
    double afterThousand = started;
    double afterResizes = started;
    if (!idleOnly) {
        // Navigations: the library, a game's view, the downloads list, in turn.
        const auto navigationsStart = std::chrono::steady_clock::now();
        for (int navigation = 1; navigation <= 1000; ++navigation) {
            bool shown = false;
            switch (navigation % 3) {
            case 0:
                shown = pagesBenchClick(*page, "#nav-library", "view-library");
                break;
            case 1:
                shown = pagesBenchClick(*page, "#library .tile", "view-game");
                break;
            default:
                shown = pagesBenchClick(*page, "#nav-downloads", "view-downloads");
                break;
            }
            if (!shown) {
                std::cerr << "navigation " << navigation << " did not show its view" << std::endl;
                return 1;
            }
            if (navigation == 100) {
                afterHundred = pagesBenchTreeRss(client).first;
            }
        }
        const double navigationsSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - navigationsStart).count();
        afterThousand = pagesBenchTreeRss(client).first;
        std::printf("after 100 navigations %.1f MiB, after 1,000 %.1f MiB (%.1f s for the 1,000)\n", afterHundred,
                    afterThousand, navigationsSeconds);

        // Resizes: the page laid out and drawn at another size each time.
        const auto beforeResizes = pagesBenchRssByProcess(client);
        for (int resize = 0; resize < 100; ++resize) {
            if (!page->resizeView(800 + (resize % 10) * 48, 600 + (resize % 7) * 40) ||
                page->evaluate("document.body.getBoundingClientRect().width") == std::nullopt) {
                std::cerr << "resize " << resize << " was refused" << std::endl;
                return 1;
            }
        }
        afterResizes = pagesBenchTreeRss(client).first;
        std::printf("after 100 resizes %.1f MiB\n", afterResizes);
        // Where the resizes' memory went: the client (which composites and rasterises the engine's
        // frames in its own process) or a page's process.
        for (const auto& [pid, rss] : pagesBenchRssByProcess(client)) {
            const auto before = beforeResizes.find(pid);
            std::printf("  %s %d: %+.1f MiB over the resizes\n", pid == client ? "client" : "engine process", pid,
                        rss - (before != beforeResizes.end() ? before->second : 0.0));
        }
    }
    // Idle with the main window closed as the user closes it: the page reports its title bar's close
    // button, and with the default closing behaviour (to the tray) the window hides and its browser
    // stays. The page knows once its view is hidden.
    const std::string closeButton = "window.sendToClient(JSON.stringify({Command: 'TitleBarButtonClicked', "
                                    "Arguments: {ButtonId: 'close', WindowName: 'mainWindow'}}))";
    if (page->evaluate(closeButton) != std::optional<std::string>("true") ||
        !page->waitUntil("document.visibilityState === 'hidden'", pagesBenchTimeout)) {
        std::cerr << "the main window did not hide" << std::endl;
        return 1;
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::uint64_t ticksBefore = pagesBenchTreeTicks(client);
    const std::uint64_t clientTicksBefore = pagesBenchProcesses()[client].cpuTicks;
    const std::uint64_t switchesBefore = pagesBenchContextSwitches(client);
    const auto threadsBefore = pagesBenchThreadTicks(pagesBenchTree(client));
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const std::uint64_t clientTicks = pagesBenchProcesses()[client].cpuTicks - clientTicksBefore;
    const std::uint64_t switches = pagesBenchContextSwitches(client) - switchesBefore;
    // Every thread that used any of it, with its process's kind and its share of one core, the
    // busiest first: the next change that costs idle time shows where.
    std::vector<std::pair<std::uint64_t, std::string>> busiest;
    for (const auto& [thread, ticks] : pagesBenchThreadTicks(pagesBenchTree(client))) {
        const auto before = threadsBefore.find(thread);
        busiest.emplace_back(ticks - (before != threadsBefore.end() ? before->second : 0), thread);
    }
    std::sort(busiest.rbegin(), busiest.rend());
    const double threadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    const auto kinds = pagesBenchProcessKinds(client);
    for (std::size_t index = 0; index < busiest.size() && busiest[index].first > 0; ++index) {
        const std::string& thread = busiest[index].second;
        const auto kind = kinds.find(std::stoi(thread.substr(0, thread.find('/'))));
        const double seconds = static_cast<double>(busiest[index].first) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::printf("idle thread %-10s %-40s %6.2f s %6.3f %% of one core\n",
                    kind != kinds.end() ? kind->second.c_str() : "?", thread.c_str(), seconds,
                    100.0 * seconds / threadSeconds);
    }
    const double idleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    const std::uint64_t idleTicks = pagesBenchTreeTicks(client) - ticksBefore;
    const double idleCpu = 100.0 * static_cast<double>(idleTicks) / ticksPerSecond / idleSeconds;
    std::printf("idle: the client %.2f %% of one core with %.0f thread wake-ups a second, its engine processes "
                "%.2f %%\n",
                100.0 * static_cast<double>(clientTicks) / ticksPerSecond / idleSeconds,
                static_cast<double>(switches) / idleSeconds,
                100.0 * static_cast<double>(idleTicks - std::min(idleTicks, clientTicks)) / ticksPerSecond /
                    idleSeconds);

    if (!idleOnly) {
        pagesBenchFigure("growth after the first 100 navigations (MiB)", afterThousand - afterHundred, "MiB", 50);
        pagesBenchFigure("growth from 100 resizes (MiB)", afterResizes - afterThousand, "MiB", 10);
    }
    pagesBenchFigure("hidden window idle for 60 s, all processes (% of one core)", idleCpu, "%", 1);
    return root.runClient({"--command=shutdown"}) == 0 && root.interactiveClient()->wait() == 0 ? 0 : 1;
}

// The time between two marks of the page, in seconds; empty when one is missing.
std::optional<double> pagesBenchBetween(PageDriver& page, const std::string& from, const std::string& to)
{
    const auto value = page.evaluate("(function () { var a = performance.getEntriesByName('" + from +
                                     "')[0], b = performance.getEntriesByName('" + to +
                                     "')[0]; return a && b ? (b.startTime - a.startTime) / 1000 : null; })()");
    if (!value || *value == "null") {
        return std::nullopt;
    }
    return std::stod(*value);
}

// The time the games database's request rules allow a library of that many generated games: the
// client asks the games database once per release (it has no request for several releases), at
// most five requests at a time. Measured on the same services, as the client asks: five connections
// kept alive, each asking its share of the releases one after the other. Empty on a failure.
std::optional<double> pagesBenchGamesDbBound(RunRoot& root, int games)
{
    std::ifstream environmentFile(root.clientRoot() / "environment.json");
    const std::string environmentText((std::istreambuf_iterator<char>(environmentFile)),
                                      std::istreambuf_iterator<char>());
    std::string host;
    try {
        const auto environment = Poco::JSON::Parser().parse(environmentText).extract<Poco::JSON::Object::Ptr>();
        host = environment->getObject("endpoints")->getValue<std::string>("gamesdb");
    } catch (const std::exception& error) {
        std::cerr << "the games database's address is not in environment.json: " << error.what() << std::endl;
        return std::nullopt;
    }
    if (const auto scheme = host.find("://"); scheme != std::string::npos) {
        host = host.substr(scheme + 3);
    }
    host = host.substr(0, host.find('/'));
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos) {
        std::cerr << "the games database's address names no port: " << host << std::endl;
        return std::nullopt;
    }
    static std::once_flag sslOnce;
    std::call_once(sslOnce, [] { Poco::Net::initializeSSL(); });
    const Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, "", "",
        (root.root() / "client" / "share" / "tolvan" / "rootCA.pem").string(), Poco::Net::Context::VERIFY_STRICT);
    constexpr int outstanding = 5;
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const auto ask = [&] {
        Poco::Net::HTTPSClientSession session(host.substr(0, colon),
                                              static_cast<Poco::UInt16>(std::stoi(host.substr(colon + 1))), context);
        session.setKeepAlive(true);
        for (int release = next++; release < games; release = next++) {
            try {
                Poco::Net::HTTPRequest request(
                    Poco::Net::HTTPRequest::HTTP_GET,
                    "/platforms/qov/external_releases/" +
                        std::to_string(tolvan::test_support::local_services::generatedOwnedGameFirstId +
                                       static_cast<std::uint64_t>(release)),
                    Poco::Net::HTTPMessage::HTTP_1_1);
                request.set("Accept", "application/json");
                request.setKeepAlive(true);
                session.sendRequest(request);
                Poco::Net::HTTPResponse response;
                std::istream& body = session.receiveResponse(response);
                std::string text;
                Poco::StreamCopier::copyToString(body, text);
                if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK || text.empty()) {
                    ++failed;
                }
            } catch (const std::exception&) {
                ++failed;
                session.reset();
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> askers;
    for (int asker = 0; asker < outstanding; ++asker) {
        askers.emplace_back(ask);
    }
    for (std::thread& asker : askers) {
        asker.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed != 0) {
        std::cerr << failed << " of the " << games << " games-database requests failed" << std::endl;
        return std::nullopt;
    }
    std::printf("games database: %d releases asked, %d at a time, in %.2f s (%.2f ms a request)\n", games, outstanding,
                seconds, 1000.0 * seconds * outstanding / games);
    return seconds;
}

int pagesBenchLargeLibrary()
{
    constexpr int games = 5000;
    RunRoot root;
    auto page = pagesBenchStart(root, {"--owned-games=" + std::to_string(games)});
    if (!page ||
        !page->waitUntil("performance.getEntriesByName('tolvan-library-all-tiles').length > 0", pagesBenchTimeout)) {
        std::cerr << "the library of " << games << " games did not show every tile" << std::endl;
        return 1;
    }
    const auto tiles = page->evaluate("document.querySelectorAll('#library .tile').length");
    const auto first = pagesBenchBetween(*page, "tolvan-library-asked", "tolvan-library-first-tiles");
    const auto all = pagesBenchBetween(*page, "tolvan-library-asked", "tolvan-library-all-tiles");
    if (!first || !all) {
        std::cerr << "the page's marks are missing" << std::endl;
        return 1;
    }
    std::printf("library of %d owned games: %s tiles\n", games, tiles.value_or("?").c_str());
    // The bound is measured once the library shows, with the client still running beside it, as
    // the client's own requests ran.
    const auto bound = pagesBenchGamesDbBound(root, games);
    if (!bound) {
        return 1;
    }
    pagesBenchFigure("first tiles with titles after the request (s)", *first, "s", 1);
    pagesBenchFigure("every tile with its title after the request (s)", *all, "s", 1.25 * *bound);
    pagesBenchFigure("every tile against the games database's bound (ratio)", *all / *bound, "", 1.25);
    return root.runClient({"--command=shutdown"}) == 0 && root.interactiveClient()->wait() == 0 ? 0 : 1;
}

}  // namespace

// "--memory" or "--library" runs that part alone; "--idle" the hidden window's idle alone, right after
// the start.
int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    const std::string only = argc > 1 ? argv[1] : "";
    const int memory = only == "--library" ? 0 : pagesBenchMemory(only == "--idle");
    const int library = only == "--memory" || only == "--idle" ? 0 : pagesBenchLargeLibrary();
    return memory != 0 || library != 0 ? 1 : 0;
}
