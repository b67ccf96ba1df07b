#pragma once

#include "communication/ActionPublisher.h"
#include "file_system/Path.h"
#include "fundamentals/Optional.h"
#include "scheduling/OperationExecutor.h"

#include <QObject>

namespace tolvan::product_management {
class InstalledProduct;
}

namespace tolvan::offline_products {
class MiniManifestContents;
}

namespace tolvan::client_application {

// Imports games installed outside the client: scans the folder the user chose in the background,
// one scan at a time, hands every game it finds to the client core through importedProduct, and
// reports the scan's progress to the rest of the client as actions. Everything but importedProduct
// happens on the main thread (the owner runs the executor's consumers there); importedProduct is
// emitted on the scan's worker thread while the scan goes on, so its receiver must be safe there.
class GameImportController : public QObject, public communication::ActionPublisher {
    Q_OBJECT
public:
    explicit GameImportController(QObject* parent = nullptr);
    // Shuts the executor down, aborting and waiting for a running scan, so that no scan reaches a
    // destroyed controller.
    ~GameImportController() override;

    // An empty folder means that the user cancelled the choice of folder.
    void scanAndImport(const fundamentals::Optional<file_system::Path>& folder, unsigned long long userId);
    // The owner's step: the results and failures of finished scans, without a time budget.
    void runConsumers();

signals:
    void importedProduct(const tolvan::product_management::InstalledProduct& product,
                         const tolvan::offline_products::MiniManifestContents& miniManifest);

private:
    scheduling::OperationExecutor m_executor;
};

}  // namespace tolvan::client_application
