#pragma once

#include "client_core/ProductCheckResult.h"
#include "product_management/ProductConfiguration.h"

#include <QObject>

namespace TolvanClient {

// The signal-carrying base of the product-check tasks: the check emits from the task's thread, and
// the product checker connects the signals directly, so their receivers run on that thread.
class ProductOperationNeededStateUpdater : public QObject {
    Q_OBJECT

public:
    ProductOperationNeededStateUpdater();
    ~ProductOperationNeededStateUpdater() override;

signals:
    // A check result that carries an update manifest.
    void checkForUpdateManifest(const TolvanClient::ProductCheckResult& result);
    // A product's configuration was fetched from the backend and stored.
    void productConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration);
};

}  // namespace TolvanClient
