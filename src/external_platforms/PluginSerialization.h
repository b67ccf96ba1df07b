#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

#include <string>
#include <vector>

namespace tolvan::external_platforms {

// The row of table Plugins of one integration plug-in. A plug-in row is never read back.
class PluginSerialization : public sql_fundamentals::Entity {
public:
    // TracedError for an empty identifier or a platform that is no valid other platform.
    explicit PluginSerialization(external_platforms_fundamentals::PluginId pluginId);

    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }

    // Inserted, also when the row was there. A platform without its Platforms row gets it on a
    // second try; a second failure is thrown.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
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
    // The user's plug-in of that uid, trimmed of white space. TracedError "PluginSerialization ID
    // can't be empty." for a blank uid, then the checks above.
    UserPluginSerialization(fundamentals::SupportedPlatform platform, unsigned long long userId,
                            const std::string& uid);

    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    unsigned long long userId() const { return m_userId; }

    // Fills the uid from the user's row of the platform.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Needs the plug-in's Plugins row stored first. AlreadyUpToDate when the row names this uid.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;

    // Throws GeneralDatabaseError unless exactly one row went.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const UserPluginSerialization& left, const UserPluginSerialization& right);

private:
    external_platforms_fundamentals::PluginId m_pluginId;
    unsigned long long m_userId;
};

// The plug-ins the user signed in with, in the database's order.
std::vector<external_platforms_fundamentals::PluginId>
allKnownPluginsForUser(unsigned long long userId, sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::external_platforms
