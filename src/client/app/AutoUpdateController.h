#pragma once

#include "fundamentals/ProductId.h"

#include <QObject>

namespace tolvan::product_management {
class InstalledProduct;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::client::app {

// Applies the global setting for updating games automatically the moment the user switches it.
// Off: every postponed automatic update is forgotten. On: each installed game whose own automatic
// updates are on loses its pinned build and is checked for updates at once (through
// scheduleSingleProductCheckTask, which the client-core proxy turns into a forced check). Main
// thread only; the product locks guard the stored products against the jobs.
class AutoUpdateController : public QObject {
    Q_OBJECT
public:
    // The name under which the product-id type of the signal is known to the meta-object system.
    static constexpr const char* productIdMetaTypeName = "tolvan::fundamentals::ProductId";

    explicit AutoUpdateController(QObject* parent = nullptr);
    ~AutoUpdateController() override;

    // Releases the product's pinned build, stores it and asks for its check; a product whose own
    // automatic updates are off is left alone. Its failures are logged and end the step for this
    // product only.
    void onGlobalSettingReEnabled(sql_fundamentals::DatabaseSession& session,
                                  product_management::InstalledProduct& product);

public slots:
    void onFeatureAutoUpdateGamesChanged(bool enabled);

signals:
    void scheduleSingleProductCheckTask(const tolvan::fundamentals::ProductId& productId);
};

}  // namespace tolvan::client::app
