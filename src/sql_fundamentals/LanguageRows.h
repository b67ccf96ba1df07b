#pragma once

namespace Poco::Data {
class Session;
}

namespace tolvan::fundamentals::language {
class Language;
class LanguageDetail;
}  // namespace tolvan::fundamentals::language

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// The id of the language's row in table Languages; a code without a row fails with the database
// library's error.
unsigned char readLanguageId(DatabaseSession& session, const fundamentals::language::Language& language);

// Inserts the row of one language into table Languages (English name and standard code); the
// table assigns the id. Fails with the constraint error for a name or code already present.
Poco::Data::Session& operator<<(Poco::Data::Session& session, const fundamentals::language::LanguageDetail& detail);

}  // namespace tolvan::sql_fundamentals
