#include "compression/Compression.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/downloader/DownloadFolderBuild.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "content_system/internals/downloader/FileDownloaderStages.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system/tests/DownloadTestBuild.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/Path.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "hashing/Hashing.h"
#include "http/HttpRequest.h"
#include "http/PlatformSetup.h"
#include "http/ResponseListener.h"
#include "http/ServiceEndpoint.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/TemporaryDirectory.h"
#include "threads/UsableCores.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The file downloader installing a generation-2 build of game-like data (1 MiB chunks, about a
// fifth of their size once compressed) from the local CDN over loopback HTTPS, with as many
// game-download workers as the client runs by default, beside the things it cannot be faster than,
// measured in the same run: a plain HTTPS fetch of the same objects over as many connections as
// the install can have requests in flight, inflating and hashing the same chunks on every core the
// process may use at once, as the verifiers do (a busy machine leaves fewer of them than it has;
// the rate of one core is printed beside it), the disk writing the same bytes into files with the
// install's flush policy (one flush per group of chunks of a file, files side by side), and the
// processor time of the three together spread over every core: on one machine they share the
// cores, the CDN's side of the fetch included, so that each alone is faster than all three at once
// can be. The bound is the lowest of the four. Rates are of stored (compressed) bytes unless named
// "plain"; the processor time of each measurement per stored MiB is printed as "cpu_ms_per_MiB_...";
// the peak growth of resident memory during the install is printed beside them. The build is
// 1 GiB unless TOLVAN_BENCH_INSTALL_MIB says otherwise. A round measures the fetch, the disk and
// the install one after the other; of five rounds (TOLVAN_BENCH_INSTALL_ROUNDS) the median ratio
// is printed with the lowest and highest, and the figures and stages of its round: where the main
// loop waited, the requests in flight, how busy the verifiers were, the flushes and the download
// state's writes ("stage_..."). Run with TMPDIR on a memory file system, the disk is no bound and
// the fetch or the cores are. Beside it, planning the resume of a download of 100,000 small files
// against the bare status calls it needs.
namespace {

using namespace tolvan;
using content_system::internals::FileDownloader;

QCoreApplication& fileDownloaderBenchApplication()
{
    static int argc = 1;
    static char name[] = "tolvan_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

void fileDownloaderBenchSetUp()
{
    fileDownloaderBenchApplication();
    http::registerQtMetaTypes();
    http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    Poco::Net::initializeSSL();
}

std::size_t fileDownloaderBenchMebibytes()
{
    const char* value = std::getenv("TOLVAN_BENCH_INSTALL_MIB");
    return value != nullptr && std::atoi(value) > 0 ? static_cast<std::size_t>(std::atoi(value)) : 1024;
}

template <typename Work>
double fileDownloaderSecondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of every thread of the process so far, user and system.
double fileDownloaderProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// How long some work took and the processor time the process spent meanwhile.
struct FileDownloaderBenchTimes {
    double seconds = 0;
    double cpuSeconds = 0;
};

template <typename Work>
FileDownloaderBenchTimes fileDownloaderTimesOf(Work work)
{
    const double cpuBefore = fileDownloaderProcessCpuSeconds();
    FileDownloaderBenchTimes times;
    times.seconds = work();
    times.cpuSeconds = fileDownloaderProcessCpuSeconds() - cpuBefore;
    return times;
}

// Counts the answered requests of a batch and wakes the waiter after the last.
class FileDownloaderBenchListener : public http::ResponseListener {
public:
    FileDownloaderBenchListener(std::mutex& mutex, std::condition_variable& done, std::size_t& left,
                                std::uint64_t& bytes)
        : m_mutex(mutex), m_done(done), m_left(left), m_bytes(bytes)
    {
    }
    void onResponse(const http::HttpRequest&, const http::HttpResponse& response) override
    {
        finish(static_cast<std::uint64_t>(response.content.size()));
    }
    void onError(const http::HttpRequest&, const ErrorType&, const fundamentals::Optional<http::HttpResponse>&) override
    {
        finish(0);
    }

private:
    void finish(std::uint64_t bytes)
    {
        const std::lock_guard lock(m_mutex);
        m_bytes += bytes;
        if (--m_left == 0) {
            m_done.notify_all();
        }
    }

    std::mutex& m_mutex;
    std::condition_variable& m_done;
    std::size_t& m_left;
    std::uint64_t& m_bytes;
};

// The game-download workers of the client's HTTP stack as the client starts them unless its
// configuration says otherwise; each holds one connection.
unsigned long fileDownloaderBenchWorkers()
{
    return preferences::ConfigurationProvider::instance().downloadParallelization();
}

// The connections of the plain fetch: as many as the install can have requests in flight at once,
// which its workers and its request window both bound.
std::size_t fileDownloaderFetchConnections()
{
    return std::min<std::size_t>(fileDownloaderBenchWorkers(),
                                 content_system::internals::RequestFlowControl::maximumLimit);
}

// The chunks of one file written between two flushes by the disk bound.
constexpr std::size_t fileDownloaderChunksPerFlush = FileDownloader::chunksPerFlush;

// Resident memory of the process in KiB: now ("VmRSS") or at its peak since the last reset
// ("VmHWM").
double fileDownloaderResidentKib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atof(line.c_str() + field.size() + 1);
        }
    }
    return 0;
}

// Starts a new peak of resident memory from what the process holds now.
void fileDownloaderResetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes every file's bytes chunk by chunk, flushing a file after each group of chunks and at its
// end, the files spread over `threads` threads. The bytes of the disk bound.
double fileDownloaderDiskSeconds(const std::filesystem::path& folder, const std::vector<const std::string*>& files,
                                 std::size_t chunkSize, unsigned threads)
{
    std::atomic<std::size_t> next{0};
    return fileDownloaderSecondsOf([&] {
        std::vector<std::thread> writers;
        for (unsigned index = 0; index < threads; ++index) {
            writers.emplace_back([&] {
                for (std::size_t file = next++; file < files.size(); file = next++) {
                    const std::string path = (folder / ("disk" + std::to_string(file) + ".bin")).string();
                    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    if (descriptor < 0) {
                        continue;
                    }
                    const std::string& bytes = *files[file];
                    for (std::size_t offset = 0, chunk = 1; offset < bytes.size(); offset += chunkSize, ++chunk) {
                        const std::size_t size = std::min(chunkSize, bytes.size() - offset);
                        benchmark::DoNotOptimize(
                            ::pwrite(descriptor, bytes.data() + offset, size, static_cast<off_t>(offset)));
                        if (chunk % fileDownloaderChunksPerFlush == 0 || offset + size == bytes.size()) {
                            ::fdatasync(descriptor);
                        }
                    }
                    ::close(descriptor);
                }
            });
        }
        for (std::thread& writer : writers) {
            writer.join();
        }
    });
}

// Inflates and hashes every stored chunk as the verifiers do, on `threads` threads at once: the
// bound of the cores, as far as the machine's other work leaves them to this process.
double fileDownloaderInflateSeconds(const std::vector<std::pair<std::string, std::size_t>>& chunks, unsigned threads)
{
    std::atomic<std::size_t> next{0};
    return fileDownloaderSecondsOf([&] {
        std::vector<std::thread> workers;
        for (unsigned index = 0; index < threads; ++index) {
            workers.emplace_back([&] {
                for (std::size_t chunk = next++; chunk < chunks.size(); chunk = next++) {
                    const std::string inflated =
                        compression::decompressVerifiedElsewhere(chunks[chunk].first, chunks[chunk].second);
                    benchmark::DoNotOptimize(hashing::md5StringHasher(inflated));
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    });
}

// The rounds of the install benchmark (TOLVAN_BENCH_INSTALL_ROUNDS, 5 unless it says otherwise).
std::size_t fileDownloaderBenchRounds()
{
    const char* value = std::getenv("TOLVAN_BENCH_INSTALL_ROUNDS");
    return value != nullptr && std::atoi(value) > 0 ? static_cast<std::size_t>(std::atoi(value)) : 5;
}

// What the install waited on, stage by stage: shares are of the main loop's time.
std::map<std::string, double> fileDownloaderStageCounters(const content_system::internals::FileDownloaderStages& stages,
                                                          unsigned workers)
{
    using Stages = content_system::internals::FileDownloaderStages;
    const double loop = std::max(stages.loopSeconds, 1e-9);
    const double flushes = static_cast<double>(stages.flushes.load());
    return {
        {"stage_allocation_ms", stages.allocationSeconds * 1000},
        {"stage_planning_ms", stages.planningSeconds * 1000},
        {"stage_loop_wait_share", stages.loopWaitSeconds / loop},
        {"stage_loop_cpu_share", stages.loopCpuSeconds / loop},
        {"stage_loop_timeouts", static_cast<double>(stages.loopTimeouts)},
        {"stage_loop_passes", static_cast<double>(stages.loopPasses)},
        {"stage_loop_empty_passes", static_cast<double>(stages.emptyPasses)},
        {"stage_requests_in_flight", stages.requestSeconds / loop},
        {"stage_window_full_share", stages.windowFullSeconds / loop},
        {"stage_backlog_full_share", stages.backlogFullSeconds / loop},
        {"stage_verifiers_busy_share", Stages::seconds(stages.verifierNanoseconds) / (workers * loop)},
        {"stage_verifiers_cpu/busy",
         Stages::seconds(stages.verifierCpuNanoseconds) / std::max(Stages::seconds(stages.verifierNanoseconds), 1e-9)},
        {"stage_verifiers_write/busy", Stages::seconds(stages.verifierWriteNanoseconds) /
                                           std::max(Stages::seconds(stages.verifierNanoseconds), 1e-9)},
        {"stage_flushes", flushes},
        {"stage_flush_mean_ms", flushes > 0 ? Stages::seconds(stages.flushNanoseconds) / flushes * 1000 : 0},
        {"stage_flushes_at_once", Stages::seconds(stages.flushNanoseconds) / loop},
        {"stage_mark_wait_mean_ms", stages.markedAfterFlush > 0
                                        ? stages.markWaitSeconds / static_cast<double>(stages.markedAfterFlush) * 1000
                                        : 0},
        {"stage_moves_ms", Stages::seconds(stages.moveNanoseconds) * 1000},
        {"stage_state_writes", static_cast<double>(stages.stateWrites)},
        {"stage_state_writes_ms", stages.stateWriteSeconds * 1000},
        {"stage_tail_ms", stages.tailSeconds * 1000},
    };
}

// One round of the install benchmark: the three bounds and the install, measured one after the
// other.
struct FileDownloaderBenchRound {
    double fetchRate = 0;
    double diskRate = 0;
    double coresRate = 0;
    // The processor time of the fetch, the cores and the disk together, over every core.
    double workRate = 0;
    // The client's HTTP stack with every request queued at once: no bound of the ratio (the
    // install's window holds fewer), but the most its requests can get.
    double stackRate = 0;
    double installRate = 0;
    double bound = 0;
    double residentGrowthMib = 0;
    std::map<std::string, double> stages;
    // Processor time per stored MiB: the fetch, the disk, the cores, the client's stack, the install.
    std::map<std::string, double> cpuPerMib;
};

void BM_FileDownloaderInstallFromLocalCdn(benchmark::State& state)
{
    fileDownloaderBenchSetUp();
    const std::size_t mebibytes = fileDownloaderBenchMebibytes();
    constexpr std::size_t chunkSize = std::size_t{1} << 20;
    constexpr std::size_t fileMebibytes = 64;

    const unsigned long downloadWorkers = fileDownloaderBenchWorkers();
    const std::size_t connections = fileDownloaderFetchConnections();
    test_support::LocalCdn::Options cdnOptions;
    // Each kept-alive connection holds a thread of the endpoint: the plain fetch's, and those of a
    // sender of the client, whose connections close with it.
    cdnOptions.endpointMaxThreads = static_cast<int>(connections + downloadWorkers + 8);
    test_support::LocalCdn cdn(cdnOptions);
    content_system::testing_support::DownloadTestBuild build(cdn);
    double inflateSeconds = 0;
    double zlibInflateSeconds = 0;
    double inflateOnlySeconds = 0;
    double zlibInflateOnlySeconds = 0;
    std::uint64_t storedBytes = 0;
    std::uint64_t plainBytes = 0;
    std::vector<std::pair<std::string, std::size_t>> storedChunks;
    build.observeChunks([&](const std::string& stored, const std::string& plain) {
        storedChunks.emplace_back(stored, plain.size());
        storedBytes += stored.size();
        plainBytes += plain.size();
        // What the verifiers do with a chunk of known size, and the same with zlib's own checks.
        inflateSeconds += fileDownloaderSecondsOf([&] {
            const std::string inflated = compression::decompressVerifiedElsewhere(stored, plain.size());
            benchmark::DoNotOptimize(hashing::md5StringHasher(inflated));
        });
        zlibInflateSeconds += fileDownloaderSecondsOf([&] {
            const std::string inflated = compression::decompress(stored, chunkSize);
            benchmark::DoNotOptimize(hashing::md5StringHasher(inflated));
        });
        // Inflating alone, without the hash that both share.
        inflateOnlySeconds += fileDownloaderSecondsOf(
            [&] { benchmark::DoNotOptimize(compression::decompressVerifiedElsewhere(stored, plain.size())); });
        zlibInflateOnlySeconds +=
            fileDownloaderSecondsOf([&] { benchmark::DoNotOptimize(compression::decompress(stored, chunkSize)); });
    });
    for (std::size_t made = 0, index = 0; made < mebibytes; made += fileMebibytes, ++index) {
        const std::size_t size = std::min(fileMebibytes, mebibytes - made) << 20;
        build.addFile("data/pack" + std::to_string(index) + ".bin",
                      content_system::testing_support::gameLikeBytes(size, static_cast<std::uint32_t>(index + 1)),
                      chunkSize);
    }
    build.observeChunks(nullptr);
    build.answerSecureLink({0});

    // The plain fetch: every object by its whole range, one after the other on each of the
    // connections, which share the objects.
    std::vector<std::pair<std::string, std::uint64_t>> objects;
    for (const auto& file : build.contents().base()) {
        for (const auto& chunk : dynamic_cast<const content_system_base::PhysicalFile&>(*file).chunks()) {
            objects.emplace_back(build.objectPath(chunk), chunk.compressedSize());
        }
    }
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                               test_support::HttpsStandIn::caCertificateFile(), Poco::Net::Context::VERIFY_STRICT);
    const auto endpoint = http::explodeUrl(cdn.baseUrl(0)).endpoint;
    std::atomic<std::uint64_t> fetched{0};
    const auto fetchSecondsOf = [&] {
        fetched = 0;
        std::atomic<std::size_t> nextObject{0};
        return fileDownloaderSecondsOf([&] {
            std::vector<std::thread> sessions;
            for (std::size_t connection = 0; connection < connections; ++connection) {
                sessions.emplace_back([&] {
                    Poco::Net::HTTPSClientSession session(endpoint.host, endpoint.port.value_or(443), context);
                    session.setKeepAlive(true);
                    std::string body;
                    for (std::size_t index = nextObject++; index < objects.size(); index = nextObject++) {
                        const auto& [path, size] = objects[index];
                        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                                       Poco::Net::HTTPMessage::HTTP_1_1);
                        request.set("Range", "bytes=0-" + std::to_string(size - 1));
                        session.sendRequest(request);
                        Poco::Net::HTTPResponse response;
                        std::istream& stream = session.receiveResponse(response);
                        body.resize(size);
                        stream.read(body.data(), static_cast<std::streamsize>(size));
                        fetched += static_cast<std::uint64_t>(stream.gcount());
                    }
                });
            }
            for (std::thread& session : sessions) {
                session.join();
            }
        });
    };

    // The cores the install may use (a run under `taskset` gets only those of its mask).
    const unsigned cores = threads::usableCores();
    const unsigned workers = content_system::internals::fileDownloaderWorkerCount();
    std::vector<const std::string*> fileBytes;
    for (const auto& expected : build.expectedFiles()) {
        fileBytes.push_back(&expected.second);
    }
    const auto diskSecondsOf = [&] {
        test_support::TemporaryDirectory diskFolder;
        return fileDownloaderDiskSeconds(diskFolder.path(), fileBytes, chunkSize, cores);
    };

    // The client's own HTTP stack fetching the same objects, all requests queued at once: what the
    // install's requests can get at most from it.
    const auto stackSecondsOf = [&](std::uint64_t& stackFetched) {
        content_system::testing_support::CdnTestSender sender(cdn, downloadWorkers);
        std::mutex mutex;
        std::condition_variable done;
        std::size_t left = objects.size();
        return fileDownloaderSecondsOf([&] {
            for (const auto& [path, size] : objects) {
                http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                                          http::HttpRequest::Type::GameDownload, http::HttpRequest::Priority::Medium);
                request.method = http::HttpMethod::Get;
                request.endpoint = endpoint;
                request.path = QString::fromStdString(path);
                request.headers.replace("Range", "bytes=0-" + std::to_string(size - 1));
                sender.sendRequest(request,
                                   std::make_shared<FileDownloaderBenchListener>(mutex, done, left, stackFetched));
            }
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return left == 0; });
        });
    };

    const double stored = static_cast<double>(storedBytes) / (1 << 20);
    const double plain = static_cast<double>(plainBytes) / (1 << 20);
    const double inflateRate = stored / inflateSeconds;
    const std::size_t rounds = fileDownloaderBenchRounds();
    for (auto _ : state) {
        // Each round measures the fetch, the disk and the install one after the other, so that the
        // three see the same load of the machine; its ratio is to its own bound.
        std::vector<FileDownloaderBenchRound> results;
        for (std::size_t round = 0; round < rounds; ++round) {
            FileDownloaderBenchRound result;
            const FileDownloaderBenchTimes fetch = fileDownloaderTimesOf(fetchSecondsOf);
            const FileDownloaderBenchTimes disk = fileDownloaderTimesOf(diskSecondsOf);
            const FileDownloaderBenchTimes inflate =
                fileDownloaderTimesOf([&] { return fileDownloaderInflateSeconds(storedChunks, cores); });
            result.fetchRate = stored / fetch.seconds;
            result.diskRate = stored / disk.seconds;
            result.coresRate = stored / inflate.seconds;
            result.workRate = stored * cores / (fetch.cpuSeconds + disk.cpuSeconds + inflate.cpuSeconds);
            std::uint64_t stackFetched = 0;
            const FileDownloaderBenchTimes stack = fileDownloaderTimesOf([&] { return stackSecondsOf(stackFetched); });
            result.stackRate = static_cast<double>(stackFetched) / (1 << 20) / stack.seconds;
            result.cpuPerMib = {
                {"cpu_ms_per_MiB_fetch", fetch.cpuSeconds * 1000 / stored},
                {"cpu_ms_per_MiB_disk", disk.cpuSeconds * 1000 / stored},
                {"cpu_ms_per_MiB_inflate_md5", inflate.cpuSeconds * 1000 / stored},
                {"cpu_ms_per_MiB_stack_fetch", stack.cpuSeconds * 1000 / stored},
            };
            test_support::TemporaryDirectory folder;
            content_system::testing_support::CdnTestSender sender(cdn, downloadWorkers);
            fundamentals::AbortSignal abort;
            fundamentals::PauseSignal pause;
            auto metrics = content_system::internals::CdnMetrics::install(
                fundamentals::stdChronoClock, build.contents().productId(),
                content_system::internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
            double installSeconds = 0;
            fileDownloaderResetResidentPeak();
            const double residentBefore = fileDownloaderResidentKib("VmRSS");
            {
                FileDownloader downloader(build.contents().productId(), build.contents().buildId(), folder.string(),
                                          sender, abort, pause, std::string(), nullptr, 0.55F);
                const FileDownloaderBenchTimes install = fileDownloaderTimesOf(
                    [&] { return fileDownloaderSecondsOf([&] { downloader.retrieve(build.contents(), metrics); }); });
                installSeconds = install.seconds;
                result.cpuPerMib["cpu_ms_per_MiB_install"] = install.cpuSeconds * 1000 / stored;
                result.residentGrowthMib = (fileDownloaderResidentKib("VmHWM") - residentBefore) / 1024;
                result.stages = fileDownloaderStageCounters(downloader.stages(), workers);
                result.stages["flushes_per_chunk_marked"] =
                    static_cast<double>(downloader.chunkFlushCount()) /
                    std::max(1.0, static_cast<double>(downloader.stages().markedAfterFlush));
            }
            const auto first = build.contents().base().begin();
            const auto& sample = dynamic_cast<const content_system_base::PhysicalFile&>(**first);
            if (fetched != storedBytes ||
                hashing::md5FileHasher(file_system::Path((folder.path() / sample.installPathFileName()).string()),
                                       fundamentals::AbortSignal::nonAbortable_) != sample.md5()) {
                state.SkipWithError("a download came back incomplete");
                return;
            }
            result.installRate = stored / installSeconds;
            result.bound = std::min({result.fetchRate, result.coresRate, result.diskRate, result.workRate});
            results.push_back(std::move(result));
        }
        // The round of the median ratio gives the figures; the lowest and highest ratio its spread.
        std::sort(results.begin(), results.end(), [](const auto& left, const auto& right) {
            return left.installRate / left.bound < right.installRate / right.bound;
        });
        const FileDownloaderBenchRound& median = results[results.size() / 2];
        const double lowest = results.front().installRate / results.front().bound;
        const double highest = results.back().installRate / results.back().bound;
        const double ratio = median.installRate / median.bound;
        state.counters["rounds"] = static_cast<double>(rounds);
        state.counters["build_MiB"] = plain;
        state.counters["stored_MiB"] = stored;
        state.counters["install_MiBps"] = median.installRate;
        state.counters["install_plain_MiBps"] = median.installRate * plain / stored;
        state.counters["download_workers"] = static_cast<double>(downloadWorkers);
        state.counters["fetch_connections"] = static_cast<double>(connections);
        state.counters["fetch_MiBps"] = median.fetchRate;
        state.counters["stack_fetch_MiBps"] = median.stackRate;
        state.counters["install/stack_fetch"] = median.installRate / median.stackRate;
        state.counters["inflate_md5_1core_MiBps"] = inflateRate;
        state.counters["zlib_inflate_md5_1core_MiBps"] = stored / zlibInflateSeconds;
        state.counters["inflate_md5/zlib_inflate_md5"] = zlibInflateSeconds / inflateSeconds;
        state.counters["inflate_only/zlib_inflate_only"] = zlibInflateOnlySeconds / inflateOnlySeconds;
        state.counters["disk_MiBps"] = median.diskRate;
        state.counters["disk_plain_MiBps"] = median.diskRate * plain / stored;
        state.counters["bound_cores"] = cores;
        state.counters["bound_MiBps"] = median.bound;
        state.counters["bound_plain_MiBps"] = median.bound * plain / stored;
        state.counters["install/fetch"] = median.installRate / median.fetchRate;
        state.counters["inflate_md5_all_cores_MiBps"] = median.coresRate;
        state.counters["install/inflate_md5_all_cores"] = median.installRate / median.coresRate;
        state.counters["install/disk"] = median.installRate / median.diskRate;
        state.counters["work_all_cores_MiBps"] = median.workRate;
        state.counters["install/work_all_cores"] = median.installRate / median.workRate;
        // The bound without the cores' share: each of the fetch, the cores and the disk on its own.
        state.counters["install/fetch_cores_disk"] =
            median.installRate / std::min({median.fetchRate, median.coresRate, median.diskRate});
        // What the client's HTTP stack costs the processors beside a bare fetch of the same bytes.
        state.counters["stack_cpu/fetch_cpu"] =
            median.cpuPerMib.at("cpu_ms_per_MiB_stack_fetch") / median.cpuPerMib.at("cpu_ms_per_MiB_fetch");
        state.counters["install/bound"] = ratio;
        state.counters["install/bound_lowest"] = lowest;
        state.counters["install/bound_highest"] = highest;
        state.counters["install/bound_spread"] = (highest - lowest) / ratio;
        state.counters["rss_growth_MiB"] = median.residentGrowthMib;
        for (const auto& [name, value] : median.stages) {
            state.counters[name] = value;
        }
        for (const auto& [name, value] : median.cpuPerMib) {
            state.counters[name] = value;
        }
    }
}

// Planning a resume: half of 100,000 small files complete under their final names, half allocated
// and waiting; the run is stopped when its main loop would send the first request.
void BM_FileDownloaderResumePlanning(benchmark::State& state)
{
    fileDownloaderBenchSetUp();
    constexpr std::size_t count = 100000;
    test_support::LocalCdn cdn;
    content_system::ProductContents contents(fundamentals::ProductId("1207"), 2, 77ULL,
                                             fundamentals::language::Language("en-US"), "1.0");
    test_support::TemporaryDirectory folder;
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string path = "data/" + std::to_string(index % 97) + "/file-" + std::to_string(index);
        auto file = std::make_unique<content_system_base::GameFile>(
            path, "m", fundamentals::nullOpt, fundamentals::nullOpt, content_system_base::InstallFileAttributes::None);
        file->addChunk("c" + std::to_string(index), "c" + std::to_string(index), 700, "h", 1500, 0, 0);
        contents.addBaseContent(std::move(file));
        const std::filesystem::path onDisk = folder.path() / (index % 2 == 0 ? path : path + ".download");
        std::filesystem::create_directories(onDisk.parent_path());
        std::ofstream(onDisk, std::ios::binary) << std::string(1500, 'x');
        paths.push_back((folder.path() / path).string());
        paths.push_back((folder.path() / path).string() + ".download");
    }
    // The time from the start of the run to the end of its planning over the folder as it is.
    const auto planningSecondsOf = [&] {
        content_system::testing_support::CdnTestSender sender(cdn);
        fundamentals::AbortSignal abort;
        fundamentals::PauseSignal pause;
        auto metrics = content_system::internals::CdnMetrics::install(
            fundamentals::stdChronoClock, contents.productId(), content_system::internals::CdnMetrics::Build{},
            fundamentals::nullOpt, 4);
        double planningSeconds = 0;
        FileDownloader downloader(contents.productId(), contents.buildId(), folder.string(), sender, abort, pause,
                                  std::string(), nullptr, 0.55F);
        const auto start = std::chrono::steady_clock::now();
        QObject::connect(
            &downloader, &FileDownloader::progressEvent, [&](const content_system::ProgressUpdate& update) {
                if (update.phase == scheduling::ProductOperationPhase::DownloadingFiles && !abort) {
                    planningSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
                }
            });
        downloader.retrieve(contents, metrics);
        return planningSeconds;
    };
    const content_system::internals::DownloadFolderBuild folderBuild(folder.string(), contents.productId());
    for (auto _ : state) {
        // A resume finds the build that the interrupted run recorded for the folder.
        folderBuild.record(contents.buildId());
        const double planningSeconds = planningSecondsOf();
        std::size_t found = 0;
        const double bareSeconds = fileDownloaderSecondsOf([&] {
            for (const auto& path : paths) {
                struct stat status {};
                found += ::stat(path.c_str(), &status) == 0 ? 1 : 0;
            }
        });
        benchmark::DoNotOptimize(found);
        // A resume over a folder of another build checks each finished file's MD5 once (and, the
        // bench's MD5s being no file's, allocates every one of them again): measured last, as it
        // changes the folder.
        folderBuild.record(contents.buildId() + 1);
        const double otherBuildSeconds = planningSecondsOf();
        state.counters["planning_ms"] = planningSeconds * 1000;
        state.counters["bare_stat_ms"] = bareSeconds * 1000;
        state.counters["ratio"] = planningSeconds / bareSeconds;
        state.counters["other_build_planning_ms"] = otherBuildSeconds * 1000;
        state.counters["other_build_ratio"] = otherBuildSeconds / bareSeconds;
    }
}

}  // namespace

BENCHMARK(BM_FileDownloaderInstallFromLocalCdn)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FileDownloaderResumePlanning)->Iterations(1)->Unit(benchmark::kMillisecond);
