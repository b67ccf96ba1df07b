#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support {
class LocalCdn;
class TestBuildGeneration1;
class TestDependenciesRepository;
}  // namespace tolvan::test_support

namespace tolvan::test_support::local_services {

// The products of the sample catalogue.
inline constexpr const char* sampleGameId = "1701";
inline constexpr const char* sampleGameName = "Harbour Lights";
inline constexpr const char* sampleDlcId = "1702";
inline constexpr const char* sampleDlcName = "Harbour Lights: Northern Isles";
inline constexpr const char* sampleOlderGameId = "1801";
inline constexpr const char* sampleOlderGameName = "Tiny Lantern";
inline constexpr std::uint64_t sampleOlderBuildId = 5001;
inline constexpr std::uint64_t sampleNewerBuildId = 5002;
inline constexpr std::uint64_t sampleOlderGameBuildId = 61;
inline constexpr std::uint64_t defaultSampleGameSize = std::uint64_t{512} * 1024 * 1024;

// The files of the small generation-1 game, by their paths below its folder, with their contents.
std::vector<std::pair<std::string, std::string>> sampleOlderGameFiles();

// The sample game's credentials of the cloud storage and the remote configuration, which its builds'
// repository manifests carry, and where it keeps its saves.
inline constexpr const char* sampleGameClientId = "harbour-lights";
inline constexpr const char* sampleGameClientSecret = "harbour-lights-sample-secret";
inline constexpr const char* sampleGameSavesLocation = "<?HOME?>/.local/share/Harbour Lights/saves";

// The path of the sample game's executable below its folder: the program "tolvan-sample-game".
inline constexpr const char* sampleGameExecutable = "bin/harbour-lights-game";

// One published generation-2 build of the sample game.
struct SampleBuild {
    std::uint64_t buildId = 0;
    std::string versionName;
    std::string datePublished;
    // The repository manifest's path on the CDN endpoints.
    std::string manifestPath;
};

// The sample catalogue the local services serve: a generation-2 game of about `gameSize` bytes of
// game-like data (base game and one DLC, two builds, the newer one reachable from the older by an
// xdelta3 diff patch) and a small generation-1 game. The generation-2 objects are made once,
// deterministically, into the data folder ("objects/" and the index "catalogue.json", written
// last) and loaded from there on later starts; a folder whose index is missing, of another size or
// whose objects do not match their names is made anew. The content service's answers (builds
// lists, secure links, diff patches, the dependencies repository) are served on the CDN's
// content service with the CDN's current addresses. The game's executable is the program
// `gameProgram` names (both builds have it, in a depot of its own); a catalogue made with another
// program is made anew.
class SampleCatalogue {
public:
    // The builds list names the builds up to `newestListedBuild` (0: all of them); the others' objects
    // are served all the same.
    SampleCatalogue(LocalCdn& cdn, const std::filesystem::path& dataFolder, std::uint64_t gameSize,
                    const std::filesystem::path& gameProgram, std::uint64_t newestListedBuild = 0);
    ~SampleCatalogue();
    SampleCatalogue(const SampleCatalogue&) = delete;
    SampleCatalogue& operator=(const SampleCatalogue&) = delete;

    // Whether this start made the catalogue (rather than loading it).
    bool generated() const { return m_generated; }
    const std::vector<SampleBuild>& builds() const { return m_builds; }
    const std::string& patchManifestPath() const { return m_patchManifestPath; }
    // The install size of the sample game's newest build with its DLC, in bytes.
    std::uint64_t newestBuildSize() const { return m_newestBuildSize; }

    // The builds of the catalogue made in the folder earlier, newest first; none without one.
    static std::vector<SampleBuild> storedBuilds(const std::filesystem::path& dataFolder);
    // The bytes of an object of that catalogue, as the CDNs serve them; throws when it is missing.
    static std::string storedObject(const std::filesystem::path& dataFolder, const std::string& path);

private:
    void generate(const std::filesystem::path& dataFolder, std::uint64_t gameSize, const std::string& program);
    bool load(const std::filesystem::path& dataFolder, std::uint64_t gameSize, const std::string& program);
    void serve(std::uint64_t newestListedBuild);

    LocalCdn& m_cdn;
    bool m_generated = false;
    std::vector<SampleBuild> m_builds;
    std::string m_patchManifestPath;
    std::uint64_t m_newestBuildSize = 0;
    std::unique_ptr<TestDependenciesRepository> m_dependencies;
    std::unique_ptr<TestBuildGeneration1> m_olderGame;
};

}  // namespace tolvan::test_support::local_services
