// A program that runs one download of a described build into a folder, so that tests can kill it
// at a chosen moment, run it again over what it left, or give it a small volume of its own.
//
//   tolvan_download_driver --description FILE --folder DIR [--volume-bytes N] [--filler-bytes N]
//                          [--fill-at-request N] [--free-and-retry] [--installed DIR]
//
// --volume-bytes   mounts a tmpfs of N bytes on DIR in a mount namespace of the program's own
//                  (prints "NO-VOLUME <why>" and exits 3 where that is not allowed);
// --filler-bytes   writes N bytes into DIR/filler before the download;
// --fill-at-request fills the volume (DIR/filler) just before the N-th request for game data (any
//                  request but the secure link's) leaves, so that the answers to it and to every
//                  later request meet a full disk however fast the machine is;
// --free-and-retry after a failed run, removes DIR/filler, prints the chunks the state files
//                  record as complete ("RECORDED <path> <chunk index>") and runs again;
// --installed      the installed build the diff patches of the description apply to (with it the
//                  run applies diff patches).
//
// Prints one line per event: "SIZES <uncompressed> <download> <diff patches>", "FILLED <bytes>",
// "RUN <n>", and per run "OK" or "ERROR <kind> <message>" (an OutOfDiskSpaceError with
// "required=<bytes> free=<bytes>" before its message), then the state of the folder (see sayFolder). Exits 0 when the
// last run succeeded, 1 when it failed, 2 for a wrong command line.

#include "content_system/ContentPaths.h"
#include "content_system/DiffPatcher.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system/tests/driver/DownloadDriverDescription.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "http/PlatformSetup.h"
#include "security/CryptoLibraryLifetime.h"
#include "test_support/SmallVolume.h"

#include <QCoreApplication>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

using namespace tolvan;
using content_system::internals::FileDownloader;

struct DriverOptions {
    std::string description;
    std::string folder;
    std::optional<std::size_t> volumeBytes;
    std::size_t fillerBytes = 0;
    std::optional<unsigned> fillAtRequest;
    bool freeAndRetry = false;
    std::optional<std::string> installed;
    // Runs as this user instead of root, so that the kernel's permission checks apply to it.
    std::optional<unsigned> asUser;
};

std::optional<DriverOptions> driverOptions(int argc, char** argv)
{
    DriverOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string name = argv[index];
        const bool hasValue = index + 1 < argc;
        if (name == "--free-and-retry") {
            options.freeAndRetry = true;
        } else if (!hasValue) {
            return std::nullopt;
        } else if (name == "--description") {
            options.description = argv[++index];
        } else if (name == "--folder") {
            options.folder = argv[++index];
        } else if (name == "--volume-bytes") {
            options.volumeBytes = std::stoull(argv[++index]);
        } else if (name == "--filler-bytes") {
            options.fillerBytes = std::stoull(argv[++index]);
        } else if (name == "--fill-at-request") {
            options.fillAtRequest = static_cast<unsigned>(std::stoul(argv[++index]));
        } else if (name == "--installed") {
            options.installed = argv[++index];
        } else if (name == "--as-user") {
            options.asUser = static_cast<unsigned>(std::stoul(argv[++index]));
        } else {
            return std::nullopt;
        }
    }
    if (options.description.empty() || options.folder.empty()) {
        return std::nullopt;
    }
    return options;
}

// Every line goes out at once: a test may kill the program right after it.
void driverSay(const std::string& line)
{
    std::cout << line << std::endl;
}

void writeFiller(const std::filesystem::path& folder, std::size_t bytes)
{
    std::ofstream stream(folder / "filler", std::ios::binary | std::ios::app);
    const std::string block(65536, 'f');
    for (std::size_t left = bytes; left > 0 && stream;) {
        const std::size_t piece = std::min(left, block.size());
        stream.write(block.data(), static_cast<std::streamsize>(piece));
        left -= piece;
    }
}

// Passes every request on; fills the volume once, just before the chosen request for game data.
class FillingSender : public http::RequestSender {
public:
    FillingSender(http::RequestSender& inner, std::optional<unsigned> fillAtRequest, std::string folder)
        : m_inner(inner), m_fillAtRequest(fillAtRequest), m_folder(std::move(folder))
    {
    }

    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        fillBefore(request);
        m_inner.sendRequest(request, std::move(listener));
    }
    void sendRequestAfter(const std::chrono::milliseconds& delay, http::HttpRequest& request,
                          std::shared_ptr<http::ResponseListener> listener) override
    {
        fillBefore(request);
        m_inner.sendRequestAfter(delay, request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, http::HttpRequest& request,
                       std::shared_ptr<http::ResponseListener> listener) override
    {
        fillBefore(request);
        m_inner.sendRequestAt(when, request, std::move(listener));
    }
    void abortAllRequests() override { m_inner.abortAllRequests(); }
    bool hasAbortedAllRequests() const override { return m_inner.hasAbortedAllRequests(); }
    void addExtraHeadersProvider(http::ExtraHeadersProvider provider) override
    {
        m_inner.addExtraHeadersProvider(std::move(provider));
    }

private:
    void fillBefore(const http::HttpRequest& request)
    {
        if (!m_fillAtRequest || request.path.contains(QStringLiteral("secure_link"))) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        if (++m_dataRequests == *m_fillAtRequest) {
            driverSay("FILLED " + std::to_string(test_support::fillVolume(m_folder)));
        }
    }

    http::RequestSender& m_inner;
    const std::optional<unsigned> m_fillAtRequest;
    const std::string m_folder;
    std::mutex m_mutex;
    unsigned m_dataRequests = 0;
};

std::string errorText(const std::exception& error)
{
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

// One download run; true when it finished.
bool runDownload(const DriverOptions& options, const content_system::download_driver::Description& description,
                 http::RequestSender& sender)
{
    const auto& contents = description.contents;
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    const content_system::DiffPatcher diffPatcher(pause, abort);
    const content_system::internals::SubChunkCalculator calculator =
        description.subChunkConfiguration.empty()
            ? content_system::internals::SubChunkCalculator()
            : content_system::internals::SubChunkCalculator(description.subChunkConfiguration);
    auto metrics = content_system::internals::CdnMetrics::install(fundamentals::stdChronoClock, contents.productId(),
                                                                  content_system::internals::CdnMetrics::Build{},
                                                                  fundamentals::nullOpt, 4);
    FillingSender filling(sender, options.fillAtRequest, options.folder);
    try {
        FileDownloader downloader(contents.productId(), contents.buildId(), options.folder, filling, abort, pause,
                                  options.installed.value_or(std::string()), options.installed ? &diffPatcher : nullptr,
                                  0.55F, calculator);
        QObject::connect(&downloader, &FileDownloader::downloadSizesCalculationEvent,
                         [](std::uint64_t uncompressed, std::uint64_t download, std::uint64_t patches) {
                             driverSay("SIZES " + std::to_string(uncompressed) + " " + std::to_string(download) + " " +
                                       std::to_string(patches));
                         });
        downloader.retrieve(contents, metrics);
        driverSay("OK");
        return true;
    } catch (const content_system_base::OutOfDiskSpaceError& error) {
        driverSay("ERROR OutOfDiskSpaceError required=" + std::to_string(error.requiredSpace()) +
                  " free=" + std::to_string(error.freeSpace()) + " " + errorText(error));
    } catch (const content_system_base::DiskAccessError& error) {
        driverSay("ERROR DiskAccessError " + errorText(error));
    } catch (const std::exception& error) {
        driverSay(
            std::string("ERROR ") +
            (dynamic_cast<const error_handling::TracedError*>(&error) != nullptr ? "TracedError " : "exception ") +
            errorText(error));
    }
    return false;
}

// The chunks the state files left in the folder record as complete.
void sayRecordedChunks(const content_system::download_driver::Description& description, const std::string& folder)
{
    const content_system::internals::SubChunkCalculator calculator =
        description.subChunkConfiguration.empty()
            ? content_system::internals::SubChunkCalculator()
            : content_system::internals::SubChunkCalculator(description.subChunkConfiguration);
    const auto& contents = description.contents;
    content_system::DownloadStatePersistence states(contents.productId(), folder, calculator);
    for (const auto& file : contents.base()) {
        const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get());
        if (physical == nullptr || physical->sfcReference()) {
            continue;
        }
        const auto read = states.read(contents.productId(), *physical);
        for (std::uint32_t index = 0; index < read.size(); ++index) {
            if (read[index].complete) {
                driverSay("RECORDED " + physical->installPathFileName() + " " + std::to_string(index));
            }
        }
    }
}

// What the folder holds once the run is over: the MD5 of every physical file of the build at its
// final path ("FILE <path> <md5>", "-" when missing) and every download or state file left
// ("LEFTOVER <path>").
void sayFolder(const content_system::download_driver::Description& description, const std::string& folder)
{
    const auto& contents = description.contents;
    for (const auto& file : contents.base()) {
        if (dynamic_cast<const content_system_base::PhysicalFile*>(file.get()) == nullptr) {
            continue;
        }
        const std::string path = content_system::pathForDownloadedFile(folder, contents.productId(), *file);
        const std::string md5 = std::filesystem::is_regular_file(path)
                                    ? hashing::md5FileHasher(path, fundamentals::AbortSignal::nonAbortable_)
                                    : std::string("-");
        driverSay("FILE " + file->installPathFileName() + " " + md5);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const auto endsWith = [&name](const std::string& suffix) {
            return name.size() >= suffix.size() &&
                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (endsWith(".state") || endsWith(".download")) {
            driverSay("LEFTOVER " + std::filesystem::relative(entry.path(), folder).string());
        }
    }
}

}  // namespace

// Read by the leak checker of sanitizer builds. A run that ends on a full disk tears its TLS
// connections down mid-transfer, and the network layer can leave a few of OpenSSL's own objects of
// those connections unreferenced until this short-lived program exits (seen rarely, on a loaded
// machine; every frame inside OpenSSL). The client's own allocations are still checked here, and
// the test executables check every connection they close.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}

int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    const auto options = driverOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: tolvan_download_driver --description FILE --folder DIR [--volume-bytes N] "
                     "[--filler-bytes N] [--fill-at-request N] [--free-and-retry] [--installed DIR] [--as-user UID]\n";
        return 2;
    }
    // Before any thread starts: every thread then runs as that user.
    if (options->asUser && ::geteuid() == 0) {
        const auto user = static_cast<uid_t>(*options->asUser);
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0 || ::geteuid() == 0) {
            driverSay("NO-USER could not drop root");
            return 4;
        }
    }
    // Before any thread starts: a new user namespace takes only a process of one thread.
    if (options->volumeBytes) {
        const std::string problem = test_support::mountSmallVolumeHere(options->folder, *options->volumeBytes);
        if (!problem.empty()) {
            driverSay("NO-VOLUME " + problem);
            return 3;
        }
    }
    QCoreApplication application(argc, argv);
    http::registerQtMetaTypes();
    try {
        const auto description = content_system::download_driver::readDescriptionFile(options->description);
        http::loadSslCertificates(file_system::Path(description.caCertificateFile));
        if (options->fillerBytes > 0) {
            writeFiller(options->folder, options->fillerBytes);
        }
        content_system::testing_support::CdnTestSender sender(description.contentServicePort);
        driverSay("RUN 1");
        bool finished = runDownload(*options, description, sender);
        if (!finished && options->freeAndRetry) {
            std::filesystem::remove(std::filesystem::path(options->folder) / "filler");
            sayRecordedChunks(description, options->folder);
            driverSay("RUN 2");
            DriverOptions again = *options;
            again.fillAtRequest.reset();
            finished = runDownload(again, description, sender);
        }
        sayFolder(description, options->folder);
        return finished ? 0 : 1;
    } catch (const std::exception& error) {
        driverSay(std::string("ERROR setup ") + errorText(error));
        return 1;
    }
}
