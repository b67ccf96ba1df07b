/*
 * Maps objects to rows of InstalledExternalProducts, joining Platforms so that callers use
 * platform names while the table holds platform ids. An object may know its key, its row id or
 * both: retrieve fills in the missing half, and store records the row id in a mutable field of a
 * const object. Storing looks for the row first, then inserts, and after a database error makes
 * the platform row and inserts once more. The free functions treat a platform's rows as a group
 * under a session lock, and the trait at the end lets generic code list the table.
 */
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/ProductSettings.h"
#include "product_storage/ExternalPlatformRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Row.h>
#include <Poco/Exception.h>
#include <fmt/format.h>

#include <functional>
#include <ostream>

namespace tolvan::external_platforms_fundamentals {
namespace {

using namespace Poco::Data::Keywords;
using client_base::GameDataChangedReason;
using sql_fundamentals::DatabaseOperationResult;

// Shared by retrieve and store, which bind the platform name first and the product id second. The
// inner join means that a platform without a row in Platforms gives no result instead of an error.
const char* const installedProductIdByKeySql =
    "SELECT iep.id AS id FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON iep.platformId = p.id "
    "WHERE p.name = :platformName AND iep.productId = :prodId";

}  // namespace

InstalledExternalProduct::InstalledExternalProduct() = default;

// The key stays at its default until retrieve fills it in, so exists and remove, which go by key,
// need that call first. An id of 0 counts as no id at all.
InstalledExternalProduct::InstalledExternalProduct(const unsigned int& databaseId) : m_databaseId(databaseId) {}

// The checks read m_key and not the parameter, which has been moved from by then.
InstalledExternalProduct::InstalledExternalProduct(fundamentals::GameReleaseKey key) : m_key(std::move(key))
{
    if (m_key.platform() == fundamentals::known_platform::Qov) {
        throw error_handling::TracedError("The external product platform cannot be QOV.");
    }
    // This has to come before the check for an empty product id: a default key, whose platform is
    // unknown, is accepted here and would otherwise be at risk of being refused.
    if (m_key.platform() == fundamentals::known_platform::Unknown) {
        return;
    }
    // Trimming serves the test alone, so a product id of three spaces is refused, while one with
    // spaces around other text is kept as given.
    if (fundamentals::string_algorithms::trim(m_key.platformProductId()).empty()) {
        throw error_handling::TracedError(
            fmt::format("The external product identifier for '{}' cannot be empty.", m_key.platform().str()));
    }
}

// Delegates to the constructor above, so the same two refusals apply.
InstalledExternalProduct::InstalledExternalProduct(const fundamentals::SupportedPlatform& platform,
                                                   const std::string& productId)
    : InstalledExternalProduct(fundamentals::GameReleaseKey(platform, productId))
{
}

// Used for rows that come from the database. Leaving out the checks means that an odd row does not
// make the listing of all the others throw from here.
InstalledExternalProduct::InstalledExternalProduct(fundamentals::GameReleaseKey key, unsigned int databaseId)
    : m_databaseId(databaseId), m_key(std::move(key))
{
}

// The row id wins over the key: when the object holds both, the key is overwritten with what the
// row says. When no row is found, both fields keep their values and the outcome carries the
// message.
sql_fundamentals::DatabaseOperationOutcome
InstalledExternalProduct::retrieve(sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    if (m_databaseId != 0) {
        statement >> "SELECT p.name AS platformName , iep.productId AS productId FROM InstalledExternalProducts AS iep "
                     "INNER JOIN Platforms AS p ON iep.platformId = p.id WHERE iep.id = :databaseId",
            bind(m_databaseId), sql_fundamentals::now;
        auto records = statement.records();
        if (records.rowCount() == 0) {
            return {DatabaseOperationResult::MissingEntity,
                    fmt::format("The external product with database ID '{id}' does not exist.",
                                fmt::arg("id", m_databaseId))};
        }
        // Taking the first row is valid because an empty result has already returned. The row
        // belongs to the record set, so its columns are read into the new key while the records
        // still exist.
        Poco::Data::Row& row = *records.begin();
        m_key = fundamentals::GameReleaseKey(
            fundamentals::SupportedPlatform(sql_fundamentals::readColumn<std::string>(row, "platformName")),
            sql_fundamentals::readColumn<std::string>(row, "productId"));
        return {DatabaseOperationResult::Retrieved, {}};
    }
    // Reached with row id 0, so the key has to identify the product.
    statement >> installedProductIdByKeySql, bind(m_key.platform().str()), bind(m_key.platformProductId()),
        sql_fundamentals::now;
    auto records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("The external product '{id}' for '{platform}' platform does not exist.",
                            fmt::arg("id", m_key.platformProductId()), fmt::arg("platform", m_key.platform().str()))};
    }
    // From here on the object has a row id, and a later retrieve on it takes the branch by id.
    m_databaseId = sql_fundamentals::readColumn<std::uint32_t>(*records.begin(), "id");
    return {DatabaseOperationResult::Retrieved, {}};
}

// Goes by key even when a row id is set. An object built from an id alone therefore asks about the
// default key until it has been retrieved.
bool InstalledExternalProduct::exists(sql_fundamentals::DatabaseSession& session) const
{
    // Asked for every game of an import: a query compiled once per session.
    static const std::string sql =
        "SELECT COUNT(iep.id) AS count FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
        "iep.platformId = p.id WHERE p.name = ? AND iep.productId = ?;";
    auto& query = session.preparedQuery(sql);
    // The query belongs to the session and is used again by the next call, so the guard is kept
    // until the function returns, after the count has been read.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    // These parameters are positional and counted from 1: the first question mark is the platform
    // name, the second the product id.
    query.bind(1, m_key.platform().str()).bind(2, m_key.platformProductId());
    // COUNT gives a row even when nothing matches, so the number decides and not the presence of a
    // row. The step has to come first, since there is no column to read before it.
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

// Plain insert without a check for an existing row, which store makes beforehand. If the write
// throws, m_databaseId is left as it was.
void InstalledExternalProduct::insert(sql_fundamentals::DatabaseSession& session) const
{
    // A platform without its row gives id 0, which the table refuses: the caller then makes the
    // row and tries again.
    std::uint32_t platformId = 0;
    {
        static const std::string sql = "SELECT id FROM Platforms WHERE name = ?;";
        auto& query = session.preparedQuery(sql);
        // The inner block ends the use of the shared query before the write statement below
        // begins.
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, m_key.platform().str());
        // No row leaves platformId at 0, and the insert is still attempted with it; its failure is
        // what starts the retry in store.
        if (query.step()) {
            platformId = query.readUInt32(query.column("id"));
        }
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO InstalledExternalProducts (platformId, productId) VALUES ( :platformId, :prodId );",
            bind(platformId), bind(m_key.platformProductId()), sql_fundamentals::now;
    }
    // Has to follow the insert directly: the value is that of the session's latest insert, so
    // another one in between would give this object a foreign row id.
    m_databaseId = static_cast<std::uint32_t>(sql_fundamentals::lastInsertRowId(session));
}

// Returns an outcome for a refused platform or a row already there, but a database error that
// survives the retry leaves as an exception.
sql_fundamentals::DatabaseOperationOutcome
InstalledExternalProduct::store(sql_fundamentals::DatabaseSession& session) const
{
    // Checked before any statement runs, so a refused product leaves the database untouched.
    if (!fundamentals::isValidExternalPlatform(m_key.platform())) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("While storing InstalledExternalProduct '{}': '{}' is not a valid external platform.",
                            m_key, m_key.platform().str())};
    }
    if (exists(session)) {
        // An object that was built from a key learns its row id here, so after either successful
        // path databaseId() is set. One that has an id already saves the query.
        if (m_databaseId == 0) {
            sql_fundamentals::ReadStatement statement(session);
            statement >> installedProductIdByKeySql, bind(m_key.platform().str()), bind(m_key.platformProductId()),
                into(m_databaseId), sql_fundamentals::now;
        }
        // A repeated store is still announced, with a reason of its own, although no row has
        // changed.
        communication::message_queues::pushGameDataChangedForGrk(GameDataChangedReason::ExistingExternalProductStored,
                                                                 m_key);
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    // Covers the first insert alone. An exception that is not a Poco one passes straight through.
    try {
        insert(session);
    } catch (const Poco::Exception& error) {
        service_library::Logger::Warning(
            "Failed to store installed external product '{}': {}. Will attempt to fix and retry.", m_key,
            error.displayText());
        // Makes the Platforms row that insert looks up, so the second attempt finds a real id
        // instead of 0. If the first failure had another cause, the second insert throws again,
        // and that exception goes to the caller.
        session << PlatformEntity(m_key.platform());
        insert(session);
    }
    // Reached for a new row alone, because the path for an existing one has returned above, so
    // settings of a product that is already stored are not reset by storing it again.
    session << product_management::ProductSettings(m_key, false, false, false, false, false);
    return {DatabaseOperationResult::Inserted, {}};
}

// Finds the row by platform name and product id; the object's row id plays no part and is not
// cleared.
void InstalledExternalProduct::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    // If the subquery finds nothing it yields NULL, and a comparison with NULL matches no row, so
    // nothing is deleted. CHANGES() reports on the latest write of the connection and therefore
    // has to run right after the DELETE, in the same statement text.
    statement << "DELETE FROM InstalledExternalProducts WHERE id = ( SELECT iep.id FROM InstalledExternalProducts AS "
                 "iep INNER JOIN Platforms AS p ON iep.platformId = p.id WHERE p.name = :platformName AND "
                 "iep.productId = :prodId ); SELECT CHANGES();",
        bind(m_key.platform().str()), bind(m_key.platformProductId()), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        throw error_handling::TracedError("The installed external product '" + m_key.platformProductId() + "' for '" +
                                          m_key.platform().str() + "' cannot be deleted as it does not exist.");
    }
}

// The callable holds its own copy of the key, so it may be run after the product is gone. Nothing
// is pushed until it is called.
std::function<void()> InstalledExternalProduct::changeAnnouncement() const
{
    return [key = m_key] {
        communication::message_queues::pushGameDataChangedForGrk(GameDataChangedReason::ProductChanged, key);
    };
}

std::ostream& operator<<(std::ostream& stream, const InstalledExternalProduct& product)
{
    return stream << product.platform().str() << " -- '" << product.identifier() << "'";
}

std::vector<fundamentals::GameReleaseKey>
removeInstalledExternalProductsFor(sql_fundamentals::DatabaseSession& session,
                                   const fundamentals::SupportedPlatform& platform)
{
    // Joins a lock its caller holds, so that the removal can be one of a group of writes.
    const auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        "removeInstalledExternalProductsFor session unlock", session);
    // The keys are collected before the delete, since afterwards nothing tells which products were
    // there. One lock spans both steps, so the returned list matches what is removed.
    std::vector<fundamentals::GameReleaseKey> keys;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
                     "iep.platformId = p.id WHERE p.name = :platformName",
            bind(platform.str()), sql_fundamentals::now;
        auto records = statement.records();
        keys.reserve(records.rowCount());
        for (Poco::Data::Row& row : records) {
            keys.emplace_back(platform, sql_fundamentals::readColumn<std::string>(row, "productId"));
        }
    }
    // The read statement has gone out of scope by now. A platform without a row makes the
    // subselect empty, so nothing is deleted and the result is empty; unlike remove, this is no
    // error.
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM InstalledExternalProducts WHERE platformId IN (SELECT id FROM Platforms WHERE name = "
                 ":platformName)",
        bind(platform.str()), sql_fundamentals::now;
    return keys;
}

std::vector<InstalledExternalProduct> allInstalledExternalProductsFor(sql_fundamentals::DatabaseSession& session,
                                                                      const fundamentals::SupportedPlatform& platform)
{
    const auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        "allInstalledExternalProductsFor session unlock", session);
    // Extracted column by column: a record set costs several times the select itself.
    std::vector<Poco::UInt32> ids;
    // Parallel to ids: the same index in both vectors belongs to the same row.
    std::vector<std::string> productIds;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT iep.id, iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
                 "iep.platformId = p.id WHERE p.name = :platformName",
        bind(platform.str()), into(ids), into(productIds), sql_fundamentals::now;
    std::vector<InstalledExternalProduct> products;
    products.reserve(ids.size());
    // Bounded by both vectors, so that no index runs past the shorter one.
    for (std::size_t index = 0; index < ids.size() && index < productIds.size(); ++index) {
        products.emplace_back(fundamentals::GameReleaseKey(platform, productIds[index]), ids[index]);
    }
    return products;
}

// Reads the whole table and sorts the rows out in memory. With platforms {epic, steam} and rows
// steam 1, epic 1, steam 2, the row lists become {1} and {0, 2}, and the keys come out as epic 1,
// steam 1, steam 2.
std::vector<fundamentals::GameReleaseKey>
installedExternalProductKeysOf(sql_fundamentals::DatabaseSession& session,
                               const std::vector<fundamentals::SupportedPlatform>& platforms)
{
    const auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        "installedExternalProductKeysOf session unlock", session);
    std::vector<std::string> names;
    std::vector<std::string> productIds;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT p.name, iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
                 "iep.platformId = p.id ORDER BY iep.id",
        into(names), into(productIds), sql_fundamentals::now;
    // One list of row numbers for each requested platform. Rows are added in ascending order,
    // which keeps the order by row id within a platform.
    std::vector<std::vector<std::size_t>> rowsOfPlatform(platforms.size());
    for (std::size_t row = 0; row < names.size() && row < productIds.size(); ++row) {
        // A handful of platforms: a search beats hashing every row's name.
        for (std::size_t index = 0; index < platforms.size(); ++index) {
            if (platforms[index].str() == names[row]) {
                rowsOfPlatform[index].push_back(row);
                // The first match takes the row, so a platform given twice gets its keys once, at
                // its first place. A row that matches no requested platform is dropped.
                break;
            }
        }
    }
    std::vector<fundamentals::GameReleaseKey> keys;
    // An upper bound, as rows of other platforms are counted too.
    keys.reserve(names.size());
    for (std::size_t index = 0; index < platforms.size(); ++index) {
        for (const std::size_t row : rowsOfPlatform[index]) {
            keys.emplace_back(platforms[index], productIds[row]);
        }
    }
    return keys;
}

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::sql_fundamentals {

// The column names have to agree with those toEntity reads: id, platformName and productId. The
// text is static because a reference to it is returned.
const std::string& EntityTrait<external_platforms_fundamentals::InstalledExternalProduct>::allEntriesSql()
{
    static const std::string sql =
        "SELECT iep.id, p.name AS platformName, iep.productId FROM InstalledExternalProducts "
        "AS iep INNER JOIN Platforms AS p ON iep.platformId = p.id ORDER BY iep.id";
    return sql;
}

// Builds the object with the constructor that makes no checks; the session is not needed, since
// the row holds both key and id.
external_platforms_fundamentals::InstalledExternalProduct
EntityTrait<external_platforms_fundamentals::InstalledExternalProduct>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    return external_platforms_fundamentals::InstalledExternalProduct(
        fundamentals::GameReleaseKey(fundamentals::SupportedPlatform(readColumn<std::string>(row, "platformName")),
                                     readColumn<std::string>(row, "productId")),
        readColumn<std::uint32_t>(row, "id"));
}

}  // namespace tolvan::sql_fundamentals
