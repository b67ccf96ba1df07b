#pragma once

#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/tests/DownloadTestBuild.h"
#include "content_system/tests/driver/DownloadDriverDescription.h"
#include "content_system_base/ProductContentFile.h"
#include "hashing/Hashing.h"
#include "test_support/BuiltPaths.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// The download driver as the tests run it: a child process with its output collected, and a fixture
// with a build on the local CDN, its description for the driver and what the CDN served.
namespace tolvan::content_system::driver_testing {

// The download driver run as a child process: its output collected until it ends.
class DriverProcess {
public:
    explicit DriverProcess(const std::vector<std::string>& arguments)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> all{TOLVAN_DOWNLOAD_DRIVER_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (result != 0) {
            ::close(fds[0]);
            throw std::runtime_error("the driver did not start");
        }
        m_pid = pid;
        m_reader = std::thread([this, input = fds[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t count = ::read(input, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count <= 0) {
                    break;
                }
                m_output.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(input);
        });
    }
    ~DriverProcess()
    {
        if (m_reader.joinable()) {
            kill();
            wait();
        }
    }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void kill() const { ::kill(m_pid, SIGKILL); }
    // The wait status once it ended; its whole output is in `output()` then.
    int wait()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reader.join();
        return status;
    }
    const std::string& output() const { return m_output; }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        std::istringstream stream(m_output);
        for (std::string line; std::getline(stream, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line.substr(prefix.size()));
            }
        }
        return lines;
    }

private:
    pid_t m_pid = 0;
    std::thread m_reader;
    std::string m_output;
};

constexpr std::uint64_t driverSubChunkSize = 65536;
// The user the driver drops to with "--as-user" when the tests run as root.
constexpr unsigned driverUser = 65534;

// A sub-chunk as the CDN sees it: the object path and the range text.
using DriverRange = std::pair<std::string, std::string>;

class DownloadDriverTest : public testing::Test {
protected:
    DownloadDriverTest()
    {
        std::ofstream(m_work / "config.json") << "{\"subChunkSize\": " << driverSubChunkSize << "}";
    }

    // Writes the description of another build under the name, readable by every user (with a copy
    // of the test CA), and answers that build's secure link.
    std::string describeBuild(testing_support::DownloadTestBuild& build, const std::string& name)
    {
        build.answerSecureLink({0});
        const std::filesystem::path ca = m_work / "ca.pem";
        if (!std::filesystem::exists(ca)) {
            std::filesystem::copy_file(test_support::HttpsStandIn::caCertificateFile(), ca);
        }
        const std::string path = (m_work / (name + ".json")).string();
        std::ofstream(path) << download_driver::describe(build.contents(), m_cdn.contentService().port(), ca.string(),
                                                         (m_work / "config.json").string());
        for (const auto& file : {std::filesystem::path(path), ca, m_work / "config.json"}) {
            ::chmod(file.c_str(), 0644);
        }
        ::chmod(m_work.path().c_str(), 0755);
        return path;
    }

    // Hands the folders to the unprivileged user the driver runs as with "--as-user".
    static void giveToDriverUser(const std::vector<std::filesystem::path>& trees)
    {
        for (const auto& tree : trees) {
            ::lchown(tree.c_str(), driverUser, driverUser);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
                ::lchown(entry.path().c_str(), driverUser, driverUser);
            }
        }
    }

    // Chunks the folder holds for the build: those its state files mark complete, and every chunk of
    // a file already at its final path with no downloading file beside it.
    std::size_t chunksHeld(const std::filesystem::path& folder, const ProductContents& contents) const
    {
        std::size_t held = 0;
        const internals::SubChunkCalculator subChunks = calculator();
        DownloadStatePersistence states(contents.productId(), folder.string(), subChunks);
        for (const auto& entry : contents.base()) {
            const auto* file = dynamic_cast<const content_system_base::PhysicalFile*>(entry.get());
            if (file == nullptr || file->chunks().size() < 2) {
                continue;
            }
            if (std::filesystem::is_regular_file(folder / file->installPathFileName()) &&
                !std::filesystem::exists(folder / (file->installPathFileName() + ".download"))) {
                held += file->chunks().size();
                continue;
            }
            try {
                for (const auto& state : states.read(contents.productId(), *file)) {
                    held += state.complete ? 1 : 0;
                }
            } catch (const std::exception&) {
                // A state file being replaced this moment counts as none.
            }
        }
        return held;
    }

    // Kills the driver at an object request from the `requests`-th on once the folder holds a
    // complete chunk. The last request the build needs is held back until then, so the kill never
    // depends on how fast the driver verifies: without that answer it cannot finish.
    void killWhenAChunkIsHeld(std::atomic<pid_t>& victim, int requests, const std::filesystem::path& folder,
                              const ProductContents& contents)
    {
        int servedBefore = 0;
        for (const auto& [key, count] : m_cdn.servedCounts()) {
            servedBefore += count;
        }
        int needed = 0;
        const internals::SubChunkCalculator subChunks = calculator();
        for (const auto& entry : contents.base()) {
            if (const auto* file = dynamic_cast<const content_system_base::PhysicalFile*>(entry.get())) {
                for (const auto& chunk : file->chunks()) {
                    needed += static_cast<int>(subChunks.numberOfSubChunksInChunk(chunk));
                }
            }
        }
        auto killed = std::make_shared<std::atomic<bool>>(false);
        m_cdn.observeServed([this, &victim, &contents, folder, killed, target = servedBefore + requests,
                             last = servedBefore + needed](int served) {
            if (served < target || killed->load() || victim.load() <= 0) {
                return;
            }
            if (served >= last) {
                // The bound only keeps a broken run from hanging the test; the tests then fail on
                // the folder's state.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
                while (chunksHeld(folder, contents) == 0 && std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } else if (chunksHeld(folder, contents) == 0) {
                return;
            }
            // Never a pid of 0 or below: that would reach this whole process group.
            if (!killed->exchange(true) && victim.load() > 0) {
                ::kill(victim.load(), SIGKILL);
            }
        });
    }

    // Runs the driver over the folder and kills it as killWhenAChunkIsHeld says: the wait status and
    // the output of the killed run.
    std::pair<int, std::string> runKilled(const std::string& description, const std::filesystem::path& folder,
                                          int requests)
    {
        std::atomic<pid_t> victim{0};
        killWhenAChunkIsHeld(victim, requests, folder, m_build.contents());
        DriverProcess run({"--description", description, "--folder", folder.string()});
        victim = run.pid();
        const int status = run.wait();
        m_cdn.observeServed(nullptr);
        return {status, run.output()};
    }

    // Writes the description of the build and answers its secure link.
    std::string describeBuild()
    {
        m_build.answerSecureLink({0});
        const std::string path = (m_work / "build.json").string();
        std::ofstream(path) << download_driver::describe(m_build.contents(), m_cdn.contentService().port(),
                                                         test_support::HttpsStandIn::caCertificateFile(),
                                                         (m_work / "config.json").string());
        return path;
    }

    internals::SubChunkCalculator calculator() const
    {
        return internals::SubChunkCalculator((m_work / "config.json").string());
    }

    std::vector<const content_system_base::PhysicalFile*> physicalFiles() const
    {
        std::vector<const content_system_base::PhysicalFile*> files;
        for (const auto& file : m_build.contents().base()) {
            if (const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get())) {
                files.push_back(physical);
            }
        }
        return files;
    }

    DriverRange rangeOf(const content_system_base::FileChunk& chunk, std::uint32_t index) const
    {
        const std::uint64_t first = chunk.offsetInDownloadLocation() + index * driverSubChunkSize;
        const std::uint64_t size = calculator().subChunkSize(chunk, index);
        return {m_build.objectPath(chunk), "bytes=" + std::to_string(first) + "-" + std::to_string(first + size - 1)};
    }

    std::set<DriverRange> allRanges() const
    {
        std::set<DriverRange> ranges;
        const auto subChunks = calculator();
        for (const auto* file : physicalFiles()) {
            for (const auto& chunk : file->chunks()) {
                for (std::uint32_t index = 0; index < subChunks.numberOfSubChunksInChunk(chunk); ++index) {
                    ranges.insert(rangeOf(chunk, index));
                }
            }
        }
        return ranges;
    }

    // The ranges a run over the folder need not fetch: those of files already at their final path
    // and the sub-chunks their state files mark present.
    std::set<DriverRange> presentRanges(const std::filesystem::path& folder) const
    {
        std::set<DriverRange> present;
        const auto subChunks = calculator();
        DownloadStatePersistence states(m_build.contents().productId(), folder.string(), subChunks);
        for (const auto* file : physicalFiles()) {
            const bool finished = std::filesystem::is_regular_file(folder / file->installPathFileName()) &&
                                  !std::filesystem::exists(folder / (file->installPathFileName() + ".download"));
            const auto read = finished ? std::vector<DownloadStatePersistence::FileChunkState>()
                                       : states.read(m_build.contents().productId(), *file);
            for (std::uint32_t chunk = 0; chunk < file->chunks().size(); ++chunk) {
                const std::uint32_t count = subChunks.numberOfSubChunksInChunk(file->chunks()[chunk]);
                for (std::uint32_t index = 0; index < count; ++index) {
                    if (finished || isSubChunkPresent(read, count, chunk, index)) {
                        present.insert(rangeOf(file->chunks()[chunk], index));
                    }
                }
            }
        }
        return present;
    }

    // Requests per range since the snapshot.
    std::map<DriverRange, int> servedSince(const test_support::LocalCdn::ServedCounts& before) const
    {
        std::map<DriverRange, int> served;
        for (const auto& [key, count] : m_cdn.servedCounts()) {
            const auto old = before.find(key);
            const int added = count - (old == before.end() ? 0 : old->second);
            if (added > 0) {
                served[{std::get<1>(key), std::get<2>(key)}] += added;
            }
        }
        return served;
    }

    // Every physical file of the build in the driver's "FILE" lines with its MD5, nothing left over.
    void expectFolderComplete(const DriverProcess& driver) const
    {
        std::set<std::string> expected;
        for (const auto* file : physicalFiles()) {
            expected.insert(file->installPathFileName() + " " + file->md5());
        }
        const auto reported = driver.linesStartingWith("FILE ");
        EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), expected);
        EXPECT_THAT(driver.linesStartingWith("LEFTOVER "), testing::IsEmpty());
    }

    test_support::TemporaryDirectory m_work;
    // The driver drops to its unprivileged user: the CDN serves that user too, and no other.
    test_support::LocalCdn m_cdn{[] {
        test_support::LocalCdn::Options options;
        options.alsoServedUser = driverUser;
        return options;
    }()};
    testing_support::DownloadTestBuild m_build{m_cdn};
};

}  // namespace tolvan::content_system::driver_testing
