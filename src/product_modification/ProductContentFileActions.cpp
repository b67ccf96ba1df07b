/*
 * Puts downloaded files in their places in the game, support and extras folders, and for an update
 * first relocates and deletes what the installed build left there. Each placement is planned as a
 * source, a root and a destination, judged for where it lands once links are followed, and then
 * carried out through folders held open below its root. An update runs in a fixed order: confirm
 * names, judge landings, relocate, delete, then the same install procedure over the downloaded
 * contents alone. Runs of files that cannot meet may be placed on several threads, which share the
 * file locker behind a mutex but have open folders of their own. Locks on downloaded files are
 * released path by path just before a file is moved, copied or deleted.
 */
#include "product_modification/ProductContentFileActions.h"

#include "content_system/ContentPaths.h"
#include "content_system/ProductContents.h"
#include "content_system/RetrievedContents.h"
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "file_system/Volumes.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/UnsafePathError.h"
#include "fundamentals/Waiting.h"
#include "operating_system/FileLocker.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_modification/internals/ContainedPaths.h"
#include "product_modification/internals/PlacementLandings.h"
#include "product_modification/internals/PlacementOrder.h"
#include "product_modification/internals/ProductPaths.h"
#include "product_modification/internals/RelocationPlan.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceController.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "threads/BoundedTasks.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::product_modification {

using content_system::ProductContents;
using content_system_base::DiskAccessError;
using content_system_base::ProductContentFile;
using content_system_base::ProductContentFilePtr;
using fundamentals::ProductId;
using internals::PlacementFolders;
using service_library::Logger;

namespace {

constexpr std::string_view placementDebugChannel = "InstallProductDebug";
// Both passes of relocateFiles build the staged name with this suffix; they must agree, or the
// second pass would not find what the first one staged.
constexpr const char* relocatedSuffix = ".relocated";

// The order of the four values is the order of the fields of PlacementFolders: download,
// installation, support, extras. All four are strings, so a swap would compile unnoticed.
PlacementFolders placementFoldersOf(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                    const Poco::Path& supportPath, const Poco::Path& extrasPath)
{
    return {internals::pathText(downloadRoot), internals::pathText(installationPath), internals::pathText(supportPath),
            internals::pathText(extrasPath)};
}

// Wraps a failure with the file's name and the device of the given installation path, keeping the
// first exception as the cause. The device is that of the game folder even when the file was bound
// for the support or extras folder.
DiskAccessError placementError(const std::string& reason, const ProductContentFile& file,
                               const std::string& installationPath, const std::exception& root)
{
    return DiskAccessError("Exception " + reason + " while installing file " + file.installPathFileName() +
                               " at location " + installationPath,
                           file_system::determineDeviceName(installationPath), root);
}

// True also for a class derived from Kind, so where one kind derives from another, a chain of
// these tests has to ask for the derived one first.
template <typename Kind>
bool isPlacedKind(const ProductContentFile& file)
{
    return dynamic_cast<const Kind*>(&file) != nullptr;
}

// Passes over empty entries, so a visitor may use its file without a check. Dependencies are not
// part of this walk; a caller that needs them goes through them itself, as lockDownloadedFiles
// does.
template <typename Visit>
void forEachPlacedGroupFile(const ProductContents& contents, const Visit& visit)
{
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        for (const auto& file : *group) {
            if (file) {
                visit(group.productId(), *file);
            }
        }
    }
}

// Asks for locks first, so that without any the two paths are not even converted. The locker is
// asked by the localized form of each path.
void releaseLocksOf(operating_system::FileLocker& locker, const std::string& from, const std::string& to)
{
    if (locker.hasLocks()) {
        verifyUnlock(locker, file_system::Path(from).localized());
        verifyUnlock(locker, file_system::Path(to).localized());
    }
}

}  // namespace

// The locker's releases during a placement: the threads of a run placed side by side share it.
class internals::PlacementLocks {
public:
    explicit PlacementLocks(operating_system::FileLocker& locker) : m_locker(locker) {}

    void release(const std::string& from, const std::string& to)
    {
        // Held over both paths, because each release is a question followed by an unlock, and
        // another thread must not change the locker between the two.
        const std::lock_guard lock(m_mutex);
        releaseLocksOf(m_locker, from, to);
    }

private:
    operating_system::FileLocker& m_locker;
    std::mutex m_mutex;
};

namespace {

// Releases the locks of both paths, then moves from one root's folders to another's.
void moveBetweenRoots(internals::PlacementRoots& roots, internals::PlacementLocks& locks, const std::string& sourceRoot,
                      const std::string& source, const std::string& targetRoot, const std::string& target)
{
    // The mutex inside is free again once this returns, so moves on different threads run at the
    // same time and only the releases wait for each other.
    locks.release(source, target);
    Logger::Info("Moving '{}' to '{}'.", source, target);
    roots.at(sourceRoot).move(file_system::Path(source), roots.at(targetRoot), file_system::Path(target));
}

// The files the client keeps for itself in the game folder are judged where a placement lands
// once the links of the game's folders are followed (a link of this build or of an earlier one),
// not only where its name points: anything that lands among them is refused.
void refuseClientOwnPlace(file_system::FoldersBelowRoot& game, const std::string& destination)
{
    // The place is the destination with the links on its way resolved. If 'data' is a link to
    // another folder of the game, 'data/x' is judged as 'x' in that other folder and not by the
    // name 'data/x'.
    const std::string place = game.placeOfPath(file_system::Path(destination));
    if (content_system_base::gameFolderPlaceOf(place) != content_system_base::GameFolderPlace::GameFile) {
        throw fundamentals::UnsafePathError(game.root(), destination,
                                            "it lands at '" + place +
                                                "' through a link, among the files the client keeps for itself");
    }
}

}  // namespace

ProductContentFileActions::ProductContentFileActions(service_message_interchange::ClientServiceInterface& clientService)
    : QObject(nullptr), m_clientService(clientService)
{
}

// Moves one game file, with a second try for global dependencies only. When a folder cannot be
// made for one of those, the client service is asked to set up the shared files and directories,
// and the move is repeated once. The second try lies outside the try block, so its failure goes to
// the caller instead of starting another round.
void ProductContentFileActions::moveGameFile(const PlacementFolders& folders, const internals::FilePlacement& placement,
                                             const ProductId& productId, const ProductContentFile& file,
                                             internals::PlacementLocks& locks, bool isGlobal,
                                             internals::PlacementRoots& roots)
{
    try {
        moveBetweenRoots(roots, locks, folders.downloadRoot, placement.source, placement.root, placement.destination);
    } catch (const file_system::DirectoryError& error) {
        // For a file of the game itself the failure goes up unchanged; the service's set-up is
        // kept for global dependencies.
        if (!isGlobal) {
            throw;
        }
        Logger::Warning(
            "Failed to create directory for global dependency: {}. Will attempt to fix directory permissions.",
            error.message());
        service_message_interchange::ClientServiceController controller("", "");
        if (!controller.isRunning()) {
            controller.startAsync();
        }
        service_message_interchange::ClientServiceInterface().setUpTolvanFilesAndDirectories();
        moveBetweenRoots(roots, locks, folders.downloadRoot, internals::downloadedSource(folders, productId, file),
                         placement.root, placement.destination);
    }
}

// Places a single entry with roots and locks made for this call alone, so no folder stays open
// between calls. The count in `handled` belongs to the caller and grows only after the placement
// succeeded; a failed entry is not counted.
void ProductContentFileActions::executeContentFile(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                                   const Poco::Path& supportPath, const Poco::Path& extrasPath,
                                                   const ProductContents& contents,
                                                   operating_system::FileLocker& locker,
                                                   const fundamentals::PauseSignal& pause,
                                                   const ProductContentFilePtr& file, const ProductId& dlcId,
                                                   std::uint64_t& handled, std::uint64_t total, bool isGlobal)
{
    // Checked here as well as in placeContentFile, because the plan below is made from the file
    // itself before that method is entered.
    if (!file) {
        throw error_handling::TracedError("Unknown product content file. Would have installed to: ");
    }
    const PlacementFolders folders = placementFoldersOf(downloadRoot, installationPath, supportPath, extrasPath);
    internals::PlacementRoots roots(m_keptGameRoot);
    internals::PlacementLocks locks(locker);
    placeContentFile(
        folders, contents, locks, pause, file, dlcId, isGlobal,
        internals::plannedPlacement(folders, dlcId.empty() ? contents.productId() : dlcId, *file, isGlobal), roots);
    tellPlaced(++handled, total);
}

void ProductContentFileActions::tellPlaced(std::uint64_t handled, std::uint64_t total)
{
    // A total of zero counts as complete, which avoids the division: 3 handled of 4 gives 0.75, 0
    // of 0 gives 1.0.
    emit progressEvent({scheduling::ProductOperationPhase::MovingFiles,
                        total == 0 ? 1.0F : static_cast<float>(handled) / static_cast<float>(total), 0, 0});
}

// Carries out one planned entry by its kind; installs go through here whether one by one or on
// threads, so it may touch nothing shared except through `locks`. The roots passed in must belong
// to the calling thread. Failures leave with the entry's name: refusals for an unsafe path by
// their own way, Poco exceptions as DiskAccessError, and other exceptions unchanged.
void ProductContentFileActions::placeContentFile(const PlacementFolders& folders, const ProductContents& contents,
                                                 internals::PlacementLocks& locks,
                                                 const fundamentals::PauseSignal& pause,
                                                 const ProductContentFilePtr& file, const ProductId& dlcId,
                                                 bool isGlobal, const internals::FilePlacement& placement,
                                                 internals::PlacementRoots& roots)
{
    const ProductId& productId = dlcId.empty() ? contents.productId() : dlcId;
    // A pause takes hold here between two entries, before this one has changed anything on the
    // disk.
    fundamentals::waitWhenPaused(pause);
    if (!file) {
        throw error_handling::TracedError("Unknown product content file. Would have installed to: ");
    }
    const std::string& name = file->installPathFileName();
    try {
        const std::string& destination = placement.destination;
        const std::string& root = placement.root;
        // Containers of small files and patches are exempt because they put nothing at their names
        // below. The other kinds bound for the game folder are judged here, before the first
        // change.
        if (root == folders.installationPath && !isPlacedKind<content_system_base::SmallFilesContainer>(*file) &&
            !isPlacedKind<content_system_base::DiffPatchFile>(*file)) {
            refuseClientOwnPlace(roots.at(root), destination);
        }
        if (isPlacedKind<content_system_base::Directory>(*file)) {
            roots.at(root).createFolder(file_system::Path(destination));
        } else if (const auto* link = dynamic_cast<const content_system_base::SymbolicLink*>(file.get())) {
            // A link is made below the game folder whatever root the plan names, so its own path
            // is joined and judged again here instead of relying on the check of `destination`
            // above.
            const std::string linkPath =
                internals::joinInside(folders.installationPath, name, folders.installationPath);
            refuseClientOwnPlace(roots.at(folders.installationPath), linkPath);
            roots.at(folders.installationPath).createSymbolicLink(file_system::Path(linkPath), link->targetPath);
        } else if (isPlacedKind<content_system_base::ExtraFile>(*file)) {
            moveBetweenRoots(roots, locks, folders.downloadRoot, placement.source, root, destination);
        } else if (const auto* gameFile = dynamic_cast<const content_system_base::GameFile*>(file.get())) {
            moveGameFile(folders, placement, productId, *file, locks, isGlobal, roots);
            // The attributes come after the move because they are set on the file at its
            // destination.
            if (gameFile->isAttributeSet(content_system_base::InstallFileAttributes::Hidden)) {
                file_system::setHidden(destination, true);
            }
            // The flag is tested first, so a file that is not marked executable never reaches
            // addExecutable; a false result from it is a failure of the whole entry and not just a
            // warning.
            if (gameFile->isAttributeSet(content_system_base::InstallFileAttributes::Executable) &&
                !roots.at(root).addExecutable(file_system::Path(destination))) {
                throw file_system::AttributeError(name, "Unable to set executable flag.");
            }
        } else if (isPlacedKind<content_system_base::SmallFilesContainer>(*file)) {
            Logger::ChannelDebug(placementDebugChannel, "Skipping move for 'SmallFilesContainer' file: '{}'.", name);
        } else if (isPlacedKind<content_system_base::DiffPatchFile>(*file)) {
            Logger::ChannelDebug(placementDebugChannel, "Skipping move for 'DiffPatchFile' file: '{}' ({}).", name,
                                 file->md5());
        } else {
            throw error_handling::TracedError("Unknown product content file. Would have installed to: " + name);
        }
    } catch (const fundamentals::UnsafePathError& error) {
        // Handlers are tried from the top, so a refused path is dealt with here before the general
        // Poco handler can turn it into a disk error. The entry's name goes along so that the
        // refusal can say which one was at fault.
        internals::throwUnsafePlacement(error, name, folders.installationPath);
    } catch (const file_system::SymbolicLinkError& error) {
        // The failed link is reported with its build and language, and the entry still fails: the
        // throw below ends the placement.
        problem_reporter::legacy::ProblemReporter::Instance().failedCreatingSymbolicLink(
            name, std::to_string(contents.buildId()), contents.language().englishName());
        throw placementError(error.message(), *file, folders.installationPath, error);
    } catch (const Poco::Exception& error) {
        throw placementError(error.message(), *file, folders.installationPath, error);
    }
}

// Works in four steps: plan every entry, judge where all of them land, place them run by run, then
// clear the downloads. Nothing on the disk is changed by the first two, so a refusal there needs
// no undoing. A failure while placing leaves the files placed so far, and the downloads are
// cleared only after the last entry succeeded.
void ProductContentFileActions::executeInstall(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                               const Poco::Path& supportPath, const Poco::Path& extrasPath,
                                               const ProductContents& files, operating_system::FileLocker& locker,
                                               const fundamentals::PauseSignal& pause)
{
    const PlacementFolders folders = placementFoldersOf(downloadRoot, installationPath, supportPath, extrasPath);
    // Every name is joined before the first file moves, so a bad one leaves everything in place.
    std::vector<internals::FilePlacement> plans;
    // Runs parallel to `plans`: the same index means the same entry in both. It holds the address
    // of each file pointer, so `files` must stay unchanged until the placement is done.
    std::vector<PlacedEntry> entries;
    plans.reserve(files.filesCount());
    entries.reserve(files.filesCount());
    // The two ids differ in purpose: `productId` decides the paths, while `dlcId` is what
    // placeContentFile receives, where an empty one stands for the product itself. Base files and
    // dependencies therefore pass an empty `dlcId`.
    const auto plan = [&](const ProductContentFilePtr& file, const ProductId& dlcId, const ProductId& productId,
                          bool global) {
        // An empty entry gets an empty plan instead of being dropped, which keeps the indexes
        // aligned; placeContentFile throws when its turn comes.
        plans.push_back(file ? internals::plannedPlacement(folders, productId, *file, global)
                             : internals::FilePlacement());
        entries.push_back({&file, dlcId, global});
    };
    for (const auto& file : files.base()) {
        plan(file, ProductId(), files.productId(), false);
    }
    for (const auto& [dlcId, dlcFiles] : files.dlcs()) {
        for (const auto& file : dlcFiles) {
            plan(file, dlcId, dlcId, false);
        }
    }
    // Dependencies are planned last, so they form the tail of the list and their count is enough
    // to tell them from the rest. With 10 entries of which 3 are dependencies, groupEntries is 7
    // and the indexes 7 to 9 are dependencies.
    std::size_t dependencyEntries = 0;
    for (const auto& dependency : files.dependencies()) {
        for (const auto& file : dependency.files()) {
            plan(file, ProductId(), files.productId(), dependency.isGlobal());
            ++dependencyEntries;
        }
    }

    const std::uint64_t total = files.filesCount();
    std::uint64_t handled = 0;
    internals::PlacementRoots roots(m_keptGameRoot);
    internals::PlacementLocks locks(locker);
    // A build refused for where an entry lands leaves nothing of itself in the game folder.
    const internals::LandingWays ways = internals::refuseUnsafeLandings(folders, files, files, roots);
    // Side by side only where the judgement walked each way: the game's and its DLCs' own files in
    // the game folder. Every entry that puts something at its name counts for the names that meet.
    const std::size_t groupEntries = entries.size() - dependencyEntries;
    std::vector<char> sideBySide(entries.size(), 0);
    std::vector<char> named(entries.size(), 0);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ProductContentFilePtr& file = *entries[index].file;
        // An empty entry keeps 0 in both lists, since there is no file to ask about.
        if (!file) {
            continue;
        }
        named[index] = internals::placesAtItsName(*file) ? 1 : 0;
        sideBySide[index] =
            internals::placedSideBySide(*file, index >= groupEntries, plans[index].root == folders.installationPath)
                ? 1
                : 0;
    }
    const std::vector<std::string> placementRoots{folders.downloadRoot, folders.installationPath, folders.supportPath,
                                                  folders.extrasPath};
    for (const internals::PlacementRun& run :
         internals::placementRuns(plans, sideBySide, named, ways, placementRoots)) {
        if (run.sideBySide) {
            // The threads keep folders of their own; those this thread kept are let go meanwhile.
            roots.closeFolders();
            // False comes back only before anything of the run was placed, so falling through to
            // the loop below places no file twice. A failure during the threaded placement is
            // thrown and does not come back as false.
            if (placeSideBySide(folders, files, locks, pause, entries, plans, run, handled, total)) {
                continue;
            }
        }
        // `run.end` is one past the last entry. The entries keep the build's order here, and
        // progress is told after each instead of after a slice.
        for (std::size_t index = run.begin; index < run.end; ++index) {
            const PlacedEntry& entry = entries[index];
            placeContentFile(folders, files, locks, pause, *entry.file, entry.dlcId, entry.global, plans[index], roots);
            tellPlaced(++handled, total);
        }
    }

    // What is cleared depends on where the downloads lay. When they were in the game folder
    // itself, deleting that folder would delete the game, so only the containers of small files
    // are removed. A separate download folder is deleted as a whole, unless it is also the extras
    // folder, which has just received files, or is already gone.
    if (folders.downloadRoot == folders.installationPath) {
        forEachPlacedGroupFile(files, [&](const ProductId&, const ProductContentFile& file) {
            if (!isPlacedKind<content_system_base::SmallFilesContainer>(file)) {
                return;
            }
            try {
                const std::string container = internals::downloadedSource(folders, files.productId(), file);
                // A false result is turned into an exception, so that both ways of failing leave
                // through the handler below as one DiskAccessError naming the container.
                if (!roots.at(folders.downloadRoot).remove(file_system::Path(container))) {
                    throw file_system::FileError(container, "Removing the file failed.");
                }
            } catch (const std::exception& error) {
                throw DiskAccessError("Could not remove SmallFilesContainer " + file.installPathFileName(),
                                      file_system::determineDeviceName(folders.downloadRoot), error);
            }
        });
    } else if (folders.downloadRoot != folders.extrasPath && file_system::directoryExists(folders.downloadRoot)) {
        try {
            file_system::deleteDirectory(folders.downloadRoot, false);
        } catch (const std::exception& error) {
            throw DiskAccessError("Could not remove directory " + folders.downloadRoot,
                                  file_system::determineDeviceName(folders.downloadRoot), error);
        }
    }
    // Told even when the contents were empty and no entry sent an event, so a listener sees the
    // phase reach its end either way.
    emit progressEvent({scheduling::ProductOperationPhase::MovingFiles, 1.0F, 0, 0});
}

// A run of files whose placements cannot meet (PlacementOrder.h), placed on several threads, each
// with folders of its own: each file is judged and moved through the same folders, as one by one.
// The run goes in slices, and after each the progress is told for its files, in the build's order:
// | the files of a slice                         | outcome                                          |
// | --- | --- |
// | all placed                                   | a progress event for each; the next slice        |
// | one failed                                   | the files after it are not started; an event for |
// |                                              | each file before it, then its failure is thrown  |
// |                                              | (files after it that were placed meanwhile stay) |
// | several failed                               | as one failed, for the first in the build's order |
// | fewer than two threads would be used         | nothing placed: false, for one by one            |
// The run's files all lie in the game folder, their downloads in the download folder: each thread
// keeps folders below those two roots.
bool ProductContentFileActions::placeSideBySide(const PlacementFolders& folders, const ProductContents& files,
                                                internals::PlacementLocks& locks,
                                                const fundamentals::PauseSignal& pause,
                                                const std::vector<PlacedEntry>& entries,
                                                const std::vector<internals::FilePlacement>& plans,
                                                const internals::PlacementRun& run, std::uint64_t& handled,
                                                std::uint64_t total)
{
    // Bounds how long progress stays silent and how many failure slots exist at once, since events
    // are told only after a slice. A run of 10000 files goes as 4096, 4096 and 1808.
    constexpr std::size_t slice = 4096;
    // Each file is judged and moved through the same folders only while every folder of its way
    // stays open between the two: each thread keeps at least the deepest way's folders and the root.
    // The threads together keep no more than one placement keeps for its two roots.
    std::size_t deepest = 0;
    // Counts the slashes after the root. For the root '/games/a' and the destination
    // '/games/a/data/maps/x.pak' the rest is '/data/maps/x.pak', which gives 3. The min keeps
    // substr within range when a destination is shorter than its root.
    for (std::size_t index = run.begin; index < run.end; ++index) {
        const internals::FilePlacement& plan = plans[index];
        const std::string_view below =
            std::string_view(plan.destination).substr(std::min(plan.root.size(), plan.destination.size()));
        deepest = std::max<std::size_t>(deepest, static_cast<std::size_t>(std::count(below.begin(), below.end(), '/')));
    }
    // At least 8, more only for deep ways: a deepest count of 3 gives max(8, 5) = 8, and one of 10
    // gives 12.
    const std::size_t kept = std::max<std::size_t>(8, deepest + 2);
    // The budget is that of two roots with the default number of folders, and each thread spends
    // `kept` on each of its two roots. Were the default 64, a `kept` of 8 would allow 128 / 16 = 8
    // threads, while a `kept` of 40 would allow 128 / 80 = 1 and so send the run back to one by
    // one.
    const std::size_t threadCount = std::min<std::size_t>(
        2 * file_system::FoldersBelowRoot::defaultKeptFolders / (2 * kept), threads::fileLookThreads());
    // One thread gains nothing, and one with such deep ways would keep more open than one by one.
    if (threadCount < 2) {
        return false;
    }
    // One set of roots for each thread, made before the slices so that open folders serve the next
    // slice too. A thread uses only the set at its own index, so no lock guards them.
    std::vector<std::unique_ptr<internals::PlacementRoots>> rootsOf;
    rootsOf.reserve(threadCount);
    for (std::size_t thread = 0; thread < threadCount; ++thread) {
        rootsOf.push_back(std::make_unique<internals::PlacementRoots>(m_keptGameRoot, kept));
    }
    for (std::size_t begin = run.begin; begin < run.end; begin += slice) {
        const std::size_t count = std::min(slice, run.end - begin);
        // One slot for each file of the slice. Threads write to different elements, which needs no
        // lock as long as the vector is not resized.
        std::vector<std::exception_ptr> failures(count);
        // Holds the lowest offset that failed; `count` is one past the last offset and so means
        // that none did.
        std::atomic<std::size_t> firstFailed{count};
        threads::forEachFileLookOnThreads(count, threadCount, [&](std::size_t thread, std::size_t offset) {
            // Only files after the first failure are skipped. Those before it still have to be
            // placed, because progress will be told for all of them and one of them may yet turn
            // out to be the earlier failure.
            if (offset > firstFailed.load()) {
                return;
            }
            const PlacedEntry& entry = entries[begin + offset];
            try {
                placeContentFile(folders, files, locks, pause, *entry.file, entry.dlcId, entry.global,
                                 plans[begin + offset], *rootsOf[thread]);
            } catch (...) {
                // Stored before the offset is published below, so the slot that firstFailed names
                // always holds an exception. Catching everything also keeps an exception from
                // leaving the work of a thread.
                failures[offset] = std::current_exception();
                std::size_t first = firstFailed.load();
                // Lowers the offset to the minimum without a lock; a failed exchange reloads
                // `first`, and the loop ends once another thread has set a lower one. If 7 fails
                // and then 3, the 3 replaces the 7; if 3 came first, 7 < 3 is false and the 3
                // stays.
                while (offset < first && !firstFailed.compare_exchange_weak(first, offset)) {
                }
            }
        });
        const std::size_t placed = firstFailed.load();
        // Events are sent from this thread and not from the workers, so listeners are called one
        // at a time and `handled` needs no guard.
        for (std::size_t index = 0; index < placed; ++index) {
            tellPlaced(++handled, total);
        }
        // With a first failure at offset 10, the events for offsets 0 to 9 have been sent and the
        // exception of offset 10 is thrown in its original type.
        if (placed < count) {
            std::rethrow_exception(failures[placed]);
        }
    }
    return true;
}

// Changes an installed build into the target one. All checks come before the first change; after
// that the steps are not undone, so a failure in a later step leaves the earlier ones in effect.
// Only the downloaded contents are placed, while the target contents serve to decide what is
// relocated and what is no longer needed.
void ProductContentFileActions::executeUpdate(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                              const Poco::Path& supportPath, const Poco::Path& extrasPath,
                                              const content_system::RetrievedContents& retrieved,
                                              const ProductContents& installed, operating_system::FileLocker& locker,
                                              const fundamentals::PauseSignal& pause, bool repair)
{
    const PlacementFolders folders = placementFoldersOf(downloadRoot, installationPath, supportPath, extrasPath);
    // Every name is joined once before anything changes, so a bad one leaves the game untouched.
    internals::confirmNamesInside(folders, retrieved.targetContents, false);
    internals::confirmNamesInside(folders, retrieved.downloadContents, true);
    internals::confirmNamesInside(folders, installed, false);
    // Set before any PlacementRoots is made, because each one takes it on construction: the one
    // below, the one in executeInstall and those of the threads.
    m_keptGameRoot = folders.installationPath;
    {
        // These roots live only for this block, so their open folders are closed before
        // executeInstall makes its own.
        internals::PlacementRoots roots(m_keptGameRoot);
        // Judged before the first change: a refused update leaves the game as it was.
        static_cast<void>(
            internals::refuseUnsafeLandings(folders, retrieved.targetContents, retrieved.downloadContents, roots));
        // Relocation comes before deletion because it reads files under their old names; deleting
        // first could take away a source that a relocation still needs. A repair leaves this step
        // out and goes on to the deletion.
        if (!repair) {
            relocateFiles(folders.installationPath, retrieved.targetContents, installed, locker, roots);
        }
        deleteUnneededFiles(folders.installationPath, folders.supportPath, folders.extrasPath, retrieved, installed,
                            locker, roots);
    }
    Logger::Debug("Executing install procedure during update");
    executeInstall(downloadRoot, installationPath, supportPath, extrasPath, retrieved.downloadContents, locker, pause);
}

// Works in two passes so that names may change places. If 'a' becomes 'b' and 'b' becomes 'a', the
// first pass stages them as 'b.relocated' and 'a.relocated', and the second gives both their final
// names. Moving directly would overwrite 'b' before it was read. A failure between the passes
// leaves files under their staged names.
void ProductContentFileActions::relocateFiles(const std::string& installationPath, const ProductContents& target,
                                              const ProductContents& installed, operating_system::FileLocker& locker,
                                              internals::PlacementRoots& roots)
{
    Logger::Info("Checking for files to relocate.");
    internals::RelocationPlan plan;
    {
        // The inner block ends this timer with the planning, so the time of the moves is measured
        // apart by the second one.
        const fundamentals::ScopeTimer timer("Determining Relocated Files");
        plan = internals::planRelocations(target, installed);
    }
    Logger::Info("Relocating {} files.", plan.size());
    const fundamentals::ScopeTimer timer("Relocating Files");
    file_system::FoldersBelowRoot& game = roots.at(installationPath);
    const auto inside = [&installationPath](const std::string& name) {
        return internals::joinInside(installationPath, name, installationPath);
    };
    // The entry named in a refusal is the one whose place the link would have carried out.
    const auto guarded = [&installationPath](const std::string& name, const auto& change) {
        try {
            change();
        } catch (const fundamentals::UnsafePathError& error) {
            internals::throwUnsafePlacement(error, name, installationPath);
        }
    };
    for (const auto& [oldName, relocation] : plan) {
        const std::string source = inside(oldName);
        for (auto target = relocation.targets.begin(); target != relocation.targets.end(); ++target) {
            const std::string staged = inside(*target) + relocatedSuffix;
            // The source may be used up only by the last target, and only when nothing needs it
            // under its old name. With 'a' going to 'b' and 'c', 'b' is a copy and 'c' the move;
            // if 'a' is still needed, both are copies.
            const bool copied = std::next(target) != relocation.targets.end() || relocation.stillNeeded;
            guarded(*target, [&] {
                // The final name is judged and not the staged one, so a refused target stops the
                // work before its staged file is written.
                refuseClientOwnPlace(game, inside(*target));
                releaseLocksOf(locker, source, staged);
                if (copied) {
                    Logger::Info("Copying file '{}' to '{}'.", source, staged);
                    game.copy(file_system::Path(source), file_system::Path(staged));
                } else {
                    Logger::Info("Moving '{}' to '{}'.", source, staged);
                    game.move(file_system::Path(source), game, file_system::Path(staged));
                }
            });
        }
    }
    // Starts only after every source has been read into its staged file, so a final name may now
    // replace an old file that was itself a source.
    for (const auto& entry : plan) {
        for (const std::string& target : entry.second.targets) {
            const std::string destination = inside(target);
            guarded(target, [&] {
                // Judged once more right before the final name is written, since the first pass
                // has moved files in the game folder since the earlier look.
                refuseClientOwnPlace(game, destination);
                releaseLocksOf(locker, destination + relocatedSuffix, destination);
                game.move(file_system::Path(destination + relocatedSuffix), game, file_system::Path(destination));
            });
        }
    }
}

// Removes what the installed build had and the new one does not need, then the folders that became
// empty. A file that cannot be removed is logged and passed over, so one stubborn leftover does
// not stop the update.
void ProductContentFileActions::deleteUnneededFiles(const std::string& installationPath, const std::string& supportPath,
                                                    const std::string& extrasPath,
                                                    const content_system::RetrievedContents& retrieved,
                                                    const ProductContents& installed,
                                                    operating_system::FileLocker& locker,
                                                    internals::PlacementRoots& roots)
{
    const PlacementFolders folders{{}, installationPath, supportPath, extrasPath};
    const auto unneeded = content_system::unneededFiles(installationPath, supportPath, extrasPath, installed,
                                                        retrieved.downloadContents, retrieved.targetContents);
    // Joined for the log line only; the separator closes one quote and opens the next, so two
    // paths read as 'x', 'y' inside the quotes of the message.
    std::string joined;
    for (const std::string& path : unneeded) {
        joined += (joined.empty() ? "" : "', '") + path;
    }
    Logger::Debug("Unneeded files: '{}'", joined);
    const std::string& gameId = retrieved.downloadContents.productId().str();
    for (const std::string& path : unneeded) {
        // The climb never leaves the folder that holds the file, nor deletes that folder itself.
        const std::string root = internals::enclosingRoot(folders, path);
        // An empty root means that none of the game's folders encloses the path, so the file is
        // not touched at all.
        if (root.empty()) {
            Logger::Error("Failed to remove file, '{}', during update. {}", path,
                          "It does not lie inside the game's folders.");
            continue;
        }
        file_system::FoldersBelowRoot& below = roots.at(root);
        try {
            Logger::ChannelDebug(placementDebugChannel,
                                 "Attempting to unlock unneeded file {} to delete it during update of game {}.", path,
                                 gameId);
            verifyUnlock(locker, path);
            Logger::ChannelDebug(placementDebugChannel, "Attempting to delete {} during update of game {}.", path,
                                 gameId);
            // When the file stays, its folder is not empty, so the climb through the parents is
            // skipped as well.
            if (!below.remove(file_system::Path(path))) {
                Logger::Warning("Could not delete {} during update of game {}.", path, gameId);
                continue;
            }
        } catch (const std::exception& error) {
            Logger::Error("Failed to remove file, '{}', during update. {}", path,
                          error_handling::shortErrorMessage(error));
            continue;
        }
        file_system::Path folder = file_system::Path(path).parent();
        // Climbs from the file's folder and stops short of the root: for
        // '/games/a/data/maps/x.pak' below '/games/a' it tries 'data/maps', then 'data'. The
        // comparisons with the installation and support paths protect one of these folders when it
        // lies inside another, and the last one ends the climb at a path that is its own parent.
        while (internals::lexicallyStrictlyBelow(root, folder) && folder.string() != installationPath &&
               folder.string() != supportPath && folder.parent().string() != folder.string()) {
            try {
                below.removeEmptyFolder(folder);
            } catch (const std::exception& error) {
                Logger::Warning("Could not delete empty parent folder '{}' for removed file '{}': {}", folder, path,
                                error_handling::shortErrorMessage(error));
                // A folder that could not be removed still sits in its parent, so no folder
                // further up can be empty and the climb for this file ends.
                break;
            }
            folder = folder.parent();
        }
    }
}

// Locks the downloaded game files, including those of dependencies; other kinds of entry are left
// out. The paths are gathered first and handed to the locker in a single call.
void lockDownloadedFiles(const Poco::Path& downloadRoot, operating_system::FileLocker& locker,
                         const ProductContents& contents)
{
    // Only download sources are asked of these folders, so the three destinations stay empty.
    const PlacementFolders folders{internals::pathText(downloadRoot), {}, {}, {}};
    std::vector<std::string> paths;
    const auto lockFile = [&](const ProductId& productId, const ProductContentFile& file) {
        if (isPlacedKind<content_system_base::GameFile>(file)) {
            paths.push_back(internals::downloadedSource(folders, productId, file));
        }
    };
    forEachPlacedGroupFile(contents, lockFile);
    // Dependencies are not reached by the walk above. Their files are looked up under the
    // product's own id, the same id executeInstall plans them with, so the locked path is the one
    // later moved.
    for (const auto& dependency : contents.dependencies()) {
        for (const auto& file : dependency.files()) {
            if (file) {
                lockFile(contents.productId(), *file);
            }
        }
    }
    locker.lock(paths, std::chrono::seconds(0));
}

void verifyUnlock(operating_system::FileLocker& locker, const std::string& path)
{
    // Does nothing for a path that is not locked or no longer exists, so callers may pass a
    // destination that has not been created yet. The checks run from left to right, and the disk
    // is asked only about a path that is really locked.
    if (locker.hasLocks() && locker.isLocked(path) && file_system::pathExists(path)) {
        locker.unlock(path);
    }
}

// Moves by plain paths, without the open folders below a root that moveBetweenRoots uses, so no
// landing is judged here. The locks of both ends are released first and are not taken again
// afterwards.
void verifyMove(operating_system::FileLocker& locker, const std::string& from, const std::string& to)
{
    if (locker.hasLocks()) {
        verifyUnlock(locker, file_system::Path(from).localized());
        verifyUnlock(locker, file_system::Path(to).localized());
    }
    file_system::moveFileOrDirectory(from, to);
}

void verifyCopy(operating_system::FileLocker& locker, const std::string& from, const std::string& to)
{
    // Both ends are released before the copy begins. The source stays where it is but is unlocked
    // from then on.
    verifyUnlock(locker, from);
    verifyUnlock(locker, to);
    file_system::copyFileOrDirectory(from, to);
}

}  // namespace tolvan::product_modification
