/*
 * Loads, saves, compares and prints the per-release user settings kept in table ProductSettings. A
 * record starts with the defaults, and retrieve or the list loader fills it from a row; store
 * writes the whole row back. Both reading paths and the writing path share one column list, and
 * the branch password passes through protection on the way in and out. Assignment keeps the
 * target's key, which retrieve and callers that copy settings between releases have to reckon
 * with. The end of the file also holds the saves folder workaround and the text forms.
 */
#include "product_management/ProductSettings.h"

#include "error_handling/TracedError.h"
#include "file_system/DirectoryListing.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Join.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StringAlgorithms.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/TolvanDb.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <functional>
#include <optional>
#include <ostream>

namespace tolvan::product_management {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using service_library::Logger;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

// The mask has a fixed length of eight characters, so it does not give away the length of the
// password.
constexpr std::string_view branchPasswordMask = "********";

// storedPassword and readPassword hand this text to the protection as the row key. Both must build
// it in the same way, so a change of the prefix affects passwords that are already stored.
std::string settingsPasswordRowKey(const GameReleaseKey& key)
{
    return "ProductSettings:" + key.str();
}

using sql_fundamentals::key_value_storage::internals::CredentialProtection;

Optional<std::string> storedPassword(const GameReleaseKey& key, const Optional<std::string>& password)
{
    // An unset password stays unset and is stored as a null column. A set but empty one is still
    // passed to the protection.
    if (!password) {
        return {};
    }
    return CredentialProtection::protectAsText(settingsPasswordRowKey(key), *password);
}

// A value without the protected form's prefix was written by an older version in plain text.
Optional<std::string> readPassword(const GameReleaseKey& key, const Optional<std::string>& stored)
{
    if (!stored) {
        return stored;
    }
    // A failure to unprotect ends in the warning below instead of an exception, so one unreadable
    // password does not stop the other settings of the row from loading. The record then has no
    // password, and storing it again writes the column as null. The log line names the release and
    // leaves the value out.
    try {
        return CredentialProtection::unprotectText(settingsPasswordRowKey(key), *stored);
    } catch (const error_handling::TracedError&) {
    }
    Logger::Warning("The stored branch password of '{}' cannot be read; it is treated as not set.", key.str());
    return {};
}

// The order matters to store, whose nine placeholders and nine bindings follow it one for one. The
// readers go by column name. A new column has to be added here, in store, and in both
// settingsFromRow and settingsFromQuery.
const char* const settingsColumns =
    "gameReleaseKey, selectedBuildId, branch, password, autoUpdate, cloudStorage, overlay, desktopShortcut, "
    "customLaunchParameters";

// Serves toEntity, which loads the whole table; settingsFromQuery does the same for the single row
// that retrieve reads. The key comes in as a parameter because unprotecting the password needs it.
ProductSettings settingsFromRow(const GameReleaseKey& key, Poco::Data::Row& row)
{
    using sql_fundamentals::readColumn;
    using sql_fundamentals::optionals::readNullableColumn;
    return ProductSettings(key, readColumn<bool>(row, "autoUpdate"), readColumn<bool>(row, "cloudStorage"),
                           readColumn<bool>(row, "overlay"), readColumn<bool>(row, "desktopShortcut"),
                           readColumn<bool>(row, "customLaunchParameters"),
                           readNullableColumn<std::uint64_t>(row, "selectedBuildId"),
                           readNullableColumn<std::string>(row, "branch"),
                           readPassword(key, readNullableColumn<std::string>(row, "password")));
}

// The same record from the current row of a query of settingsColumns.
ProductSettings settingsFromQuery(const GameReleaseKey& key, const sql_fundamentals::internals::PreparedQuery& query)
{
    using Column = sql_fundamentals::internals::PreparedQuery::Column;
    // Tests for null before reading, so that a missing branch or password becomes an empty
    // optional and stays distinct from an empty text.
    const auto nullableText = [&query](std::string_view name) -> Optional<std::string> {
        const Column column = query.column(name);
        if (query.isNull(column)) {
            return fundamentals::nullOpt;
        }
        return query.readText(column);
    };
    const Column buildId = query.column("selectedBuildId");
    Optional<std::uint64_t> selectedBuildId;
    // Without a stored build the optional stays empty, which differs from a build numbered 0.
    if (!query.isNull(buildId)) {
        selectedBuildId = query.readUInt64(buildId);
    }
    return ProductSettings(key, query.readBool("autoUpdate"), query.readBool("cloudStorage"), query.readBool("overlay"),
                           query.readBool("desktopShortcut"), query.readBool("customLaunchParameters"), selectedBuildId,
                           nullableText("branch"), readPassword(key, nullableText("password")));
}

}  // namespace

// Inside the parentheses of the initialisers the names mean the parameters, not the members of the
// same name. The order follows the declaration in the class, where m_key comes last.
ProductSettings::ProductSettings(GameReleaseKey key, bool autoUpdateEnabled, bool cloudStorageEnabled,
                                 bool overlayEnabled, bool desktopShortcut, bool customLaunchParameters,
                                 Optional<std::uint64_t> selectedBuildId, Optional<std::string> selectedBranch,
                                 Optional<std::string> branchPassword)
    : autoUpdateEnabled(autoUpdateEnabled), cloudStorageEnabled(cloudStorageEnabled), overlayEnabled(overlayEnabled),
      desktopShortcut(desktopShortcut), customLaunchParameters(customLaunchParameters),
      selectedBuildId(std::move(selectedBuildId)), selectedBranch(std::move(selectedBranch)),
      branchPassword(std::move(branchPassword)), m_key(std::move(key))
{
}

ProductSettings::~ProductSettings() = default;

// Copies the choices but treats the key as the identity of this object. Assigning the settings of
// release A to a record of release B gives B the choices of A, and a later store writes them to
// the row of B. Copy construction, by contrast, takes the key along.
void ProductSettings::assignFrom(const ProductSettings& other)
{
    if (this == &other) {
        return;
    }
    autoUpdateEnabled = other.autoUpdateEnabled;
    cloudStorageEnabled = other.cloudStorageEnabled;
    overlayEnabled = other.overlayEnabled;
    desktopShortcut = other.desktopShortcut;
    customLaunchParameters = other.customLaunchParameters;
    selectedBuildId = other.selectedBuildId;
    selectedBranch = other.selectedBranch;
    branchPassword = other.branchPassword;
    // A key counts as not yet set when its platform is Unknown or its product id is empty; either
    // one is enough. In that case the record takes on the other's key.
    if (m_key.platform() == fundamentals::known_platform::Unknown || m_key.platformProductId().empty()) {
        m_key = other.m_key;
    }
}

ProductSettings& ProductSettings::operator=(const ProductSettings& other)
{
    assignFrom(other);
    return *this;
}

// Copies just as the copy assignment does, so the source keeps its values and can still be used.
ProductSettings& ProductSettings::operator=(ProductSettings&& other)
{
    assignFrom(other);
    return *this;
}

// Compares the key as well, so two records of different releases remain unequal after one has been
// assigned to the other.
bool ProductSettings::operator==(const ProductSettings& other) const
{
    return m_key == other.m_key && autoUpdateEnabled == other.autoUpdateEnabled &&
           cloudStorageEnabled == other.cloudStorageEnabled && overlayEnabled == other.overlayEnabled &&
           desktopShortcut == other.desktopShortcut && customLaunchParameters == other.customLaunchParameters &&
           selectedBuildId == other.selectedBuildId && selectedBranch == other.selectedBranch &&
           branchPassword == other.branchPassword;
}

ProductSettings ProductSettings::storedSettingsOrDefault(const GameReleaseKey& key, DatabaseSession& session)
{
    ProductSettings settings(key);
    // A missing row is an ordinary case here: the test first lets the defaults from the
    // constructor stand, where retrieve would report MissingEntity.
    if (sql_fundamentals::hasEntry(session, settings)) {
        session >> settings;
    }
    return settings;
}

ProductSettings ProductSettings::storedSettingsOrDefault(const GameReleaseKey& key)
{
    // The database object lives until the result has been built. The returned record is a plain
    // value and does not depend on the session.
    product_storage::tolvan_db::TolvanDb database("ProductSettings::StoredSettingsOrDefault");
    return storedSettingsOrDefault(key, database.session());
}

bool ProductSettings::exists(DatabaseSession& session) const
{
    // Checked for every release a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT COUNT(*) AS count FROM ProductSettings WHERE gameReleaseKey = ?;";
    auto& query = session.preparedQuery(sql);
    // The compiled query belongs to the session and is used again by the next call. The guard is
    // declared ahead of the bind and the step, so it also runs when one of them throws or the
    // function returns early.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_key.str());
    // COUNT yields one row even when nothing matches, so the number decides and not the presence
    // of a row.
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

sql_fundamentals::DatabaseOperationOutcome ProductSettings::retrieve(DatabaseSession& session)
{
    // Read for every installed release a page shows: a statement compiled once per session.
    static const std::string sql =
        fmt::format("SELECT {} FROM ProductSettings WHERE gameReleaseKey = ?;", settingsColumns);
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_key.str());
    // A missing row is reported through the outcome, and this object keeps the values it had.
    if (!query.step()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Can't find product settings with given key '{}'.", m_key.str())};
    }
    // The row is turned into a separate record first. If reading a column throws, this object has
    // not been half changed.
    assignFrom(settingsFromQuery(m_key, query));
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome ProductSettings::store(DatabaseSession& session) const
{
    // With its key stored already, as for every game an import adds, the row is one statement,
    // which SQLite keeps or undoes whole; the key and the row otherwise go together.
    const sql_fundamentals::GameReleaseKeySerialisation release(m_key);
    // Held in an optional so that it can be opened inside the branch and still be alive at the
    // release further down.
    std::optional<sql_fundamentals::internals::Savepoint> savepoint;
    // The release key has its own entry, separate from the settings row. It is written first when
    // it is not there yet.
    if (!release.exists(session)) {
        savepoint.emplace(session, "store_product_settings");
        session << release;
    }
    // Prepared before the insert, so an exception here leaves the function before the settings row
    // is touched.
    const Optional<std::string> password = storedPassword(m_key, branchPassword);
    // One statement, run on the session's compiled copy: an import stores the settings of every
    // game it adds.
    static const std::string sql =
        fmt::format("INSERT OR REPLACE INTO ProductSettings ({}) VALUES (:gameReleaseKey, :buildId, :branch, "
                    ":password, :autoUpdate, :cloudStorage, :overlay, :shortcut, :customLaunchParameters);",
                    settingsColumns);
    {
        // The bindings stand in the order of settingsColumns: key, build, branch, password, then
        // the five flags. Swapping two flags would compile and store them in each other's columns.
        // The enclosing block destroys the statement before the change count is read and the
        // savepoint released.
        sql_fundamentals::WriteStatement statement(session);
        statement << sql, bind(m_key.str()), sql_fundamentals::optionals::bindNullableValue(selectedBuildId, "buildId"),
            sql_fundamentals::optionals::bindNullableValue(selectedBranch, "branch"),
            sql_fundamentals::optionals::bindNullableValue(password, "password"), bind(autoUpdateEnabled),
            bind(cloudStorageEnabled), bind(overlayEnabled), bind(desktopShortcut), bind(customLaunchParameters),
            sql_fundamentals::now;
    }
    // Read with no other write after the insert, so that the count speaks of this row. SQLite does
    // not count the row that OR REPLACE deletes, so a replaced row gives 1 just as a new one does,
    // and both are reported as Inserted.
    const std::uint64_t changes = sql_fundamentals::changedRows(session);
    // The release comes before the count is judged, so a key added above stays stored even when
    // the outcome is NoRecordsModified.
    if (savepoint) {
        savepoint->release();
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified, when updating product settings for game '{}'.", m_key.str())};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void ProductSettings::remove(DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    // The second query fetches the number of rows that the DELETE just removed. Only the settings
    // row goes; the entry of the release key is left in place.
    statement << "DELETE FROM ProductSettings WHERE gameReleaseKey = :grk; SELECT CHANGES();", bind(m_key.str()),
        into(changes), sql_fundamentals::now;
    // Here a missing row is an exception, while retrieve reports it as an outcome.
    if (changes == 0) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("No product settings record found to delete under the release key '{}'", m_key.str()));
    }
}

std::function<void()> ProductSettings::changeAnnouncement() const
{
    // Captures a copy of the key, not this object, so the function may run after the settings
    // record is gone. Nothing is announced until the caller runs it.
    return [key = m_key] { communication::message_queues::pushProductSettingsChangedForGrk(key); };
}

std::unordered_map<GameReleaseKey, ProductSettings> mappedProductSettings(DatabaseSession& session)
{
    const auto all = sql_fundamentals::allEntries<ProductSettings>(session);
    std::unordered_map<GameReleaseKey, ProductSettings> mapped;
    mapped.reserve(all.size());
    for (const auto& settings : all) {
        // emplace copy-constructs the record, which brings the key with it. Indexing with [] would
        // not compile, since ProductSettings has no default constructor.
        mapped.emplace(settings.key(), settings);
    }
    return mapped;
}

bool isAutoUpdateEnabled(bool productSetting, bool globalSetting)
{
    return productSetting && globalSetting;
}

void removeOldOverlay(const std::string&) {}

const std::set<fundamentals::ProductId>& halvorn3CloudSaveMergeHackIds()
{
    // The standard, the deluxe and the complete edition.
    static const std::set<fundamentals::ProductId> affectedProductIds{fundamentals::ProductId("1207664643"),
                                                                      fundamentals::ProductId("1207664663"),
                                                                      fundamentals::ProductId("1495134320")};
    return affectedProductIds;
}

void applyHalvorn3CloudSaveMergeHack()
{
    // The workaround is optional, so a failure to list the folder or delete the file ends as a
    // warning in the log and the caller carries on.
    try {
        const std::string folder =
            fundamentals::path_algorithms::appendPath(ApplicationEnvironment::documentsPath(), "The Halvorn 3");
        const auto entries = file_system::listContents(file_system::Path(folder), file_system::IncludeHidden(false));
        // Hidden entries are left out of the count. A folder with "user.settings" and one visible
        // save has two entries, so it is left alone and its contents are logged instead.
        if (entries.size() == 1) {
            file_system::deleteFile(
                file_system::Path(fundamentals::path_algorithms::appendPath(folder, "user.settings")));
            Logger::Info("Successfully applied The Halvorn 3 cloud saves workaround.");
            return;
        }
        Logger::Info("Unexpected state of The Halvorn 3 saves folder. Won't apply the workaround.");
        std::vector<std::string> names;
        for (const auto& entry : entries) {
            names.push_back(entry.string());
        }
        Logger::Info("The Halvorn 3 saves folder contents: {}.",
                     names.empty() ? std::string("<empty>")
                                   : fundamentals::string_algorithms::join(names.begin(), names.end(), ", "));
    } catch (const error_handling::TracedError& error) {
        Logger::Warning("Failed to apply Halvorn 3 cloud save workaround: {}.", error.message());
    } catch (const std::exception& error) {
        Logger::Warning("Failed to apply Halvorn 3 cloud save workaround: {}.", error.what());
    }
}

std::string toText(const ProductSettings& settings)
{
    // The real password never enters the text. Set or unset still shows, because an unset password
    // is formatted as an empty optional like the branch and the build.
    const Optional<std::string> mask =
        settings.branchPassword ? Optional<std::string>(std::string(branchPasswordMask)) : Optional<std::string>();
    return fmt::format("key: {}; selectedBuildId: {}; selectedBranch: {}; branchPassword: {}; autoUpdateEnabled: {}; "
                       "cloudStorageEnabled: {}; overlayEnabled: {}; desktopShortcut: {}; customLaunchParameters: {}",
                       settings.key().str(), settings.selectedBuildId, settings.selectedBranch, mask,
                       settings.autoUpdateEnabled, settings.cloudStorageEnabled, settings.overlayEnabled,
                       settings.desktopShortcut, settings.customLaunchParameters);
}

std::ostream& operator<<(std::ostream& stream, const ProductSettings& settings)
{
    // The stream operator and the fmt formatter both go through toText, so the masking is done in
    // one place.
    return stream << toText(settings);
}

}  // namespace tolvan::product_management

const std::string& tolvan::sql_fundamentals::EntityTrait<tolvan::product_management::ProductSettings>::allEntriesSql()
{
    // Built once, on first use, and returned by reference for the life of the program. The query
    // has no ORDER BY, so callers must not rely on the order of the rows.
    static const std::string sql =
        fmt::format("SELECT {} FROM ProductSettings;", tolvan::product_management::settingsColumns);
    return sql;
}

tolvan::product_management::ProductSettings
tolvan::sql_fundamentals::EntityTrait<tolvan::product_management::ProductSettings>::toEntity(Poco::Data::Row& row,
                                                                                             DatabaseSession&)
{
    // The key is read from the row first, because settingsFromRow needs it to unprotect the
    // password.
    const fundamentals::GameReleaseKey key(readColumn<std::string>(row, "gameReleaseKey"));
    return tolvan::product_management::settingsFromRow(key, row);
}

fmt::format_context::iterator fmt::formatter<tolvan::product_management::ProductSettings>::format(
    const tolvan::product_management::ProductSettings& settings, fmt::format_context& context) const
{
    // Uses the string formatter it inherits from, so a width or alignment in the format string
    // applies to the text as a whole. The temporary text lives until the call has returned.
    return fmt::formatter<fmt::string_view>::format(tolvan::product_management::toText(settings), context);
}
