#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/UpdateCheckMode.h"

#include <cstdint>
#include <set>
#include <utility>

namespace tolvan::client::core {

// What a product check decided that the product needs next. Never stored or sent.
enum class ProductCheckCode : std::int32_t {
    NoOperationNeeded,
    NeedsUpdating,
    NeedsDelayedUpdate,
    NeedsInitialSyncForOfflineGame,
    NeedsUninstalling,
    ProductUninstalledExternally,
    ShouldResumeUpdate,
    NeedToReenableSync,
    NeedToDisableSync,
    Unknown,
    NeedsInstalling,
    LatestBuildIdUnknown,
    NeedsDlcInstallation,
};

}  // namespace tolvan::client::core

namespace TolvanClient {

// The decision of one product check; the update decisions also carry the DLC set, the target build
// and the mode of the check. A value type, copied freely.
class ProductCheckResult {
public:
    ProductCheckResult(tolvan::fundamentals::ProductId productId, tolvan::client::core::ProductCheckCode code)
        : m_productId(std::move(productId)), m_code(code)
    {
    }
    ProductCheckResult(tolvan::fundamentals::ProductId productId, tolvan::client::core::ProductCheckCode code,
                       std::set<tolvan::fundamentals::ProductId> dlcs,
                       tolvan::product_management::UpdateCheckMode updateCheckMode, std::uint64_t buildId)
        : m_productId(std::move(productId)), m_code(code), m_dlcs(std::move(dlcs)), m_buildId(buildId),
          m_updateCheckMode(updateCheckMode)
    {
    }

    const tolvan::fundamentals::ProductId& productId() const { return m_productId; }
    tolvan::client::core::ProductCheckCode code() const { return m_code; }
    const std::set<tolvan::fundamentals::ProductId>& dlcs() const { return m_dlcs; }
    const tolvan::fundamentals::Optional<std::uint64_t>& buildId() const { return m_buildId; }
    const tolvan::fundamentals::Optional<tolvan::product_management::UpdateCheckMode>& updateCheckMode() const
    {
        return m_updateCheckMode;
    }

private:
    tolvan::fundamentals::ProductId m_productId;
    tolvan::client::core::ProductCheckCode m_code;
    std::set<tolvan::fundamentals::ProductId> m_dlcs;
    tolvan::fundamentals::Optional<std::uint64_t> m_buildId;
    tolvan::fundamentals::Optional<tolvan::product_management::UpdateCheckMode> m_updateCheckMode;
};

}  // namespace TolvanClient
