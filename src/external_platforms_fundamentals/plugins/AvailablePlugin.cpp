/*
 * Keeps the list of available plug-ins in the AvailablePlugins table, knows the official ones and
 * parses plug-in version tags. A row is found by plug-in id and platform together, taken from the
 * object's own info.id, so the id must be set before any database call. Storing first looks for
 * the row, then compares, updates or inserts, and reports which of these happened. Reading the
 * whole list tolerates single bad rows but not a failing query. The installed version is not part
 * of the table: none of the statements here read or write it.
 */
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "fundamentals/StringAlgorithms.h"
#include "product_storage/ExternalPlatformRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>
#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace tolvan::external_platforms_fundamentals {
namespace {

using namespace Poco::Data::Keywords;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::optionals::bindNullableValue;
using sql_fundamentals::optionals::readNullableColumn;

// The identifiers the official plug-ins carry in their manifests.
const std::string officialXboxPluginIdentifier = "3c1d5a2e-8f47-4b9a-a6d1-0e5f7c2b9d83";
const std::string officialEpicPluginIdentifier = "b7e04c91-2d6a-4f38-9c15-6a8e3f0d2b74";

std::string pluginIdText(const PluginId& id)
{
    return fmt::format("{}", id);
}

}  // namespace

PluginSupportType toPluginSupportType(const std::string& text)
{
    // Accepts only the known value names. When the whole list is read, the exception for any other
    // text makes that row be skipped.
    const auto value = fundamentals::enum_traits::EnumTraits<PluginSupportType>::tryFromValueName(text);
    if (!value.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<PluginSupportType>(text);
    }
    return *value;
}

std::ostream& operator<<(std::ostream& stream, const PluginSupportType& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

AvailablePlugin::AvailablePlugin(PluginInfo info, PluginSupportType supportType,
                                 fundamentals::Optional<fundamentals::Version> installedVersion)
    : info(std::move(info)), supportType(supportType), installedVersion(std::move(installedVersion))
{
}

bool AvailablePlugin::exists(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    // Both columns are needed, as the same id text may appear under another platform. The count is
    // filled only once the trailing `now` has run the statement.
    statement >> "SELECT COUNT(pluginId) FROM AvailablePlugins WHERE pluginId = :pluginId AND pluginPlatform = "
                 ":pluginPlatform;",
        bind(info.id.id()), bind(info.id.platform().str()), into(count), sql_fundamentals::now;
    return count != 0;
}

sql_fundamentals::DatabaseOperationOutcome AvailablePlugin::retrieve(sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT pluginSupportType, name, url, updateUrl, installed FROM AvailablePlugins WHERE pluginId = "
                 ":pluginId AND pluginPlatform = :pluginPlatform;",
        bind(info.id.id()), bind(info.id.platform().str()), sql_fundamentals::now;
    auto records = statement.records();
    // Has to precede the access to the first row. On this path the object keeps all its values.
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not retrieve AvailablePlugins for pluginId '{}'.", pluginIdText(info.id))};
    }
    Poco::Data::Row& row = *records.begin();
    // Converted before anything is assigned, so an unknown support type throws with the object
    // still unchanged. The fields after it are assigned one by one, so a later failing column
    // leaves the earlier ones already replaced.
    supportType = toPluginSupportType(sql_fundamentals::readColumn<std::string>(row, "pluginSupportType"));
    info.name = sql_fundamentals::readColumn<std::string>(row, "name");
    info.url = readNullableColumn<std::string>(row, "url");
    info.updateUrl = readNullableColumn<std::string>(row, "updateUrl");
    info.installed = sql_fundamentals::readColumn<bool>(row, "installed");
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome AvailablePlugin::store(sql_fundamentals::DatabaseSession& session) const
{
    // PluginId accepts an empty id text, so it is turned away here, before the database is
    // touched.
    if (info.id.id().empty()) {
        return {DatabaseOperationResult::InvalidData, "Missing plugin ID. Won't serialize."};
    }
    const std::string platform = info.id.platform().str();
    const std::string supportTypeName = fundamentals::string_algorithms::toString(supportType);
    std::uint32_t changes = 0;
    if (exists(session)) {
        // The copy supplies the id for the lookup; reading then overwrites its support type and
        // the other info fields with those of the row.
        AvailablePlugin stored(*this);
        session >> stored;
        // Compares all five info fields and the support type. If only the installed flag went from
        // false to true, the row is still rewritten; if nothing differs, no write takes place. A
        // changed installed version alone counts as up to date.
        if (stored.info == info && stored.supportType == supportType) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        // SELECT CHANGES() yields the row count of the latest write on this connection, so it must
        // directly follow the UPDATE. SQLite counts matched rows even when their values stay the
        // same, so zero means that no row had this id and platform any more.
        statement << "UPDATE AvailablePlugins SET pluginSupportType = :pluginSupportType, name = :name, url = :url, "
                     "updateUrl = :updateUrl, installed = :installed WHERE pluginId = :pluginId AND pluginPlatform = "
                     ":pluginPlatform; SELECT CHANGES();",
            bind(supportTypeName), bind(info.name), bindNullableValue(info.url, "url"),
            bindNullableValue(info.updateUrl, "updateUrl"), bind(info.installed), bind(info.id.id()), bind(platform),
            into(changes), sql_fundamentals::now;
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("No records modified when updating AvailablePlugins for pluginId '{}'.",
                                pluginIdText(info.id))};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    // The platform is stored before the plug-in row that refers to it. The update path does not
    // need this, because its row already exists.
    session << PlatformEntity(info.id.platform());
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT INTO AvailablePlugins(pluginPlatform, pluginId, pluginSupportType, name, url, updateUrl, "
                 "installed) VALUES ( :pluginPlatform, :pluginId, :pluginSupportType, :name, :url, :updateUrl, "
                 ":installed ); SELECT CHANGES();",
        bind(platform), bind(info.id.id()), bind(supportTypeName), bind(info.name), bindNullableValue(info.url, "url"),
        bindNullableValue(info.updateUrl, "updateUrl"), bind(info.installed), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when inserting AvailablePlugins for pluginId '{}'.",
                            pluginIdText(info.id))};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void AvailablePlugin::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM AvailablePlugins WHERE pluginId = :pluginId AND pluginPlatform = :pluginPlatform; "
                 "SELECT CHANGES();",
        bind(info.id.id()), bind(info.id.platform().str()), into(changes), sql_fundamentals::now;
    // Deleting a plug-in that is not in the table is an error here, reported by an exception,
    // whereas store() reports its results as outcomes.
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to delete AvailablePlugins for pluginId '{}'.", pluginIdText(info.id)));
    }
}

// Errors are handled on two levels. Anything derived from std::exception while one row is
// converted is logged and costs only that row. A Poco exception from the query or from stepping
// through the records ends the whole read as a GeneralDatabaseError.
std::set<AvailablePlugin> allAvailablePlugins(sql_fundamentals::DatabaseSession& session)
{
    std::set<AvailablePlugin> plugins;
    try {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT * FROM AvailablePlugins;", sql_fundamentals::now;
        auto records = statement.records();
        for (Poco::Data::Row& row : records) {
            try {
                fundamentals::SupportedPlatform platform(
                    sql_fundamentals::readColumn<std::string>(row, "pluginPlatform"));
                std::string identifier = sql_fundamentals::readColumn<std::string>(row, "pluginId");
                std::string name = sql_fundamentals::readColumn<std::string>(row, "name");
                auto url = readNullableColumn<std::string>(row, "url");
                auto updateUrl = readNullableColumn<std::string>(row, "updateUrl");
                const bool installed = sql_fundamentals::readColumn<bool>(row, "installed");
                const PluginSupportType type =
                    toPluginSupportType(sql_fundamentals::readColumn<std::string>(row, "pluginSupportType"));
                // Runs after every column has been read and converted, so a bad row leaves nothing
                // half-built in the set. The installed version stays empty.
                plugins.insert(
                    AvailablePlugin(PluginInfo(PluginId(std::move(platform), std::move(identifier)), std::move(name),
                                               std::move(url), std::move(updateUrl), installed),
                                    type, {}));
            } catch (const std::exception& error) {
                service_library::Logger::Error(
                    "Unable to create AvailablePlugin from the retrieved data from DB, so skipping the row. Error: {}",
                    error.what());
            }
        }
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Unable to read available plugins list from the database.", error);
    }
    return plugins;
}

const std::set<PluginInfo>& officialPlugins()
{
    // Built on the first call and shared by all callers. The entries carry no URLs and have the
    // installed flag false, so they equal a database record of the same plug-in only by id, not
    // necessarily as whole values.
    static const std::set<PluginInfo> plugins{
        PluginInfo(PluginId(fundamentals::known_platform::XboxOne, officialXboxPluginIdentifier),
                   "Tolvan Xbox Live plugin"),
        PluginInfo(PluginId(fundamentals::known_platform::Epic, officialEpicPluginIdentifier),
                   "QOV Tolvan Epic Integration"),
    };
    return plugins;
}

bool isOfficialPlatform(const fundamentals::SupportedPlatform& platform)
{
    for (const PluginInfo& plugin : officialPlugins()) {
        // Looks at the platform alone: another plug-in for Epic also gets true here, while
        // isOfficialPluginId() returns false for it.
        if (plugin.id.platform() == platform) {
            return true;
        }
    }
    return false;
}

bool isOfficialPluginId(const PluginId& id)
{
    for (const PluginInfo& plugin : officialPlugins()) {
        // Compares ids rather than whole records, so name, URLs and the installed flag play no
        // part.
        if (plugin.id == id) {
            return true;
        }
    }
    return false;
}

fundamentals::Version parsePluginVersion(const std::string& tag)
{
    // The first run of digits with up to three more dot-separated runs, as the pattern
    // `[0-9]+(\.[0-9]+(\.[0-9]+(\.[0-9]+)?)?)?` finds it, scanned by hand: the plug-in scans
    // read a version from every manifest.
    const auto isDigit = [](char character) { return character >= '0' && character <= '9'; };
    const auto start = std::find_if(tag.begin(), tag.end(), isDigit);
    if (start == tag.end()) {
        throw error_handling::TracedError(fmt::format("Failed to parse plugin version tag {}", tag));
    }
    std::string text;
    int parts = 0;
    auto position = start;
    for (;;) {
        const auto end = std::find_if_not(position, tag.end(), isDigit);
        text.append(position, end);
        ++parts;
        position = end;
        // The order of these tests matters: each end check guards the dereference after it. A dot
        // is taken only when a digit follows, so "3." stops after "3" and the text never ends in a
        // dot.
        if (parts == 4 || position == tag.end() || *position != '.' || position + 1 == tag.end() ||
            !isDigit(*(position + 1))) {
            break;
        }
        text.push_back('.');
        ++position;
    }
    // Fills up the missing parts: after "1.2" parts is 2, so ".0" is added twice.
    for (; parts < 4; ++parts) {
        text += ".0";
    }
    return fundamentals::Version(text);
}

}  // namespace tolvan::external_platforms_fundamentals
