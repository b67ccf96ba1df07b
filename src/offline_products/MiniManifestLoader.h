#pragma once

#include "file_system/DirectoryListing.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "offline_products/LaunchAction.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestErrors.h"

#include <optional>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::offline_products {

// One mini-manifest file's record, owned by the load in progress.
struct RawMiniManifest {
    fundamentals::ProductId gameId;
    fundamentals::ProductId rootGameId;
    std::string language;
    std::string name;
    std::string workingDir;
    std::vector<LaunchAction> launchActions;
    std::string filePath;
    // Read so that a malformed value fails the file; never merged, never logged.
    std::string clientId;
    std::string clientSecret;
    fundamentals::Optional<unsigned long long> buildId;
};

// The mini-manifest folder of one installation read ahead of its load: the folder's mini-manifests
// and build-id files as one listing found them, the bytes of every listed file (empty where a
// file could not be read), the records of the texts in the plain form and whether the files of
// their primary play tasks are there. Reading it logs nothing; the load that takes it logs and
// decides as if it had read the folder itself.
struct MiniManifestFolderReading {
    std::vector<file_system::PatternMatch> miniManifests;
    std::vector<fundamentals::Optional<std::string>> miniManifestTexts;
    // Of each text, its record when the text has the plain form; either one per text or none, when
    // the texts were not read for them (the load then reads them itself).
    std::vector<std::optional<RawMiniManifest>> plainRecords;
    // Of the primary play tasks of those records.
    PlayTaskFileChecks primaryFiles;
    std::vector<file_system::PatternMatch> buildIdFiles;
    // Of the first build-id file only, the one a load reads.
    fundamentals::Optional<std::string> buildIdText;
};

// Lists the installation's mini-manifest folder, reads its files, the records of their plain texts
// and looks for the files of those records' primary play tasks; nothing throws.
MiniManifestFolderReading readMiniManifestFolder(const std::string& installationPath);

// Reads the mini-manifests of one installation ("Contents/Resources" of the game's folder), merges
// the base game's and every DLC's into one MiniManifestContents, takes the build id of the build-id
// file and checks the result. Runs on the caller's thread and keeps nothing between loads.
class MiniManifestLoader {
public:
    using RawMiniManifest = offline_products::RawMiniManifest;

    MiniManifestLoader(fundamentals::Optional<fundamentals::ProductId> expectedProductId, std::string installationPath);
    // A load from files read ahead of it instead of the folder itself.
    MiniManifestLoader(fundamentals::Optional<fundamentals::ProductId> expectedProductId, std::string installationPath,
                       MiniManifestFolderReading readAhead);

    // Throws NoMiniManifestFoundError when no file can be read or parsed, MiniManifestLoadingError for
    // every other failure. A file that is no JSON object is set aside with a Warning and reported
    // (the beginning of its text, its secrets masked); the other files still make the contents.
    MiniManifestContents loadMiniManifests();
    void parseRawMiniManifest(const Poco::JSON::Object& object, RawMiniManifest& raw) const;
    static void mergeRawMiniManifestIntoContents(const RawMiniManifest& raw, MiniManifestContents& contents);
    // The same, the record's launch actions moved into the contents.
    static void mergeRawMiniManifestIntoContents(RawMiniManifest&& raw, MiniManifestContents& contents);

private:
    // The first of the build-id files found beside the mini-manifests, if any.
    void applyBuildIdFile(const std::string& searchFolder, const std::vector<file_system::PatternMatch>& files,
                          const fundamentals::Optional<std::string>& text, MiniManifestContents& contents) const;

    fundamentals::Optional<fundamentals::ProductId> m_expectedProductId;
    std::string m_installationPath;
    fundamentals::Optional<MiniManifestFolderReading> m_readAhead;
};

}  // namespace tolvan::offline_products
