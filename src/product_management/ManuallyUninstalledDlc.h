#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "product_management/InstallationConfiguration.h"
#include "sql_fundamentals/Entity.h"

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

namespace tolvan::product_management {

// A DLC of a base game that the user took off by hand, so that it is not installed again
// automatically; one row of table ManuallyUninstalledDlcs.
class ManuallyUninstalledDlc : public sql_fundamentals::Entity {
public:
    ManuallyUninstalledDlc(fundamentals::QovGameReleaseKey base, fundamentals::QovGameReleaseKey dlc);

    const fundamentals::GameReleaseKey& base() const { return m_base.get_value(); }
    const fundamentals::GameReleaseKey& dlc() const { return m_dlc.get_value(); }

    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    bool operator==(const ManuallyUninstalledDlc& other) const;

private:
    fundamentals::QovGameReleaseKey m_base;
    fundamentals::QovGameReleaseKey m_dlc;
};

struct ManuallyUninstalledDlcHash {
    std::size_t operator()(const ManuallyUninstalledDlc& record) const;
};

using ManuallyUninstalledDlcs = std::unordered_set<ManuallyUninstalledDlc, ManuallyUninstalledDlcHash>;

// The records of one base game; an empty set when there are none.
ManuallyUninstalledDlcs allManuallyUninstalledDlcsFor(sql_fundamentals::DatabaseSession& session,
                                                      const fundamentals::QovGameReleaseKey& base);

// The candidates to install with the base game, in input order: those not uninstalled by hand and
// allowed by the base game's installation rules. Each callable runs exactly once.
std::vector<fundamentals::GameReleaseKey> selectDlcsForAutomaticInstallation(
    const fundamentals::QovGameReleaseKey& base, const std::vector<fundamentals::GameReleaseKey>& dlcs,
    const fundamentals::NonNullCallable<std::function<ManuallyUninstalledDlcs()>>& manuallyUninstalledDlcs,
    const fundamentals::NonNullCallable<std::function<fundamentals::Optional<InstallationConfiguration>()>>&
        installationConfiguration);

}  // namespace tolvan::product_management
