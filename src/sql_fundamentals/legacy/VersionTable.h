#pragma once

#include "fundamentals/Optional.h"

namespace Poco::Data {
class Session;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The one-row table DBInfo in which files of older formats keep their schema version. Nothing
// here throws for a database failure: reads answer empty, writes log.
namespace tolvan::sql_fundamentals::legacy {

// The version when DBInfo holds exactly one row.
fundamentals::Optional<unsigned> fetchVersion(DatabaseSession& session);
fundamentals::Optional<unsigned> fetchVersionPoco(Poco::Data::Session& session);
// Replaces DBInfo by a table holding the one version.
void storeVersion(DatabaseSession& session, unsigned version);
void storeVersionPoco(Poco::Data::Session& session, unsigned version);

}  // namespace tolvan::sql_fundamentals::legacy
