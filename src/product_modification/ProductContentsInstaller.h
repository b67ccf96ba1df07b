#pragma once

#include "content_system/ProgressUpdate.h"
#include "fundamentals/Optional.h"
#include "product_modification/GameFolderOwnership.h"

#include <QObject>

namespace Poco {
class Path;
}
namespace tolvan::fundamentals {
class PauseSignal;
class ProductId;
}  // namespace tolvan::fundamentals
namespace tolvan::content_system {
class ProductContents;
class RepositoryManifest;
struct RetrievedContents;
}  // namespace tolvan::content_system
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}

namespace tolvan::product_modification {

// The steps of one installation, update or uninstallation of a product's files: locks the files,
// has the content file actions place them, recreates folders, runs the uninstallers of dropped DLCs
// and the installers, and renames the game folder as the build's manifest names it. Records
// nothing in the database. Runs on the calling task's thread; progress of the file actions is
// passed on through direct connections.
class ProductContentsInstaller : public QObject {
    Q_OBJECT
public:
    ProductContentsInstaller();

    void install(const Poco::Path& downloadRoot, const Poco::Path& installationPath, const Poco::Path& supportPath,
                 const Poco::Path& extrasPath, const Poco::Path& dependenciesPath,
                 const content_system::RetrievedContents& retrieved, bool unused,
                 const fundamentals::PauseSignal& pause, bool unusedToo,
                 service_message_interchange::ClientServiceInterface& clientService);
    // The folder the game is in once the update is done: the installation path, or the folder of
    // the manifest's name it was moved to. Throws GameFolderGoneError, writing nothing, when the
    // installation folder is gone.
    std::string update(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                       const Poco::Path& supportPath, const Poco::Path& extrasPath, const Poco::Path& dependenciesPath,
                       const content_system::RetrievedContents& retrieved,
                       const content_system::ProductContents& installed, const fundamentals::PauseSignal& pause,
                       bool unused, bool unusedToo, bool repair,
                       service_message_interchange::ClientServiceInterface& clientService,
                       const content_system::RepositoryManifest& manifest);
    // Deletes the installation folder once it is proven the client's own (else leaves it, as the
    // answer says), then (also after a failure) the download and support folders.
    GameFolderRemoval uninstall(const fundamentals::ProductId& productId, const Poco::Path& installationPath,
                                const fundamentals::Optional<Poco::Path>& downloadPath, const Poco::Path& supportPath,
                                bool unused);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);
};

}  // namespace tolvan::product_modification
