#pragma once

#include "content_system/ProductContents.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <map>
#include <string>
#include <unordered_map>

namespace Poco {
class Path;
}
namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::offline_products {

// The MD5s of one product's files as its hash database lists them ("qovgame-{id}.hashdb" in the
// game's "Contents/Resources": a ZIP holding one table of 1056-byte entries), by normalised path
// relative to the installation folder. An entry that would lead out of the installation folder
// (a ".." segment, a drive) is dropped, so every key names a place inside it. A plain value.
class FileHashDb {
public:
    // Adds the file's entries (a later one wins a key); false, after a warning, when the file is
    // missing, no ZIP or its table is unusable.
    bool import(const std::string& path);
    // The MD5 listed for the path; empty when none is.
    fundamentals::Optional<std::string> fileHash(const std::string& path) const;
    const std::map<std::string, std::string>& allFileHashes() const { return m_hashes; }

private:
    std::map<std::string, std::string> m_hashes;
};

using FileHashDbs = std::unordered_map<fundamentals::GameReleaseKey, FileHashDb>;

// The files of `contents` that are installed: game, dependency files and small-files containers
// take their MD5 from the product's hash database when it lists them (unless `rehash`), support
// files are always hashed; only sizes are read otherwise. Empty contents (no product id) when
// aborted.
content_system::ProductContents detectInstalledFiles(const Poco::Path& installationPath, const Poco::Path& supportPath,
                                                     const Poco::Path& dependenciesPath,
                                                     const content_system::ProductContents& contents,
                                                     const fundamentals::AbortSignal& abort,
                                                     const fundamentals::PauseSignal& pause, const bool& rehash);

// Every hash database directly in the folder, by the store's release key of its product; a file
// that cannot be read is used empty, the first of one product is kept. TracedError for a name
// without a product id.
FileHashDbs importProductHashDbs(const std::string& directory, const fundamentals::AbortSignal& abort);

// Contents made of the databases' entries alone: game files of the base key's product and of its
// DLCs, with MD5s but no sizes; empty contents when aborted.
content_system::ProductContents synthesizeProductContentsFromHashDbs(const fundamentals::GameReleaseKey& baseKey,
                                                                     const FileHashDbs& databases,
                                                                     const fundamentals::AbortSignal& abort);

}  // namespace tolvan::offline_products
