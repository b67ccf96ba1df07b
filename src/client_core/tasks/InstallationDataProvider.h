#pragma once

#include "client_core/tasks/PersistentCache.h"
#include "content_system/BuildsList.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"

#include <QObject>

#include <memory>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace TolvanClient {

// Installation data lives in memory only: it is lost at exit.
class InstallationDataStoragable : public PersistentCacheSerializer<tolvan::website_data::InstallationData> {
public:
    void serializeToDB(const std::vector<tolvan::website_data::InstallationData>& entries) override;
    void deserializeFromDB(std::vector<tolvan::website_data::InstallationData>& entries) override;
};

// The installation data the install dialog shows, from a cache of one-hour entries or fetched in
// the background, one product at a time, on an executor of its own. A build or branch the user
// chose that cannot be selected from the fetched builds list is cleared from the product's
// settings for good and the fetch repeated. Results arrive through the signals, emitted on the
// thread that calls serviceCalls() (the main thread).
class InstallationDataProvider
    : public QObject,
      public PersistentCache<tolvan::website_data::InstallationData, InstallationDataStoragable> {
    Q_OBJECT

public:
    InstallationDataProvider(tolvan::http::AuthenticatedRequestSender& sender,
                             std::shared_ptr<InstallationDataStoragable> storage);
    ~InstallationDataProvider() override;

    // A fresh cached entry is emitted at once (unless `refresh`); with a builds list and complete
    // details a fetch starts; otherwise productDataRequired asks for the missing inputs.
    void retrieve(const tolvan::fundamentals::ProductId& productId,
                  const tolvan::fundamentals::Optional<tolvan::content_system::BuildsList>& buildsList,
                  const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details,
                  bool refresh);
    // Runs the consumers of finished fetches on the calling thread.
    void serviceCalls();

signals:
    void installationDataFetched(const tolvan::website_data::InstallationData& data);
    void productDataRequired(const tolvan::fundamentals::ProductId& productId);

private:
    void fetch(const tolvan::fundamentals::ProductId& productId, const tolvan::content_system::BuildsList& buildsList,
               const tolvan::website_data_legacy::ProductDetails& details);

    tolvan::http::AuthenticatedRequestSender& m_sender;
    std::unique_ptr<tolvan::scheduling::OperationExecutor> m_executor;
};

}  // namespace TolvanClient
