#include "sql_fundamentals/LanguageRows.h"

#include "fundamentals/Language.h"
#include "fundamentals/LanguageDetail.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/ReadStatement.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <cstdint>

namespace tolvan::sql_fundamentals {

using namespace Poco::Data::Keywords;

unsigned char readLanguageId(DatabaseSession& session, const fundamentals::language::Language& language)
{
    ReadStatement statement(session);
    statement >> "SELECT id FROM Languages WHERE code=?;", bind(language.code()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    return readColumn<std::uint8_t>(records.row(0), "id");
}

Poco::Data::Session& operator<<(Poco::Data::Session& session, const fundamentals::language::LanguageDetail& detail)
{
    Poco::Data::Statement statement(session);
    statement << "\nINSERT INTO Languages\n\t(name, code) \n\tVALUES (:name, :code);\n\t\t", bind(detail.englishName()),
        bind(detail.standardCode()), sql_fundamentals::now;
    return session;
}

}  // namespace tolvan::sql_fundamentals
