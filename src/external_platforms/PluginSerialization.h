#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

#include <string>

namespace tolvan::external_platforms {

// The row of table Plugins of one integration plug-in. A plug-in row is never read back.
class PluginSerialization : public sql_fundamentals::Entity {
public:
    // TracedError for an empty identifier or a platform that is no valid other platform.
    explicit PluginSerialization(external_platforms_fundamentals::PluginId pluginId);

    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }

    // Throws GeneralDatabaseError unless exactly one row went; refused while a user's row points
    // to the plug-in.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    external_platforms_fundamentals::PluginId m_pluginId;
};

// The row of table UserPlugins that links a user to the plug-in of one platform. A platform has
// one plug-in row at a time, so the row is found by platform and user alone.
class UserPluginSerialization : public sql_fundamentals::Entity {
public:
    // Names the user's plug-in of the platform, for lookup and deletion. TracedError for a platform
    // that is no valid other platform, then for user 0.
    UserPluginSerialization(fundamentals::SupportedPlatform platform, unsigned long long userId);

    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    unsigned long long userId() const { return m_userId; }

    // Throws GeneralDatabaseError unless exactly one row went.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    external_platforms_fundamentals::PluginId m_pluginId;
    unsigned long long m_userId;
};

}  // namespace tolvan::external_platforms
