#pragma once

namespace Poco::Data {
class Session;
}

namespace tolvan::sql_fundamentals {

// The schema version kept in SQLite's user_version header field (0: never stored). Database
// failures pass on unchanged.
unsigned fetchVersion(Poco::Data::Session& session);
void storeVersion(Poco::Data::Session& session, unsigned version);

}  // namespace tolvan::sql_fundamentals
