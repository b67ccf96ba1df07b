#pragma once

#include "test_support/LocalCdn.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support {

// One entry of a generation-1 depot manifest. A file's bytes are stored in its depot's blob at the
// next free offset; directories and links have none.
struct Generation1TestFile {
    std::string path;
    std::string content;
    bool executable = false;
    bool hidden = false;
    bool support = false;
    bool directory = false;
    std::optional<std::string> symlinkTarget;
    // Given: the entry's JSON text exactly, for entries the client must refuse.
    std::optional<std::string> rawEntryJson;
};

// A game depot: its manifest lists the files, whose bytes lie in one blob.
struct Generation1TestDepot {
    Generation1TestDepot() = default;
    Generation1TestDepot(std::vector<std::string> gameIds_, std::optional<std::vector<std::string>> languages_,
                         std::vector<Generation1TestFile> files_)
        : gameIds(std::move(gameIds_)), languages(std::move(languages_)), files(std::move(files_))
    {
    }

    std::vector<std::string> gameIds;
    // Absent: the entry has no "languages".
    std::optional<std::vector<std::string>> languages;
    std::vector<Generation1TestFile> files;
    // Empty: "depot-{index}.json".
    std::string manifestName;
    // Absent: the sum of the file sizes.
    std::optional<std::uint64_t> size;
};

// A redistributable: a "redist" entry of the product's depots and a depot of the redistributables
// repository that serves it.
struct Generation1TestRedistributable {
    std::string id;
    std::optional<std::vector<std::string>> languages;
    // Empty: the key is left out.
    std::string executable;
    std::string argument;
    std::optional<std::string> targetDir;
    std::vector<Generation1TestFile> files;
};

struct Generation1TestProduct {
    std::string id;
    std::string name;
};

struct Generation1TestBuildSpec {
    std::string productId = "1207";
    std::uint64_t buildId = 51;
    std::uint64_t timestamp = 1400000000;
    std::string versionName = "1.0";
    std::string installDirectory = "Tolvan Test Game";
    // The "gameIDs" of the manifest; empty: the product alone, named "Tolvan Test Game".
    std::vector<Generation1TestProduct> products;
    std::vector<Generation1TestDepot> depots;
    std::vector<Generation1TestRedistributable> redistributables;
    // ("executable", "argument") of "support_commands"; none: the key is left out.
    std::vector<std::pair<std::string, std::string>> supportCommands;
    std::optional<bool> disableSync;
    std::vector<std::string> tags;
    std::uint64_t redistributablesTimestamp = 1300000000;
};

// A generation-1 build as the content service and the CDNs serve it: a plain-JSON repository
// manifest, one plain depot manifest and one blob per depot holding the files at offsets, and a
// redistributables repository with the depots of its redistributables. Objects lie on the local
// CDN; the content service answers the builds list, the manifest directory links ("/open_link"),
// the redistributables repository link ("/redists/repository") and the secure links of the
// product's and the redistributables' blobs. Owns those content-service paths.
class TestBuildGeneration1 {
public:
    static constexpr const char* root = "/content-system/v1";

    TestBuildGeneration1(LocalCdn& cdn, Generation1TestBuildSpec spec);

    const Generation1TestBuildSpec& spec() const { return m_spec; }
    const std::string& repositoryManifestJson() const { return m_repositoryManifest; }
    const std::string& redistributablesRepositoryJson() const { return m_redistributablesRepository; }
    std::string repositoryManifestPath() const;
    std::string depotManifestPath(std::size_t depot) const;
    std::string depotManifestName(std::size_t depot) const;
    std::string redistributableManifestPath(std::size_t redistributable) const;
    std::string blobPath(std::size_t depot) const;
    std::string redistributableBlobPath(std::size_t redistributable) const;
    // A file's chunk source, as its entry names it.
    std::string blobSource(std::size_t depot) const;
    std::string redistributableBlobSource(std::size_t redistributable) const;
    std::uint64_t offsetOf(std::size_t depot, std::size_t file) const;

    // One element of a builds list's "items" for this build, with further members.
    std::string buildItemJson(const std::string& extraMembers = "") const;
    // The builds list answer of the given items.
    static std::string buildsListJson(const std::vector<std::string>& items);
    // Answers the product's builds list request with these items (default: this build alone).
    void serveBuildsList(std::vector<std::string> items = {});
    // Replaces the repository manifest the CDN serves.
    void publishRepositoryManifest(std::string text);

    // MD5 of the bytes in lower-case hexadecimal.
    static std::string md5Of(const std::string& bytes);

private:
    void publish();
    void serveContentService();

    Generation1TestBuildSpec m_spec;
    LocalCdn& m_cdn;
    std::string m_repositoryManifest;
    std::string m_redistributablesRepository;
    std::vector<std::vector<std::uint64_t>> m_offsets;
};

}  // namespace tolvan::test_support
