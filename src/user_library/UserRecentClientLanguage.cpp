#include "user_library/UserRecentClientLanguage.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "user_library/RecentClientLanguage.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Row.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdint>
#include <ostream>

namespace tolvan::user_library {

namespace {

using namespace Poco::Data::Keywords;
using fundamentals::language::Language;
using sql_fundamentals::bind;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

Language checkedUserRecentLanguage(const Language& language)
{
    if (!fundamentals::language::isSupportedClientLanguage(language)) {
        throw error_handling::TracedError(fmt::format(
            "Cannot construct a UserRecentClientLanguage from an unsupported Client language ({})", language));
    }
    return language;
}

unsigned long long checkedUserRecentUserId(unsigned long long userId)
{
    if (userId == 0) {
        throw error_handling::TracedError("Cannot construct a UserRecentClientLanguage with an empty user ID");
    }
    return userId;
}

}  // namespace

UserRecentClientLanguage::UserRecentClientLanguage(Language language, unsigned long long userId, TimePoint lastUsed)
    : m_language(checkedUserRecentLanguage(language)), m_userId(checkedUserRecentUserId(userId)), m_lastUsed(lastUsed)
{
}

UserRecentClientLanguage::UserRecentClientLanguage(Language language, unsigned long long userId)
    : UserRecentClientLanguage(language, userId, fundamentals::chrono_algorithms::epochNow())
{
}

UserRecentClientLanguage::~UserRecentClientLanguage() = default;

DatabaseOperationOutcome UserRecentClientLanguage::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT STRFTIME('%s', lastUsed) AS lastUsed\n\tFROM UserRecentClientLanguages\n\tWHERE languageId "
                 "= (SELECT id FROM Languages WHERE code = :code)\n\tAND userId = :userId;\n\t\t",
        bind(m_language.code()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Failed to retrieve user recent client language for language '{}' and user '{}'.",
                            m_language, m_userId)};
    }
    m_lastUsed = sql_fundamentals::readColumn<TimePoint, std::chrono::seconds>(records.row(0), "lastUsed");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome UserRecentClientLanguage::store(DatabaseSession& session) const
{
    const bool existed = exists(session);
    if (existed) {
        UserRecentClientLanguage stored(m_language, m_userId, m_lastUsed);
        session >> stored;
        if (stored.m_lastUsed == m_lastUsed) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    session << sql_fundamentals::UserSerialization(m_userId) << RecentClientLanguage(m_language);
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nINSERT OR REPLACE INTO UserRecentClientLanguages(languageId, userId, lastUsed)\n\tVALUES(\n\t\t"
                 "(SELECT id FROM Languages WHERE code = :code),\n\t\t:userId,\n\t\tDATETIME(:lastUsed, "
                 "'unixepoch')\n\t);\n\t\t",
        bind(m_language.code()), bind(std::uint64_t{m_userId}),
        bind(static_cast<Poco::Int64>(m_lastUsed.time_since_epoch().count())), sql_fundamentals::now;
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void UserRecentClientLanguage::remove(DatabaseSession& session) const
{
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "\nDELETE FROM UserRecentClientLanguages\n\tWHERE languageId = (SELECT id FROM Languages WHERE "
                     "code = :code) AND userId = :userId;\n\t\t",
            bind(m_language.code()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    }
    std::uint32_t remaining = 0;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "\nSELECT COUNT(*)\n\tFROM UserRecentClientLanguages\n\tWHERE languageId = (SELECT id FROM "
                     "Languages WHERE code = :code)\n\tLIMIT 1;\n\t",
            bind(m_language.code()), into(remaining), sql_fundamentals::now;
    }
    if (remaining == 0) {
        sql_fundamentals::deleteEntry(session, RecentClientLanguage(m_language));
    }
}

bool UserRecentClientLanguage::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT COUNT(*)\n\tFROM UserRecentClientLanguages\n\tWHERE languageId = (SELECT id FROM Languages "
                 "WHERE code = :code) AND userId = :userId\n\tLIMIT 1;\n\t\t",
        bind(m_language.code()), bind(std::uint64_t{m_userId}), into(count), sql_fundamentals::now;
    return count != 0;
}

std::string toString(const UserRecentClientLanguage& entry)
{
    return fmt::format("language={}, user ID={}, last used=({})", entry.language(), entry.userId(), entry.lastUsed());
}

std::ostream& operator<<(std::ostream& stream, const UserRecentClientLanguage& entry)
{
    return stream << toString(entry);
}

}  // namespace tolvan::user_library

namespace tolvan::sql_fundamentals {

const std::string& EntityTrait<user_library::UserRecentClientLanguage>::allEntriesSql()
{
    static const std::string sql =
        "\nSELECT l.code AS languageCode, r.userId, STRFTIME('%s', r.lastUsed) AS lastUsed\n\tFROM "
        "UserRecentClientLanguages AS r\n\tINNER JOIN Languages l\n\t\tON r.languageId = l.id;\n\t";
    return sql;
}

user_library::UserRecentClientLanguage
EntityTrait<user_library::UserRecentClientLanguage>::toEntity(Poco::Data::Row& row, DatabaseSession& /*session*/)
{
    using Entry = user_library::UserRecentClientLanguage;
    return Entry(fundamentals::language::Language(readColumn<std::string>(row, "languageCode")),
                 readColumn<Poco::UInt64>(row, "userId"),
                 readColumn<Entry::TimePoint, std::chrono::seconds>(row, "lastUsed"));
}

}  // namespace tolvan::sql_fundamentals
