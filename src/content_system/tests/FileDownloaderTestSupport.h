#pragma once

#include "compression/Compression.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system/tests/DownloadTestBuild.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/StdChronoClock.h"
#include "hashing/Hashing.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "test_support/LocalCdn.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

// What the file downloader's tests share: generation-1 blobs, the ranges of stored chunks and a
// fixture that runs a downloader over a build on the local CDN. Generation-2 chunk objects come
// from DownloadTestBuild.
namespace tolvan::content_system::testing_support {

// The generation-1 blob of a hand-built build, and the ranges a download of stored chunks asks for.
class CdnChunkRanges {
public:
    CdnChunkRanges(test_support::LocalCdn& cdn, std::string productId) : m_cdn(cdn), m_productId(std::move(productId))
    {
    }

    std::string blobRoot() const { return "/content-system/v1/" + m_productId; }
    std::string blobPath(const std::string& blobName) const { return blobRoot() + "/" + blobName; }

    // Generation-1 files: each content is one chunk of the blob `blobName`, back to back, stored
    // as they are.
    std::vector<std::unique_ptr<content_system_base::GameFile>>
    blobFiles(const std::string& blobName, const std::vector<std::pair<std::string, std::string>>& contents)
    {
        std::vector<std::unique_ptr<content_system_base::GameFile>> files;
        std::string blob;
        for (const auto& [path, content] : contents) {
            auto file = std::make_unique<content_system_base::GameFile>(
                path, hashing::md5StringHasher(content), fundamentals::nullOpt, fundamentals::nullOpt,
                content_system_base::InstallFileAttributes::None);
            if (!content.empty()) {
                const std::string hash = hashing::md5StringHasher(content);
                file->addChunk(m_productId + "/main/" + blobName, hash, content.size(), hash, content.size(),
                               blob.size(), 0);
            }
            blob += content;
            files.push_back(std::move(file));
        }
        m_cdn.putObject(blobPath(blobName), blob);
        return files;
    }

    // The product's secure link lists these endpoints (index, priority, maximum failures,
    // fallback only) below the root.
    void answerSecureLink(const std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t, bool>>& endpoints,
                          const std::string& root)
    {
        std::string urls;
        for (const auto& [endpoint, priority, maxFails, fallbackOnly] : endpoints) {
            urls += (urls.empty() ? "" : ", ") + m_cdn.cdnEntryJson(endpoint, root, priority, maxFails, fallbackOnly);
        }
        m_cdn.contentService().on("/products/" + m_productId + "/secure_link", [urls](const auto&) {
            return test_support::ScriptedResponse::json(200, "{\"urls\": [" + urls + "]}");
        });
    }

    // The "Range" texts of the sub-chunks of a stored chunk of `size` bytes at `offset`.
    static std::vector<std::string> ranges(std::uint64_t offset, std::uint64_t size, std::uint64_t subChunkSize)
    {
        std::vector<std::string> texts;
        for (std::uint64_t start = 0; start < size; start += subChunkSize) {
            const std::uint64_t last = std::min(size, start + subChunkSize) - 1;
            texts.push_back("bytes=" + std::to_string(offset + start) + "-" + std::to_string(offset + last));
        }
        return texts;
    }

    // How often the range of the object was served, summed over every endpoint.
    int servedEverywhere(const std::string& path, const std::string& range) const
    {
        int count = 0;
        for (std::size_t endpoint = 0; endpoint < m_cdn.endpointCount(); ++endpoint) {
            count += m_cdn.served(endpoint, path, range);
        }
        return count;
    }

private:
    test_support::LocalCdn& m_cdn;
    std::string m_productId;
};

// What the download logs as it begins to wait for the network, and as a CDN leaves the pool.
inline constexpr const char* waitingLine = "Waiting for the network: no CDN answered for";
inline constexpr const char* removedLine = "It will be removed from the pool.";

// Sets the downloads' receive time-out in the machine-wide configuration of the test's home; the
// file goes again when the returned guard ends, however the case ends, so that no later case of
// the process reads it.
[[nodiscard]] inline fundamentals::ScopeExecutor scopedReceiveTimeout(int seconds)
{
    const std::filesystem::path configuration(fundamentals::constants::globalConfigurationFilePath);
    std::filesystem::create_directories(configuration.parent_path());
    // Written whole or not at all (a temporary renamed), and said where it fails: a case that
    // ran with the default time-out instead would fail later for a reason that misleads.
    const std::filesystem::path written(configuration.string() + ".new");
    {
        std::ofstream stream(written);
        stream << R"({"downloadRecieveTimeout": )" << seconds << "}";
        stream.close();
        if (!stream) {
            ADD_FAILURE() << "the receive time-out could not be written to " << written;
        }
    }
    std::error_code renamed;
    std::filesystem::rename(written, configuration, renamed);
    if (renamed) {
        ADD_FAILURE() << "the receive time-out could not be put in place at " << configuration << ": "
                      << renamed.message();
    }
    return fundamentals::ScopeExecutor("remove the receive time-out", [configuration] {
        std::error_code ignored;
        std::filesystem::remove(configuration, ignored);
    });
}

// Shorter time-outs and back-offs, each a fifth of the client's (with a receive time-out of one
// second), so that a long stall is shown in a fifth of its time: the same rounds of time-outs and
// back-offs, and a limit that only a download that waits for good reaches.
inline const internals::downloader::NetworkWait::Policy fifth{std::chrono::milliseconds(200), std::chrono::seconds(2),
                                                              std::chrono::minutes(6)};

// Every file the build expects in the folder, with the bytes it expects.
inline void expectFilesOfBuildIn(const DownloadTestBuild& build, const std::filesystem::path& folder)
{
    for (const auto& [path, bytes] : build.expectedFiles()) {
        std::ifstream stream(folder / path, std::ios::binary);
        EXPECT_EQ(hashing::md5StringHasher(
                      std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>())),
                  hashing::md5StringHasher(bytes))
            << path;
    }
}

// A download folder, the local CDN with the product's secure link to all three endpoints, and a
// downloader run over hand-built contents with every signal it emits recorded.
class FileDownloaderRunFixture : public testing::Test {
protected:
    static constexpr std::uint64_t subChunkSize = 4096;
    static constexpr const char* productId = "1207";

    struct ProgressEvent {
        std::chrono::steady_clock::time_point at;
        ProgressUpdate update;
    };
    struct SizesEvent {
        std::uint64_t uncompressed = 0;
        std::uint64_t download = 0;
        std::uint64_t diffPatch = 0;
    };

    FileDownloaderRunFixture()
    {
        std::ofstream(folder / "config.json") << "{\"subChunkSize\": " << subChunkSize << "}";
        std::filesystem::create_directories(downloadFolder());
        problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    std::string downloadFolder() const { return (folder / "download").string(); }
    std::filesystem::path finalPath(const std::string& installPath) const
    {
        return std::filesystem::path(downloadFolder()) / installPath;
    }
    internals::SubChunkCalculator calculator() const
    {
        return internals::SubChunkCalculator((folder / "config.json").string());
    }

    // Every endpoint a primary of equal weight.
    void secureLinkToAllEndpoints(std::uint32_t maxFails = 50)
    {
        ranges.answerSecureLink({{0, 1, maxFails, false}, {1, 1, maxFails, false}, {2, 1, maxFails, false}},
                                build.storeRoot());
    }

    // Every sub-chunk range of every chunk of the build's files was asked for exactly once over all
    // endpoints, and nothing else of its object.
    void expectEachRangeServedOnce(const ProductContents& contents) const
    {
        std::map<std::string, int> expectedPerObject;
        for (const auto& file : contents.base()) {
            const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get());
            for (const auto& chunk :
                 physical != nullptr ? physical->chunks() : std::vector<content_system_base::FileChunk>()) {
                const std::string path = build.objectPath(chunk);
                for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
                    EXPECT_EQ(ranges.servedEverywhere(path, range), 1) << file->installPathFileName() << " " << range;
                    ++expectedPerObject[path];
                }
            }
        }
        for (const auto& [path, count] : expectedPerObject) {
            EXPECT_EQ(cdn.servedAnywhere(path), count) << path;
        }
    }

    std::unique_ptr<internals::FileDownloader> makeDownloader(const DiffPatcherInterface* patcher = nullptr,
                                                              const std::string& installedPath = std::string())
    {
        auto downloader = std::make_unique<internals::FileDownloader>(fundamentals::ProductId(productId), 77,
                                                                      downloadFolder(), sender, abort, pause,
                                                                      installedPath, patcher, 0.55F, calculator());
        QObject::connect(downloader.get(), &internals::FileDownloader::progressEvent,
                         [this](const ProgressUpdate& update) {
                             progressEvents.push_back({std::chrono::steady_clock::now(), update});
                         });
        QObject::connect(downloader.get(), &internals::FileDownloader::downloadSizesCalculationEvent,
                         [this](std::uint64_t uncompressed, std::uint64_t download, std::uint64_t diffPatch) {
                             sizesEvents.push_back({uncompressed, download, diffPatch});
                         });
        return downloader;
    }

    void retrieve(const ProductContents& contents, const DiffPatcherInterface* patcher = nullptr,
                  const std::string& installedPath = std::string())
    {
        auto downloader = makeDownloader(patcher, installedPath);
        downloader->retrieve(contents, metrics);
    }

    // Every file of the build's base at its final path with the bytes the build expects.
    void expectFilesAsBuilt() const
    {
        for (const auto& file : build.contents().base()) {
            const auto expected = build.expectedFiles().find(file->installPathFileName());
            if (expected != build.expectedFiles().end()) {
                EXPECT_EQ(md5Of(file->installPathFileName()), hashing::md5StringHasher(expected->second))
                    << file->installPathFileName();
            }
        }
    }

    // Every file below the download folder whose name ends with the suffix.
    std::vector<std::string> filesEndingWith(const std::string& suffix) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(downloadFolder())) {
            const std::string name = entry.path().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found.push_back(name);
            }
        }
        return found;
    }

    std::string md5Of(const std::string& installPath) const
    {
        std::ifstream stream(finalPath(installPath), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        return stream ? hashing::md5StringHasher(bytes) : std::string("missing");
    }

    test_support::TemporaryDirectory folder;
    test_support::LocalCdn cdn;
    CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    internals::CdnMetrics metrics =
        internals::CdnMetrics::install(fundamentals::stdChronoClock, fundamentals::ProductId(productId),
                                       internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    DownloadTestBuild build{cdn, fundamentals::ProductId(productId)};
    CdnChunkRanges ranges{cdn, productId};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    std::vector<ProgressEvent> progressEvents;
    std::vector<SizesEvent> sizesEvents;
};

}  // namespace tolvan::content_system::testing_support
