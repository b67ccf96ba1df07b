#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/OsCompatibility.h"
#include "sql_fundamentals/Entity.h"

// The compatibilities the plug-ins import live with the main database because the component of the
// external-platform model sits above the user library, which reads them.
namespace tolvan::external_platforms {

// The operating systems a plug-in reported for one of its platform's games: the rows of table
// ExternalGameCompatibilities of the plug-in and the release key, one row per family. A plain value.
class ExternalGameCompatibility : public sql_fundamentals::Entity {
public:
    ExternalGameCompatibility(external_platforms_fundamentals::PluginId pluginId, fundamentals::GameReleaseKey key,
                              fundamentals::OsCompatibility compatibility = fundamentals::OsCompatibility::Unknown);

    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    const fundamentals::GameReleaseKey& key() const { return m_key; }
    // The families of every stored row together.
    fundamentals::OsCompatibility osCompatibility() const { return m_compatibility; }

    // Without a row the entity keeps its value and the result is `MissingEntity`; a stored family
    // name the client does not know is a failure.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Replaces the rows of the plug-in and the release by one per family of the value; the rows of
    // the plug-in, the release key and the families are added when missing.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    external_platforms_fundamentals::PluginId m_pluginId;
    fundamentals::GameReleaseKey m_key;
    fundamentals::OsCompatibility m_compatibility;
};

}  // namespace tolvan::external_platforms
