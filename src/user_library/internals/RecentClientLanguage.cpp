/*
 * Records a client language in RecentClientLanguages under the id that Languages gives its code.
 * The constructor rejects unsupported languages, and store() asks exists() first, so storing a
 * language already present writes nothing.
 */
#include "user_library/internals/RecentClientLanguage.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <cstdint>

namespace tolvan::user_library::internals {

using namespace Poco::Data::Keywords;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;

RecentClientLanguage::RecentClientLanguage(fundamentals::language::Language language) : m_language(language)
{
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
    std::uint32_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    // The id comes from a SELECT, so a code that Languages lacks inserts no row and raises no
    // error. CHANGES() reports on the latest completed write of the connection, so it has to
    // follow the INSERT directly; its 0 is what reveals the unknown code below.
    statement << "INSERT INTO RecentClientLanguages (languageId) SELECT id FROM Languages WHERE code = :code; "
                 "SELECT CHANGES();",
        bind(m_language.code()), into(changes), now;
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("Failed to insert recent client language '{}'.", m_language.code())};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

bool RecentClientLanguage::exists(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    // COUNT yields a row even when nothing matches, so the variable receives 0 rather than being
    // left without a result.
    statement >> "SELECT COUNT(r.languageId) FROM RecentClientLanguages r JOIN Languages l ON l.id = r.languageId "
                 "WHERE l.code = :code",
        bind(m_language.code()), into(count), now;
    return count != 0;
}

}  // namespace tolvan::user_library::internals
