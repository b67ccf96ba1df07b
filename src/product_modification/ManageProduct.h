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

// The entry point of the jobs for turning downloaded contents into an installed, updated or
// removed product on disk; one object serves one operation on the caller's stack. After an
// installation or update it releases the game folder (and installed extras) from quarantine.
// Progress arrives synchronously on the caller's thread.
class ManageProduct : public QObject {
    Q_OBJECT
public:
    ManageProduct();

    void install(const Poco::Path& downloadRoot, const Poco::Path& installationPath, const Poco::Path& supportPath,
                 const Poco::Path& extrasPath, const Poco::Path& dependenciesPath, bool unused,
                 const content_system::RetrievedContents& retrieved, bool unusedToo,
                 const fundamentals::PauseSignal& pause,
                 service_message_interchange::ClientServiceInterface& clientService);
    // The folder the game is in once the update is done (see ProductContentsInstaller::update).
    std::string update(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                       const Poco::Path& supportPath, const Poco::Path& extrasPath, const Poco::Path& dependenciesPath,
                       bool unused, const content_system::RetrievedContents& retrieved,
                       const content_system::ProductContents& installed, const fundamentals::PauseSignal& pause,
                       service_message_interchange::ClientServiceInterface& clientService, bool unusedToo, bool repair,
                       const content_system::RepositoryManifest& manifest);
    // What became of the game's folder: removed only once it is proven the client's own.
    GameFolderRemoval uninstall(const fundamentals::ProductId& productId, const Poco::Path& installationPath,
                                const fundamentals::Optional<Poco::Path>& downloadPath, const Poco::Path& supportPath,
                                bool unused);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);
};

}  // namespace tolvan::product_modification
