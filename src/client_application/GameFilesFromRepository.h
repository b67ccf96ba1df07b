#pragma once

#include "content_system/ProductContents.h"
#include "file_system/Path.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstddef>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvan::offline_products {
class ProjectJson;
}
namespace tolvan::product_management {
class InstalledProduct;
}

// Switching an installed game to another language straight from a game repository: a local folder
// that holds, one folder per depot, the files of every language, system and DLC of the game. The
// decision is made per depot from its conditions and file list; nothing is downloaded or hashed.
// Files are moved out of the repository into the install folder and deleted from the install
// folder only through the walks below those two roots, so a link inside either never carries a
// change out of them.
namespace tolvan::client_application {

// What one depot, or the whole update once merged, does to files.
struct RepositoryFileOperations {
    // Destination in the install folder → source in the repository.
    std::map<file_system::Path, file_system::Path> moves;
    // Files of the install folder to delete.
    std::set<file_system::Path> deletes;
};

// A finished file phase: the installed files as they were read, for the caller to record again,
// and the language the files now are in.
struct RepositoryFileUpdate {
    content_system::ProductContents installedFiles;
    fundamentals::language::Language language;
};

// Why the depot folder may not be used (absolute, climbing out of the repository, or a link at
// some step below the repository), or empty when it lies inside the repository.
fundamentals::Optional<std::string> depotFolderProblem(const file_system::Path& repositoryDirectory,
                                                       const file_system::Path& folder);

// The number of files one perform task handles: the configured value, or 250 (with the warning of
// an unreadable value) when it is below 1.
std::size_t repositoryFilesPerTask();

// Moves the files of the depots that carry the newly chosen language into the install folder and
// deletes those that belong only to the installed language. Empty when the chosen language is the
// installed one (the installed files are not waited for then). Blocking; call it from a worker
// thread. Throws the language choice's error, the first failing depot's error (before any file
// changed) or the first failing perform chunk's error (files already moved stay moved).
fundamentals::Optional<RepositoryFileUpdate> updateGameFilesFromRepository(
    const product_management::InstalledProduct& installedProduct,
    std::future<content_system::ProductContents> installedFiles, const offline_products::ProjectJson& description,
    const std::set<fundamentals::ProductId>& includeSet, const file_system::Path& repositoryDirectory,
    const fundamentals::language::Language& language);

namespace internals {
using fundamentals::container_algorithms::splitIntoChunks;
}  // namespace internals

}  // namespace tolvan::client_application
