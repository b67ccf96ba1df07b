#pragma once

#include "content_system/BuildsList.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductConfiguration.h"
#include "scheduling/ClientTask.h"
#include "website_data_legacy/ProductDetails.h"

#include <QObject>

#include <string>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace TolvanClient {

// Gathers what a game's page shows: the store's product details, the builds list and the product
// configuration. What the caller gave is reused unless a refresh is asked for (details also when
// they lack their extended sections); what is fetched is stored in the main database. Runs on the
// short-tasks sub-system; the signals are emitted on that thread (connect them directly before the
// push). abort() may come from any thread.
class FetchGameViewInformationTask : public QObject, public tolvan::scheduling::ClientTask {
    Q_OBJECT

public:
    FetchGameViewInformationTask(tolvan::http::AuthenticatedRequestSender& sender,
                                 tolvan::fundamentals::ProductId productId,
                                 tolvan::fundamentals::language::Language language,
                                 tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> details,
                                 tolvan::fundamentals::Optional<tolvan::content_system::BuildsList> buildsList,
                                 bool refreshDetails, bool refreshBuilds);

    tolvan::fundamentals::ProductId productId() const override;
    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

signals:
    void productDetailsFetched(const tolvan::website_data_legacy::ProductDetails& details);
    void buildsListFetched(const tolvan::content_system::BuildsList& buildsList);
    void productConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration);
    void allDataAvailable(const tolvan::website_data_legacy::ProductDetails& details,
                          const tolvan::content_system::BuildsList& buildsList);

protected:
    ~FetchGameViewInformationTask() override;
    void doWorkImpl() override;

private:
    void fetchDetails();
    void fetchBuildsList(const tolvan::fundamentals::Optional<std::string>& branchPassword);
    void fetchProductConfiguration();

    tolvan::http::AuthenticatedRequestSender& m_sender;
    const tolvan::fundamentals::ProductId m_productId;
    const tolvan::fundamentals::language::Language m_language;
    tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> m_details;
    tolvan::fundamentals::Optional<tolvan::content_system::BuildsList> m_buildsList;
    tolvan::fundamentals::AbortSignal m_abortSignal;
    const bool m_refreshDetails;
    const bool m_refreshBuilds;
};

}  // namespace TolvanClient
