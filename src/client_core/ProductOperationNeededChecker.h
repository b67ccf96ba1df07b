#pragma once

#include "client_core/ProductOperationNeededStateUpdater.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "product_management/UpdateCheckMode.h"
#include "product_modification/ProductInstallationState.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <utility>

namespace tolvan::content_system {
class AvailableProductLanguages;
struct LatestProductInfo;
}  // namespace tolvan::content_system
namespace tolvan::fundamentals {
class AbortSignal;
struct SingleGameMode;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::product_management {
struct ProductBuildIdentification;
}
namespace tolvan::product_modification {
class ProductState;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace TolvanClient {

// Decides which operation one product needs, from its stored state, its timed events, its
// postponed update and the latest build the backend offers, and emits the decision through
// checkForUpdateManifest. Used by one check task on the installer's thread; keeps nothing between
// checks. The update check also refreshes the stored repository manifest and product configuration.
class ProductOperationNeededChecker : public ProductOperationNeededStateUpdater {
    Q_OBJECT

public:
    using SystemClock = tolvan::fundamentals::SimpleClock<std::chrono::system_clock>;

    // `clock` tells the time that postponed updates are compared with.
    ProductOperationNeededChecker(tolvan::http::AuthenticatedRequestSender& requestSender,
                                  const tolvan::fundamentals::AbortSignal& abortSignal,
                                  const tolvan::fundamentals::SingleGameMode& singleGameMode,
                                  const SystemClock& clock = tolvan::fundamentals::systemChronoClock);
    ~ProductOperationNeededChecker() override;

    // Decides and emits the result; an exception passes to the caller and nothing is emitted.
    void checkProduct(const tolvan::fundamentals::ProductId& productId,
                      const tolvan::product_modification::ProductState& state,
                      const tolvan::product_management::UpdateCheckMode& mode);
    ProductCheckResult doCheckProduct(const tolvan::fundamentals::ProductId& productId,
                                      const tolvan::product_modification::ProductState& state,
                                      const tolvan::product_management::UpdateCheckMode& mode);
    ProductCheckResult
    checkIfUpdatePossible(const tolvan::fundamentals::ProductId& productId,
                          const tolvan::product_management::ProductBuildIdentification& identification,
                          const tolvan::product_modification::ProductState& state,
                          const tolvan::product_management::UpdateCheckMode& mode,
                          tolvan::sql_fundamentals::DatabaseSession& session);
    // Whether the remote build differs from the installed one, and LatestBuildIdUnknown for an
    // offline product without build ids while automatic updates are off (Unknown otherwise).
    std::pair<bool, ProductCheckResult>
    compareBuilds(const tolvan::fundamentals::ProductId& productId,
                  const tolvan::product_modification::ProductInstallationState& installationState,
                  const tolvan::fundamentals::Optional<std::uint64_t>& buildId,
                  const tolvan::fundamentals::Optional<std::uint64_t>& latestBuildId,
                  const std::uint64_t& remoteBuildId, bool autoUpdateFeature) const;
    ProductCheckResult onUpdateAvailable(const tolvan::fundamentals::ProductId& productId,
                                         const tolvan::product_management::ProductBuildIdentification& identification,
                                         const tolvan::product_modification::ProductState& state,
                                         const tolvan::product_management::UpdateCheckMode& mode,
                                         tolvan::sql_fundamentals::DatabaseSession& session, bool hasRecordedDelay,
                                         const tolvan::content_system::LatestProductInfo& information,
                                         tolvan::product_modification::ProductInstallationState installationState,
                                         bool offline);
    // The installed DLCs with those of the latest build that the installed build did not know and
    // whose languages accept the game's language.
    std::set<tolvan::fundamentals::ProductId>
    selectDlcsDuringUpdate(const tolvan::fundamentals::ProductId& productId,
                           const tolvan::product_management::ProductBuildIdentification& identification,
                           const tolvan::product_modification::ProductState& state,
                           const tolvan::content_system::AvailableProductLanguages& latestLanguages,
                           tolvan::sql_fundamentals::DatabaseSession& session) const;
    // Whether a DLC that the automatic installation selects for the installed build is missing.
    bool checkIfMissingAnyDlcs(const tolvan::fundamentals::ProductId& productId,
                               tolvan::sql_fundamentals::DatabaseSession& session);

private:
    tolvan::http::AuthenticatedRequestSender& m_requestSender;
    const tolvan::fundamentals::AbortSignal& m_abortSignal;
    const tolvan::fundamentals::SingleGameMode& m_singleGameMode;
    const SystemClock& m_clock;
};

}  // namespace TolvanClient
