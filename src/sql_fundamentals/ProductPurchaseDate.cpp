#include "sql_fundamentals/ProductPurchaseDate.h"

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Nullable.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace tolvan::sql_fundamentals {

using fundamentals::GameReleaseKey;
using std::chrono::seconds;
using std::chrono::sys_seconds;
using namespace Poco::Data::Keywords;

namespace {

Poco::Data::AbstractBinding::Ptr bindDate(const ProductPurchaseDate::Date& date, const std::string& name)
{
    if (date) {
        return bindTimePoint<sys_seconds, seconds>(*date, name);
    }
    return bind(Poco::Nullable<Poco::Int64>(), name);
}

Poco::Nullable<Poco::Int64> secondsOf(const ProductPurchaseDate::Date& date)
{
    if (date) {
        return Poco::Nullable<Poco::Int64>(static_cast<Poco::Int64>(date->time_since_epoch().count()));
    }
    return Poco::Nullable<Poco::Int64>();
}

ProductPurchaseDate::Date readDate(Poco::Data::Row& row, const std::string& column)
{
    return optionals::readNullableColumn<sys_seconds, seconds>(row, column);
}

}  // namespace

ProductPurchaseDate::ProductPurchaseDate(GameReleaseKey key, unsigned long long userId)
    : m_key(std::move(key)), m_userId(userId)
{
}

ProductPurchaseDate::ProductPurchaseDate(GameReleaseKey key, unsigned long long userId, Date purchaseDate,
                                         Date addedDate)
    : m_key(std::move(key)), m_userId(userId), m_purchaseDate(std::move(purchaseDate)),
      m_addedDate(std::move(addedDate))
{
}

ProductPurchaseDate::~ProductPurchaseDate() = default;

DatabaseOperationOutcome ProductPurchaseDate::retrieve(DatabaseSession& session)
{
    ReadStatement statement(session);
    statement >> "SELECT STRFTIME('%s', purchaseDate) AS purchaseDate, STRFTIME('%s', addedDate) AS addedDate FROM "
                 "ProductPurchaseDates WHERE gameReleaseKey = :grk AND userId = :userId;",
        bind(m_key.str()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Product purchase date for user '{}' and GRK '{}' was not found", m_userId, m_key)};
    }
    Poco::Data::Row& row = records.row(0);
    m_purchaseDate = readDate(row, "purchaseDate");
    m_addedDate = readDate(row, "addedDate");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome ProductPurchaseDate::store(DatabaseSession& session) const
{
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store product ownership dates for GRK '{}' due to invalid user ID.", m_key)};
    }
    return exists(session) ? update(session) : insert(session);
}

DatabaseOperationOutcome ProductPurchaseDate::update(DatabaseSession& session) const
{
    std::uint32_t changes = 0;
    WriteStatement statement(session);
    statement << "UPDATE ProductPurchaseDates SET purchaseDate = DATETIME(:purchaseDate, 'unixepoch'), addedDate = "
                 "DATETIME(:addedDate, 'unixepoch') WHERE gameReleaseKey = :grk AND userId = :userId; SELECT "
                 "CHANGES();",
        bindDate(m_purchaseDate, "purchaseDate"), bindDate(m_addedDate, "addedDate"), bind(m_key.str()),
        bind(std::uint64_t{m_userId}), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when updating game purchase date for user '{user}' and game '{grk}'.",
                            fmt::arg("user", m_userId), fmt::arg("grk", m_key))};
    }
    return {DatabaseOperationResult::Updated, {}};
}

DatabaseOperationOutcome ProductPurchaseDate::insert(DatabaseSession& session) const
{
    session << GameReleaseKeySerialisation(m_key);
    session << UserSerialization(m_userId);
    std::uint32_t changes = 0;
    WriteStatement statement(session);
    statement << "INSERT INTO ProductPurchaseDates (gameReleaseKey, userId, purchaseDate, addedDate) VALUES (:grk, "
                 ":userId, DATETIME(:purchaseDate, 'unixepoch'), DATETIME(:addedDate, 'unixepoch')); SELECT CHANGES();",
        bind(m_key.str()), bind(std::uint64_t{m_userId}), bindDate(m_purchaseDate, "purchaseDate"),
        bindDate(m_addedDate, "addedDate"), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {
            DatabaseOperationResult::NoRecordsModified,
            fmt::format("Failed to insert new product ownership dates for game '{}' and user '{}'.", m_key, m_userId)};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

bool ProductPurchaseDate::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    ReadStatement statement(session);
    statement >> "SELECT COUNT(gameReleaseKey) FROM ProductPurchaseDates WHERE gameReleaseKey = :grk AND userId = "
                 ":userId",
        bind(m_key.str()), bind(std::uint64_t{m_userId}), into(count), sql_fundamentals::now;
    return count != 0;
}

void ProductPurchaseDate::remove(DatabaseSession& session) const
{
    WriteStatement statement(session);
    statement << "DELETE FROM ProductPurchaseDates WHERE gameReleaseKey = :grk AND userId = :userId", bind(m_key.str()),
        bind(std::uint64_t{m_userId}), sql_fundamentals::now;
}

std::vector<ProductPurchaseDate> allProductPurchaseDatesFor(DatabaseSession& session, const unsigned long long& userId)
{
    ReadStatement statement(session);
    statement >> "SELECT STRFTIME('%s', purchaseDate) AS purchaseDate, STRFTIME('%s', addedDate) AS addedDate, "
                 "gameReleaseKey FROM ProductPurchaseDates WHERE userId = ?;",
        bind(std::uint64_t{userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<ProductPurchaseDate> dates;
    dates.reserve(records.rowCount());
    for (auto& row : records) {
        dates.emplace_back(GameReleaseKey(readColumn<std::string>(row, "gameReleaseKey")), userId,
                           readDate(row, "purchaseDate"), readDate(row, "addedDate"));
    }
    return dates;
}

void storeProductPurchaseDates(DatabaseSession& session, unsigned long long userId,
                               const std::vector<ProductPurchaseDate>& dates)
{
    if (dates.empty()) {
        return;
    }
    auto guard = DatabaseSessionLockGuard::lockIfUnlocked("fetchAndStoreOwnedGrks", session);
    // The old dates go only together with the arrival of the new ones.
    internals::Savepoint savepoint(session, "store_purchase_dates");
    session << UserSerialization(userId);
    {
        WriteStatement statement(session);
        statement << "DELETE FROM ProductPurchaseDates WHERE userId = :userId;", bind(std::uint64_t{userId}),
            sql_fundamentals::now;
    }
    std::vector<std::string> keys;
    std::vector<Poco::Nullable<Poco::Int64>> purchased;
    std::vector<Poco::Nullable<Poco::Int64>> added;
    keys.reserve(dates.size());
    purchased.reserve(dates.size());
    added.reserve(dates.size());
    for (const ProductPurchaseDate& date : dates) {
        if (isStorableReleaseKey(date.key())) {
            keys.push_back(date.key().str());
            purchased.push_back(secondsOf(date.purchaseDate()));
            added.push_back(secondsOf(date.addedDate()));
        }
    }
    if (!keys.empty()) {
        // One prepared statement run once per element: no statement carries more than four bound
        // values, however long the list.
        std::vector<std::uint64_t> userIds(keys.size(), userId);
        WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO ProductPurchaseDates (gameReleaseKey, userId, purchaseDate, addedDate) "
                     "VALUES (?, ?, DATETIME(?, 'unixepoch'), DATETIME(?, 'unixepoch'));",
            use(keys), use(userIds), use(purchased), use(added), sql_fundamentals::now;
    }
    savepoint.release();
    if (guard) {
        guard->release();
    }
}

}  // namespace tolvan::sql_fundamentals
