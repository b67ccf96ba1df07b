#include "product_management/ManuallyUninstalledDlc.h"

#include "fundamentals/Join.h"
#include "fundamentals/ProductId.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

namespace tolvan::product_management {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using service_library::Logger;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

ManuallyUninstalledDlc::ManuallyUninstalledDlc(fundamentals::QovGameReleaseKey base,
                                               fundamentals::QovGameReleaseKey dlc)
    : m_base(std::move(base)), m_dlc(std::move(dlc))
{
}

bool ManuallyUninstalledDlc::operator==(const ManuallyUninstalledDlc& other) const
{
    return base() == other.base() && dlc() == other.dlc();
}

std::size_t ManuallyUninstalledDlcHash::operator()(const ManuallyUninstalledDlc& record) const
{
    const std::size_t first = std::hash<GameReleaseKey>{}(record.base());
    const std::size_t second = std::hash<GameReleaseKey>{}(record.dlc());
    return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6U) + (first >> 2U));
}

bool ManuallyUninstalledDlc::exists(DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM ManuallyUninstalledDlcs WHERE baseProductId = :base AND dlcProductId = :dlc "
                 "LIMIT 1;",
        bind(base().platformProductId()), bind(dlc().platformProductId()), into(count), sql_fundamentals::now;
    return count != 0;
}

sql_fundamentals::DatabaseOperationOutcome ManuallyUninstalledDlc::store(DatabaseSession& session) const
{
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT INTO ManuallyUninstalledDlcs(baseProductId, dlcProductId) VALUES(:base, :dlc);",
        bind(base().platformProductId()), bind(dlc().platformProductId()), sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

void ManuallyUninstalledDlc::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM ManuallyUninstalledDlcs WHERE baseProductId = :base AND dlcProductId = :dlc;",
        bind(base().platformProductId()), bind(dlc().platformProductId()), sql_fundamentals::now;
}

ManuallyUninstalledDlcs allManuallyUninstalledDlcsFor(DatabaseSession& session,
                                                      const fundamentals::QovGameReleaseKey& base)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT dlcProductId FROM ManuallyUninstalledDlcs WHERE baseProductId = :base;",
        bind(base->platformProductId()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    ManuallyUninstalledDlcs result;
    for (auto& row : records) {
        result.emplace(base, GameReleaseKey(ProductId(sql_fundamentals::readColumn<std::string>(row, "dlcProductId"))));
    }
    return result;
}

std::vector<GameReleaseKey> selectDlcsForAutomaticInstallation(
    const fundamentals::QovGameReleaseKey& base, const std::vector<GameReleaseKey>& dlcs,
    const fundamentals::NonNullCallable<std::function<ManuallyUninstalledDlcs()>>& manuallyUninstalledDlcs,
    const fundamentals::NonNullCallable<std::function<fundamentals::Optional<InstallationConfiguration>()>>&
        installationConfiguration)
{
    const auto joinedKeys = [](const std::vector<GameReleaseKey>& keys) {
        return fundamentals::string_algorithms::join(keys.begin(), keys.end(), "', '");
    };
    Logger::Info("Selecting DLCs of '{base}' for automatic installation out of {count} available DLCs: '{dlcs}'.",
                 fmt::arg("base", base->str()), fmt::arg("count", dlcs.size()), fmt::arg("dlcs", joinedKeys(dlcs)));
    const ManuallyUninstalledDlcs uninstalled = manuallyUninstalledDlcs();
    const fundamentals::Optional<InstallationConfiguration> configuration = installationConfiguration();
    // Compared by key text: a candidate of another platform must not reach the own-store key type.
    std::unordered_set<std::string> uninstalledKeys;
    for (const ManuallyUninstalledDlc& record : uninstalled) {
        if (record.base() == base.get_value()) {
            uninstalledKeys.insert(record.dlc().str());
        }
    }
    std::vector<GameReleaseKey> selected;
    for (const GameReleaseKey& candidate : dlcs) {
        if (uninstalledKeys.count(candidate.str()) != 0) {
            Logger::Debug("Will not select DLC '{}' because it has been manually uninstalled.", candidate.str());
            continue;
        }
        if (configuration && !configuration->shouldInstallDlcWithBaseGame(ProductId(candidate))) {
            Logger::Debug("Will not select DLC '{}' because it's prohibited by the installation configuration.",
                          candidate.str());
            continue;
        }
        selected.push_back(candidate);
    }
    Logger::Info("Selected {} DLC(s) of '{}' for automatic installation (or update): '{}'.", selected.size(),
                 base->str(), joinedKeys(selected));
    return selected;
}

}  // namespace tolvan::product_management
