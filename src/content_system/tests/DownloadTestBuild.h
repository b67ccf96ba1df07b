#pragma once

// Header only: the download tests and the install benchmark build their products with it.

#include "compression/Compression.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "hashing/Hashing.h"
#include "test_support/GameLikeBytes.h"
#include "test_support/LocalCdn.h"
#include "test_support/Xdelta3.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::content_system::testing_support {

using test_support::gameLikeBytes;

// Bytes that do not compress: their stored form is larger than the bytes themselves.
inline std::string randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// A generation-2 build whose chunks the local CDN holds: every chunk compressed on its own and
// stored under its compressed MD5 below the product's store root, as the secure links of the
// content service lead there. Keeps the expected bytes of every file it made.
class DownloadTestBuild {
public:
    explicit DownloadTestBuild(test_support::LocalCdn& cdn,
                               fundamentals::ProductId productId = fundamentals::ProductId("1207"),
                               std::uint64_t buildId = 77)
        : m_cdn(cdn), m_contents(productId, 2, buildId, fundamentals::language::Language("en-US"), "1.0"),
          m_storeRoot("/content-system/v2/store/" + productId.str()),
          m_patchesRoot("/content-system/v2/patches/" + productId.str())
    {
    }

    // A game file with the bytes, cut into chunks of `chunkSize` uncompressed bytes.
    const content_system_base::GameFile& addFile(const std::string& path, const std::string& bytes,
                                                 std::size_t chunkSize)
    {
        auto file = makeGameFile(path, bytes, chunkSize, {}, true);
        const auto& result = *file;
        m_contents.addBaseContent(std::move(file));
        return result;
    }

    // A small-files container holding the members (path, bytes) one after the other; the members
    // are in the build as files of their own with references into it, and are never on the CDN.
    const content_system_base::SmallFilesContainer&
    addContainer(const std::vector<std::pair<std::string, std::string>>& members, std::size_t chunkSize)
    {
        std::string packed;
        for (const auto& member : members) {
            packed += member.second;
        }
        const std::string md5 = hashing::md5StringHasher(packed);
        auto container = std::make_unique<content_system_base::SmallFilesContainer>(md5, fundamentals::nullOpt, false);
        addChunks(*container, packed, chunkSize, true);
        m_expected[md5] = packed;
        const auto& result = *container;
        m_contents.addBaseContent(std::move(container));
        std::uint64_t offset = 0;
        for (const auto& [path, bytes] : members) {
            m_contents.addBaseContent(makeGameFile(
                path, bytes, chunkSize, content_system_base::SfcReference{md5, offset, bytes.size()}, false));
            offset += bytes.size();
        }
        return result;
    }

    // Called with the stored and the plain bytes of every chunk put on the CDN from now on.
    using ChunkObserver = std::function<void(const std::string& stored, const std::string& plain)>;
    void observeChunks(ChunkObserver observer) { m_chunkObserver = std::move(observer); }

    struct PatchedFile {
        std::string path;
        std::string installed;
        std::string target;
    };

    // Files the build changes by xdelta3 patches packed in one small-files container: the
    // installed bytes go into the installed folder, the targets are in the build (their chunks on
    // the CDN, where a download of them would show) marked as made by their patch, and the
    // container of patches lies below the patches root.
    const content_system_base::SmallFilesContainer& addPatchContainer(const std::vector<PatchedFile>& files,
                                                                      const std::filesystem::path& installedFolder)
    {
        std::vector<std::pair<std::unique_ptr<content_system_base::DiffPatchFile>, std::string>> patches;
        std::string packed;
        for (const auto& file : files) {
            std::filesystem::create_directories((installedFolder / file.path).parent_path());
            std::ofstream(installedFolder / file.path, std::ios::binary) << file.installed;
            const std::string patch = test_support::makeXdelta3Patch(file.installed, file.target);
            auto target = makeGameFile(file.path, file.target, 1 << 20, {}, true);
            target->diffPatchHash = hashing::md5StringHasher(patch);
            auto patchFile = std::make_unique<content_system_base::DiffPatchFile>(
                hashing::md5StringHasher(patch), fundamentals::nullOpt, hashing::md5StringHasher(file.installed),
                file.path, target->md5(), file.path, content_system_base::DiffPatchAlgorithm::Xdelta3,
                content_system_base::SfcReference{"", packed.size(), patch.size()});
            addChunks(*patchFile, patch, 1 << 20, false);
            m_expected[patchFile->installPathFileName()] = patch;
            m_contents.addBaseContent(std::move(target));
            packed += patch;
            patches.emplace_back(std::move(patchFile), patch);
        }
        const std::string md5 = hashing::md5StringHasher(packed);
        auto container = std::make_unique<content_system_base::SmallFilesContainer>(md5, fundamentals::nullOpt, true);
        addChunks(*container, packed, 1 << 20, true, m_patchesRoot);
        m_expected[md5] = packed;
        const auto& result = *container;
        m_contents.addBaseContent(std::move(container));
        std::uint64_t offset = 0;
        for (auto& [patchFile, bytes] : patches) {
            // The reference names the container, whose MD5 is known only now.
            auto placed = std::make_unique<content_system_base::DiffPatchFile>(
                patchFile->md5(), fundamentals::nullOpt, patchFile->sourceFileHash(), patchFile->sourceFilePath(),
                patchFile->targetFileHash(), patchFile->targetFilePath(), patchFile->algorithm(),
                content_system_base::SfcReference{md5, offset, bytes.size()});
            addChunks(*placed, bytes, 1 << 20, false);
            offset += bytes.size();
            m_contents.addBaseContent(std::move(placed));
        }
        return result;
    }

    const std::string& patchesRoot() const { return m_patchesRoot; }

    ProductContents& contents() { return m_contents; }
    const ProductContents& contents() const { return m_contents; }
    const std::string& storeRoot() const { return m_storeRoot; }
    std::string objectPath(const content_system_base::FileChunk& chunk) const
    {
        return m_storeRoot + "/" + internals::createHashDerivedUri(chunk.compressedHash());
    }
    // The bytes a file of the build must end with, by install path.
    const std::map<std::string, std::string>& expectedFiles() const { return m_expected; }

    // The content service answers the product's secure link with these endpoints, in priority order.
    // The link asked for with the patches root leads below the patches root.
    void answerSecureLink(const std::vector<std::size_t>& endpoints = {0})
    {
        std::string store;
        std::string patches;
        std::uint32_t priority = 1;
        for (const std::size_t endpoint : endpoints) {
            store += (store.empty() ? "" : ", ") + m_cdn.cdnEntryJson(endpoint, m_storeRoot, priority, 200);
            patches += (patches.empty() ? "" : ", ") + m_cdn.cdnEntryJson(endpoint, m_patchesRoot, priority, 200);
            ++priority;
        }
        m_cdn.contentService().on("/products/" + m_contents.productId().str() + "/secure_link",
                                  [store, patches](const test_support::RecordedRequest& request) {
                                      const bool forPatches =
                                          request.query.find("root=%2Fpatches%2Fstore") != std::string::npos;
                                      return test_support::ScriptedResponse::json(
                                          200, "{\"urls\": [" + (forPatches ? patches : store) + "]}");
                                  });
    }

private:
    std::unique_ptr<content_system_base::GameFile>
    makeGameFile(const std::string& path, const std::string& bytes, std::size_t chunkSize,
                 fundamentals::Optional<content_system_base::SfcReference> sfc, bool onCdn)
    {
        auto file = std::make_unique<content_system_base::GameFile>(path, hashing::md5StringHasher(bytes),
                                                                    fundamentals::nullOpt, std::move(sfc),
                                                                    content_system_base::InstallFileAttributes::None);
        addChunks(*file, bytes, chunkSize, onCdn);
        m_expected[path] = bytes;
        return file;
    }

    void addChunks(content_system_base::PhysicalFile& file, const std::string& bytes, std::size_t chunkSize, bool onCdn,
                   const std::string& root = {})
    {
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
            const std::string piece = bytes.substr(offset, chunkSize);
            std::string stored = compression::compress(piece);
            const std::string storedMd5 = hashing::md5StringHasher(stored);
            file.addChunk(storedMd5, storedMd5, stored.size(), hashing::md5StringHasher(piece), piece.size(), 0,
                          offset);
            if (onCdn && m_chunkObserver) {
                m_chunkObserver(stored, piece);
            }
            if (onCdn) {
                m_cdn.putObject((root.empty() ? m_storeRoot : root) + "/" + internals::createHashDerivedUri(storedMd5),
                                std::move(stored));
            }
        }
    }

    test_support::LocalCdn& m_cdn;
    ProductContents m_contents;
    std::string m_storeRoot;
    std::string m_patchesRoot;
    std::map<std::string, std::string> m_expected;
    ChunkObserver m_chunkObserver;
};

}  // namespace tolvan::content_system::testing_support
