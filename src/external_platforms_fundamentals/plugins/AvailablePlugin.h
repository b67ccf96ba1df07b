#pragma once

#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "sql_fundamentals/Entity.h"

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// How a plug-in is offered; the numbers are stored and computed (2 minus the remote list's
// "popular" flag), the names are stored in the available-plug-ins table.
enum class PluginSupportType : std::int32_t {
    CommunityManuallyAdded = 0,
    CommunityRecommended = 1,
    CommunitySearchable = 2,
    Official = 3,
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::external_platforms_fundamentals::PluginSupportType>
    : ValueNameTable<tolvan::external_platforms_fundamentals::PluginSupportType> {
    using E = tolvan::external_platforms_fundamentals::PluginSupportType;
    static constexpr std::string_view typeName = "PluginSupportType";
    static constexpr ValueName<E> valueNames[] = {{E::CommunityManuallyAdded, "communityManuallyAdded"},
                                                  {E::CommunityRecommended, "communityRecommended"},
                                                  {E::CommunitySearchable, "communitySearchable"},
                                                  {E::Official, "official"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms_fundamentals {

// The exact name; any other text throws std::logic_error "Unrecognized PluginSupportType value:
// <text>".
PluginSupportType toPluginSupportType(const std::string& text);
std::ostream& operator<<(std::ostream& stream, const PluginSupportType& value);

// A plug-in the user can choose, one row of table AvailablePlugins: its identity, how it is offered
// and the version installed here (not stored). Read and written through a main-database session.
class AvailablePlugin : public sql_fundamentals::Entity {
public:
    AvailablePlugin(PluginInfo info, PluginSupportType supportType,
                    fundamentals::Optional<fundamentals::Version> installedVersion);

    // The stored columns of the row; the id and the installed version stay as they are.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // A new plug-in's platform row first, then the plug-in; a stored row only when it differs.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError unless exactly the one row was deleted.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    // The infos and the support types; the installed version takes no part.
    friend bool operator==(const AvailablePlugin& left, const AvailablePlugin& right)
    {
        return left.info == right.info && left.supportType == right.supportType;
    }
    // By plug-in id alone.
    friend bool operator<(const AvailablePlugin& left, const AvailablePlugin& right)
    {
        return left.info.id < right.info.id;
    }

    PluginInfo info;
    PluginSupportType supportType;
    fundamentals::Optional<fundamentals::Version> installedVersion;
};

// Every row that makes an available plug-in; a row that does not is logged and skipped. A failing
// statement throws GeneralDatabaseError "Unable to read available plugins list from the database.".
std::set<AvailablePlugin> allAvailablePlugins(sql_fundamentals::DatabaseSession& session);

// The plug-ins the store itself publishes, one per official platform.
const std::set<PluginInfo>& officialPlugins();
bool isOfficialPlatform(const fundamentals::SupportedPlatform& platform);
bool isOfficialPluginId(const PluginId& id);

// The first run of up to four dot-separated numbers in the tag, padded with zeros to four parts
// ("release_1.2" is 1.2.0.0). A tag without a number throws TracedError "Failed to parse plugin
// version tag <tag>"; a number the version cannot hold throws the version's own error.
fundamentals::Version parsePluginVersion(const std::string& tag);

}  // namespace tolvan::external_platforms_fundamentals
