/*
 * Switches an installed game to another language with files from a local repository: files of the
 * new language are moved into the install folder, and files only the old language needs are
 * deleted. The work has two phases. First, one task per depot lists files and returns a plan of
 * moves and deletes, touching nothing. Then the plans are merged, freed of conflicts, cut into
 * chunks and carried out by a second batch of tasks. The tasks share no mutable state, and
 * failures travel as exceptions, while an empty result means the game already has the language.
 */
#include "client_application/GameFilesFromRepository.h"

#include "content_system/Depot.h"
#include "content_system/LanguageSelection.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "fundamentals/Constants.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/UnsafePathError.h"
#include "offline_products/ProjectJson.h"
#include "preferences/ConfigPreferences.h"
#include "product_management/InstalledProduct.h"
#include "service_library/Logger.h"
#include "threads/BoundedTasks.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tolvan::client_application {

using file_system::Path;
using fundamentals::language::Language;
using service_library::Logger;

namespace {

// Used by repositoryFilesPerTask when the configured number is 0.
constexpr std::size_t repositoryDefaultFilesPerTask = 250;
// Absolute and cleaned, never lower-cased: the install folder's names are matched as they are
// spelled, since the file systems the client runs on tell letter cases apart.
constexpr auto repositoryNormalization = Path::NormalizationFlags::None;

// Joins the ids for log lines: two ids 1 and 2 give "1, 2", and an empty set gives an empty text.
std::string repositoryIdsText(const std::set<fundamentals::ProductId>& ids)
{
    std::string text;
    for (const auto& id : ids) {
        text += (text.empty() ? "" : ", ") + id.str();
    }
    return text;
}

// Every regular file below the folder; links are never followed nor listed, so a link inside the
// repository cannot bring files from elsewhere into the game. Throws FileError when the folder
// cannot be read.
std::vector<Path> repositoryListFiles(const Path& folder)
{
    namespace fs = std::filesystem;
    std::vector<Path> files;
    std::error_code error;
    // With no options set, a subfolder that may not be read is an error instead of being skipped,
    // and links to folders are not descended into.
    fs::recursive_directory_iterator entries(fs::path(folder.string()), fs::directory_options::none, error);
    if (error) {
        throw file_system::FileError(folder, "Cannot list the depot folder: " + error.message());
    }
    for (const fs::recursive_directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            throw file_system::FileError(folder, "Cannot list the depot folder: " + error.message());
        }
        const auto status = entries->symlink_status(error);
        if (!error && fs::is_regular_file(status)) {
            files.emplace_back(entries->path().string());
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop simply stops.
    // Without this check a listing cut short would pass as complete, and the game would get only
    // part of the depot.
    if (error) {
        throw file_system::FileError(folder, "Cannot list the depot folder: " + error.message());
    }
    return files;
}

// What one depot's task needs, held by value so that the task owns its copies and reads nothing
// from the description while it runs.
struct RepositoryDepotInput {
    Path installFolder;
    Language installedLanguage;
    Path repositoryDirectory;
    offline_products::ProjectJsonDepot depot;
    Language chosenLanguage;
};

// A depot in the neutral language matches whatever language is asked for. It therefore matches
// both the chosen and the installed one, and repositoryDepotOperations leaves its files alone.
bool repositoryMatchesLanguage(const content_system::Depot& depot, const Language& language)
{
    return depot.languages.contains(language) || depot.languages.contains(Language::NeutralLanguage);
}

// Plans one depot without changing a file. The depot must fit the system and bitness; then the
// languages decide. Going from German to French, a French depot yields moves, a German one
// deletes, and one that has both languages, or neither, yields nothing. For a delete the depot's
// files serve only as a list of names: the files removed are those at the same places in the
// install folder.
RepositoryFileOperations repositoryDepotOperations(const RepositoryDepotInput& input)
{
    const auto& depot = input.depot;
    const fundamentals::ScopeTimer timer(
        fmt::format("updateGameFromRepository -- depotFileOperations for '{}'", toText(depot)));
    RepositoryFileOperations operations;
    const auto system = fundamentals::platform::operatingSystem();
    if (!content_system::depotMatches(depot, system)) {
        Logger::Info("Skipping depot, because it doesn't match the OS ({}): {}", system, toText(depot));
        return operations;
    }
    const auto bitness = fundamentals::platform::osBitness();
    if (!content_system::depotMatches(depot, bitness)) {
        Logger::Info("Skipping depot, because it doesn't match the OS bitness ({}): {}", bitness, toText(depot));
        return operations;
    }
    const bool chosen = repositoryMatchesLanguage(depot, input.chosenLanguage);
    const bool installed = repositoryMatchesLanguage(depot, input.installedLanguage);
    if (chosen && installed) {
        Logger::Info("Skipping depot, because it matches both the selected ({}) and installed language ({}): {}",
                     input.chosenLanguage.code(), input.installedLanguage.code(), toText(depot));
        return operations;
    }
    if (!chosen && !installed) {
        Logger::Info("Skipping depot, because it doesn't match the selected language ({}): {}",
                     input.chosenLanguage.code(), toText(depot));
        return operations;
    }
    // Checked again here, not only by the caller: nothing outside the repository is ever listed.
    if (const auto problem = depotFolderProblem(input.repositoryDirectory, depot.folder)) {
        throw fundamentals::UnsafePathError(input.repositoryDirectory, depot.folder, *problem);
    }
    if (!chosen) {
        Logger::Info("Marking content exclusive to a depot that matches the installed language ({}) to be deleted: {}",
                     input.installedLanguage.code(), toText(depot));
    }
    const Path folder = (input.repositoryDirectory / depot.folder).normalized(repositoryNormalization);
    // The closing slash keeps a neighbour with a longer name out: "/repo/fr" would also be the
    // start of "/repo/fr2/a.txt", "/repo/fr/" is not.
    const std::string prefix = folder.string() + "/";
    std::set<Path> seen;
    for (const Path& file : repositoryListFiles(folder)) {
        Path source = file.normalized(repositoryNormalization);
        if (!source.string().starts_with(prefix)) {
            continue;
        }
        // The path below the depot folder is kept: with the depot in "/repo/fr", the file
        // "/repo/fr/data/a.txt" goes to "data/a.txt" in the install folder.
        Path target = input.installFolder / source.string().substr(prefix.size());
        // The set takes a copy, since target is moved from below. When two listed files come to
        // the same target after normalization, the first one listed counts.
        if (!seen.insert(target).second) {
            continue;
        }
        if (chosen) {
            operations.moves.emplace(std::move(target), std::move(source));
        } else {
            operations.deletes.insert(std::move(target));
        }
    }
    if (chosen) {
        Logger::Info("Marked {} file(s) in the depot to be moved: {}", operations.moves.size(), toText(depot));
    }
    return operations;
}

// Refuses a destination whose folders below the install root include something that is no
// folder: the mover would otherwise remove a file of the game to make room for a folder.
void repositoryCheckDestinationFolders(const Path& installFolder, const Path& destination)
{
    // Walks the folders from the root downwards and leaves out the last component, which is the
    // file itself. For root "/g" and destination "/g/a/b/c.txt" it looks at "/g/a" and then
    // "/g/a/b".
    const std::string& root = installFolder.string();
    const std::string& text = destination.string();
    if (!text.starts_with(root + "/")) {
        return;
    }
    for (std::size_t slash = text.find('/', root.size() + 1); slash != std::string::npos;
         slash = text.find('/', slash + 1)) {
        struct stat status {};
        // Uses lstat so that a link is seen as a link and not as what it points to. Once a folder
        // does not exist, nothing below it can be in the way, so the walk ends.
        if (::lstat(text.substr(0, slash).c_str(), &status) != 0) {
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            return;  // the walk below the root refuses it with its own error
        }
        if (!S_ISDIR(status.st_mode)) {
            throw file_system::DirectoryError(destination, "Failed to create the directories.");
        }
    }
}

// Runs one chunk of moves; the pairs are destination first, source second. Each chunk has its own
// folder objects, so tasks share none. An exception ends the chunk at that file, and the files
// before it stay moved. The returned value carries no information: failure is reported only by
// throwing.
bool repositoryMoveChunk(const Path& repositoryDirectory, const Path& installFolder,
                         const std::vector<std::pair<const Path, Path>>& moves)
{
    Logger::Debug("Moving {} file(s) in one task.", moves.size());
    file_system::FoldersBelowRoot sources(repositoryDirectory);
    file_system::FoldersBelowRoot targets(installFolder);
    for (const auto& [destination, source] : moves) {
        repositoryCheckDestinationFolders(installFolder, destination);
        sources.move(source, targets, destination);
    }
    return true;
}

// Counterpart of repositoryMoveChunk for deletes. A remove that reports false is turned into a
// FileError, so that it ends the task just as a failed move does.
bool repositoryDeleteChunk(const Path& installFolder, const std::vector<Path>& deletes)
{
    Logger::Debug("Deleting {} file(s) in one task.", deletes.size());
    file_system::FoldersBelowRoot files(installFolder);
    for (const Path& file : deletes) {
        if (!files.remove(file)) {
            throw file_system::FileError(file, fmt::format("Failed to delete file '{}'.", file.string()));
        }
    }
    return true;
}

}  // namespace

// Gives the reason why a depot folder must not be used, or nothing when it may be. The text of the
// path is judged first, then each existing step on disk. The repository directory itself is not
// tested for being a link, only the steps below it.
fundamentals::Optional<std::string> depotFolderProblem(const Path& repositoryDirectory, const Path& folder)
{
    namespace fs = std::filesystem;
    const fs::path relative(folder.string());
    // Has to come before the paths are joined: appending an absolute path to another with
    // std::filesystem replaces the left side entirely.
    if (relative.is_absolute()) {
        return std::string("the depot folder is absolute");
    }
    // In the normal form of a relative path, ".." can remain only at the front, so looking at the
    // first part is enough: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is
    // refused.
    const fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
        return std::string("the depot folder leaves the repository");
    }
    fs::path step(repositoryDirectory.string());
    for (const auto& part : normal) {
        // A trailing slash yields an empty last part, and a folder that names the repository
        // itself normalizes to "."; neither adds a step to look at.
        if (part.empty() || part == ".") {
            continue;
        }
        step /= part;
        std::error_code error;
        // A step that does not exist is not a link and passes here; listing the folder later
        // reports it as a FileError.
        if (fs::is_symlink(fs::symlink_status(step, error))) {
            return "the depot folder passes the link '" + step.string() + "'";
        }
    }
    return fundamentals::nullOpt;
}

// The result is at least 1, which the splitting into chunks depends on: a configured 0 is logged
// and replaced by the default.
std::size_t repositoryFilesPerTask()
{
    const std::uint64_t configured = preferences::config_preferences::updateGameFromRepositoryFilesPerTask();
    if (configured >= 1) {
        return static_cast<std::size_t>(configured);
    }
    Logger::Warning("Could not read {} from: '{}'.", "updateGameFromRepositoryFilesPerTask",
                    fundamentals::constants::globalConfigurationFilePath);
    return repositoryDefaultFilesPerTask;
}

// Returns nothing when the chosen language is already installed; otherwise the installed contents
// together with the language really used, which can differ from the requested one. Planning
// finishes completely before the first file is touched, so an unusable depot folder throws while
// the game is still unchanged.
fundamentals::Optional<RepositoryFileUpdate> updateGameFilesFromRepository(
    const product_management::InstalledProduct& installedProduct,
    std::future<content_system::ProductContents> installedFiles, const offline_products::ProjectJson& description,
    const std::set<fundamentals::ProductId>& includeSet, const Path& repositoryDirectory, const Language& language)
{
    const fundamentals::ScopeTimer timer("updateGameFromRepository");
    const Path installFolder(installedProduct.installPath());
    Logger::Info("Updating product '{}' in '{:n}' from repository '{:n}': products [{}], requested language {}.",
                 installedProduct.productId().str(), installFolder, repositoryDirectory, repositoryIdsText(includeSet),
                 language.code());

    // Collected from all products of the description, whether or not they are in the include set.
    std::set<Language> available;
    for (const auto& product : description.products) {
        for (const auto& depot : product.depots) {
            available.insert(depot.languages.begin(), depot.languages.end());
        }
    }
    const Language chosen = content_system::selectLanguage(language, available);
    if (chosen != language) {
        Logger::Warning("The requested language ({}) is unavailable. Will use {} instead.", language.code(),
                        chosen.code());
    }
    const Language& installedLanguage = installedProduct.buildIdentification.language;
    // Compares the language after the fallback, not the requested one: if French is unavailable,
    // English is chosen instead and English is installed, there is nothing to do.
    if (chosen == installedLanguage) {
        const auto& dlcs = installedProduct.buildIdentification.dlcs;
        Logger::Info("No update needed: the {} installed DLC(s) [{}] and the game are already in {}.", dlcs.size(),
                     repositoryIdsText(dlcs), chosen.code());
        return fundamentals::nullOpt;
    }
    std::shared_future<content_system::ProductContents> sharedFiles = installedFiles.share();

    RepositoryFileOperations total;
    {
        const fundamentals::ScopeTimer prepareTimer("updateGameFromRepository -- prepareFileOperations");
        Logger::Info("Preparing file operations to update product '{}' ({:n}) from repository '{:n}'.",
                     installedProduct.productId().str(), installFolder, repositoryDirectory);
        std::vector<std::function<RepositoryFileOperations()>> depotTasks;
        for (const auto& productId : includeSet) {
            const auto product = std::find_if(description.products.begin(), description.products.end(),
                                              [&](const auto& entry) { return entry.productId == productId; });
            // An id without a product in the description is no error; the remaining products are
            // still updated.
            if (product == description.products.end()) {
                Logger::Info("Skipping product '{}', because it doesn't exist in the repository.", productId.str());
                continue;
            }
            for (const auto& depot : product->depots) {
                depotTasks.emplace_back(
                    [input = RepositoryDepotInput{installFolder, installedLanguage, repositoryDirectory, depot,
                                                  chosen}] { return repositoryDepotOperations(input); });
            }
        }
        for (auto& operations : threads::runBoundedTasks(depotTasks)) {
            // The first depot to claim a destination keeps it.
            total.moves.merge(operations.moves);
            total.deletes.merge(operations.deletes);
        }
        // A file present in both the old and the new language's depot is planned twice, as a move
        // and as a delete. The move already replaces it, so the delete is dropped. This is
        // essential, because moves and deletes run in one batch with no order between them, and a
        // late delete would remove the new file.
        for (const auto& [destination, source] : total.moves) {
            total.deletes.erase(destination);
        }
    }
    Logger::Info("{} file(s) will be moved. {} file(s) will be deleted.", total.moves.size(), total.deletes.size());

    {
        const fundamentals::ScopeTimer performTimer("updateGameFromRepository -- performFileOperations");
        Logger::Info("Moving and deleting files to update product '{}' ({}) from repository '{:n}'. Existing files {} "
                     "be replaced.",
                     installedProduct.productId().str(), installFolder.string(), repositoryDirectory, "may");
        const std::size_t perTask = repositoryFilesPerTask();
        std::vector<std::function<bool()>> performTasks;
        // Moves and deletes are split separately, so a task does only one kind: 600 moves and 10
        // deletes at 250 files per task make three move tasks and one delete task.
        for (auto& chunk : internals::splitIntoChunks(total.moves, perTask)) {
            // The chunk belongs to the task, but the two folders are captured by reference, so the
            // tasks must be done before this function returns.
            performTasks.emplace_back([&repositoryDirectory, &installFolder, chunk = std::move(chunk)] {
                return repositoryMoveChunk(repositoryDirectory, installFolder, chunk);
            });
        }
        for (auto& chunk : internals::splitIntoChunks(total.deletes, perTask)) {
            performTasks.emplace_back(
                [&installFolder, chunk = std::move(chunk)] { return repositoryDeleteChunk(installFolder, chunk); });
        }
        Logger::Debug("Performing the file operations in {} task(s) of at most {} file(s).", performTasks.size(),
                      perTask);
        threads::runBoundedTasks(performTasks);
    }
    // Waits here, after the file operations, until the installed contents are available; an
    // exception stored in the future is thrown at this point.
    return RepositoryFileUpdate{sharedFiles.get(), chosen};
}

}  // namespace tolvan::client_application
