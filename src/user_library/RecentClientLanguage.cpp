/*
 * Stores, removes and looks up one language's row, addressing it by language code through a
 * subselect on Languages. store() asks exists() first, so storing a language that is already there
 * writes nothing.
 */
#include "user_library/RecentClientLanguage.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <cstdint>

namespace tolvan::user_library {

using namespace Poco::Data::Keywords;
using sql_fundamentals::bind;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;

RecentClientLanguage::RecentClientLanguage(fundamentals::language::Language language) : m_language(language)
{
    // Checked once here, so the database methods can rely on a supported language.
    if (!fundamentals::language::isSupportedClientLanguage(m_language)) {
        throw error_handling::TracedError(fmt::format(
            "Cannot construct a RecentClientLanguage from an unsupported Client language ({})", m_language));
    }
}

RecentClientLanguage::~RecentClientLanguage() = default;

DatabaseOperationOutcome RecentClientLanguage::store(sql_fundamentals::DatabaseSession& session) const
{
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    // A code without a row of Languages yields NULL, which the NOT NULL column refuses.
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nINSERT INTO RecentClientLanguages(languageId)\n\tVALUES((SELECT id FROM Languages WHERE code = "
                 ":code));\n\t\t",
        bind(m_language.code()), sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

// Removing an absent language is no error. For a code unknown to Languages the subselect is NULL,
// the comparison is never true and no row is deleted.
void RecentClientLanguage::remove(sql_fundamentals::DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nDELETE FROM RecentClientLanguages\n\tWHERE languageId = (SELECT id FROM Languages WHERE code = "
                 ":code);\n\t\t",
        bind(m_language.code()), sql_fundamentals::now;
}

// COUNT(*) without grouping gives one row even for an empty table, so count is 0 when nothing
// matches, also when the code has no row in Languages. LIMIT 1 bounds the result rows, not the
// count.
bool RecentClientLanguage::exists(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT COUNT(*)\n\tFROM RecentClientLanguages\n\tWHERE languageId = (SELECT id FROM Languages "
                 "WHERE code = :code)\n\tLIMIT 1;\n\t\t",
        bind(m_language.code()), into(count), sql_fundamentals::now;
    return count != 0;
}

}  // namespace tolvan::user_library
