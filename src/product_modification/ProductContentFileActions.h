#pragma once

#include "content_system/ProgressUpdate.h"
#include "content_system_base/ProductContentFiles.h"
#include "fundamentals/ProductId.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Poco {
class Path;
}
namespace tolvan::fundamentals {
class PauseSignal;
}
namespace tolvan::operating_system {
class FileLocker;
}
namespace tolvan::content_system {
class ProductContents;
struct RetrievedContents;
}  // namespace tolvan::content_system
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}

namespace tolvan::product_modification {

namespace internals {
struct FilePlacement;
struct PlacementFolders;
class PlacementLocks;
class PlacementRoots;
struct PlacementRun;
}  // namespace internals

// Puts the files of a build in place once they are downloaded: moves each file by kind from the
// download root (the installation path itself for an installation, a separate folder for an
// update) into the installation, support and extras folders, creates folders and links, sets
// attributes and removes what is left of the download. An update first relocates files that only
// changed their place and deletes what the new build dropped. Every name of a manifest or a stored
// row is joined inside its folder, and everything is moved, made or deleted through the file
// layer's folders below that root: a link leading out of it is never followed, one that stays
// inside is. Runs on the calling task's thread, which tells the progress; the files of a large
// build are placed on several threads (PlacementOrder.h), each with folders of its own.
class ProductContentFileActions : public QObject {
    Q_OBJECT
public:
    explicit ProductContentFileActions(service_message_interchange::ClientServiceInterface& clientService);

    // Places every file of the contents, then removes the downloaded small-files containers (when
    // the download root is the installation path) or the download root.
    void executeInstall(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                        const Poco::Path& supportPath, const Poco::Path& extrasPath,
                        const content_system::ProductContents& files, operating_system::FileLocker& locker,
                        const fundamentals::PauseSignal& pause);
    // Relocates moved files (unless repairing), deletes unneeded files and installs the files to
    // place.
    void executeUpdate(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                       const Poco::Path& supportPath, const Poco::Path& extrasPath,
                       const content_system::RetrievedContents& retrieved,
                       const content_system::ProductContents& installed, operating_system::FileLocker& locker,
                       const fundamentals::PauseSignal& pause, bool repair);
    // Places one file; `dlcId` is empty for base-game and dependency files.
    void executeContentFile(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                            const Poco::Path& supportPath, const Poco::Path& extrasPath,
                            const content_system::ProductContents& contents, operating_system::FileLocker& locker,
                            const fundamentals::PauseSignal& pause,
                            const content_system_base::ProductContentFilePtr& file,
                            const fundamentals::ProductId& dlcId, std::uint64_t& handled, std::uint64_t total,
                            bool isGlobal);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);

private:
    // One entry of a placement: its file, its DLC (empty for the base game and dependencies) and
    // whether it is a global dependency's.
    struct PlacedEntry {
        const content_system_base::ProductContentFilePtr* file = nullptr;
        fundamentals::ProductId dlcId;
        bool global = false;
    };

    // Places one entry (no progress told). Safe on several threads at once, each with roots of its
    // own, for game files that are no global dependency's.
    void placeContentFile(const internals::PlacementFolders& folders, const content_system::ProductContents& contents,
                          internals::PlacementLocks& locks, const fundamentals::PauseSignal& pause,
                          const content_system_base::ProductContentFilePtr& file, const fundamentals::ProductId& dlcId,
                          bool isGlobal, const internals::FilePlacement& placement, internals::PlacementRoots& roots);
    // False when the run is better placed one by one (nothing of it placed then).
    bool placeSideBySide(const internals::PlacementFolders& folders, const content_system::ProductContents& files,
                         internals::PlacementLocks& locks, const fundamentals::PauseSignal& pause,
                         const std::vector<PlacedEntry>& entries, const std::vector<internals::FilePlacement>& plans,
                         const internals::PlacementRun& run, std::uint64_t& handled, std::uint64_t total);
    void tellPlaced(std::uint64_t handled, std::uint64_t total);
    void relocateFiles(const std::string& installationPath, const content_system::ProductContents& target,
                       const content_system::ProductContents& installed, operating_system::FileLocker& locker,
                       internals::PlacementRoots& roots);
    void deleteUnneededFiles(const std::string& installationPath, const std::string& supportPath,
                             const std::string& extrasPath, const content_system::RetrievedContents& retrieved,
                             const content_system::ProductContents& installed, operating_system::FileLocker& locker,
                             internals::PlacementRoots& roots);
    void moveGameFile(const internals::PlacementFolders& folders, const internals::FilePlacement& placement,
                      const fundamentals::ProductId& productId, const content_system_base::ProductContentFile& file,
                      internals::PlacementLocks& locks, bool isGlobal, internals::PlacementRoots& roots);

    service_message_interchange::ClientServiceInterface& m_clientService;
    // An update's installed game folder: its placement never makes it again.
    std::string m_keptGameRoot;
};

// Locks the downloaded path of every game, support and dependency file of the contents, waiting
// without limit for each.
void lockDownloadedFiles(const Poco::Path& downloadRoot, operating_system::FileLocker& locker,
                         const content_system::ProductContents& contents);
// Releases the locker's lock of the file, when a file is there and locked.
void verifyUnlock(operating_system::FileLocker& locker, const std::string& path);
// Releases the locks of both paths, then moves (FileError, DirectoryError). Both take whole paths and
// know no root, so the placement of game files does not use them: it moves and copies through the
// folders below its roots.
void verifyMove(operating_system::FileLocker& locker, const std::string& from, const std::string& to);
// Releases the locks of both paths, then copies (FileError, DirectoryError).
void verifyCopy(operating_system::FileLocker& locker, const std::string& from, const std::string& to);

}  // namespace tolvan::product_modification
