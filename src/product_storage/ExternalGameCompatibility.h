#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/OsCompatibility.h"
#include "sql_fundamentals/Entity.h"

#include <cstdint>
#include <functional>
#include <optional>

// The compatibilities the plug-ins import live with the main database because the component of the
// external-platform model sits above the user library, which reads them.
namespace tolvan::external_platforms {

// The operating systems a plug-in reported for one of its platform's games: the rows of table
// ExternalGameCompatibilities of the plug-in and the release key, one row per family. A plain value.
class ExternalGameCompatibility : public sql_fundamentals::Entity {
public:
    // TracedError "Empty plugin ID." for a plug-in without its uid, and "Invalid platform to store or
    // retrieve external game compatibility for plugin platform: {}, game platform: {}." when either
    // platform is not another store's.
    ExternalGameCompatibility(external_platforms_fundamentals::PluginId pluginId, fundamentals::GameReleaseKey key,
                              fundamentals::OsCompatibility compatibility = fundamentals::OsCompatibility::Unknown);

    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    const fundamentals::GameReleaseKey& key() const { return m_key; }
    // The families of every stored row together.
    fundamentals::OsCompatibility osCompatibility() const { return m_compatibility; }

    // The families of the plug-in's rows. Without a row the entity keeps its value and the result is
    // `MissingEntity` "Could not find ExternalGameCompatibility for plugin '{}' and game '{}'."; a
    // stored family name the client does not know is a failure.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Replaces the rows of the plug-in and the release by one per family of the value (`InvalidData`
    // for a value without a family). The release key's row is added; when the rows of the families
    // or of the plug-in are missing, the first insert fails, is logged as a Warning, the rows are
    // added and the insert is tried once more, whose failure is thrown. `Inserted`.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Deletes the plug-in's rows of the release; GeneralDatabaseError "Failed to delete
    // ExternalGameCompatibility for plugin '{}' and game '{}'." when there were none.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    // Whether the plug-in (its platform and uid) has rows for the release: a row of another plug-in
    // of the platform is not this one's, so that a store after a change of plug-in replaces nothing.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // A game-data change of the release's compatibility for the library.
    std::function<void()> changeAnnouncement() const override;

private:
    // With the plug-in's row id where it is known, else looking it up for each row.
    void insertRows(sql_fundamentals::DatabaseSession& session, std::optional<std::int64_t> pluginRow) const;
    // insertRows, and on its failure the repair of the rows it needs and one more try, together.
    void insertRowsOrRepair(sql_fundamentals::DatabaseSession& session, std::optional<std::int64_t> pluginRow) const;
    void storePluginRow(sql_fundamentals::DatabaseSession& session) const;

    external_platforms_fundamentals::PluginId m_pluginId;
    fundamentals::GameReleaseKey m_key;
    fundamentals::OsCompatibility m_compatibility;
};

}  // namespace tolvan::external_platforms
