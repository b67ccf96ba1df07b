#pragma once

#include "fundamentals/ScopeExecutor.h"

#include <string>

namespace tolvan::file_system {
class Path;
}

namespace tolvan::http {

// Everything HTTP with ETag caching needs when it runs outside the client's normal start-up, for
// the length of one scope: the root certificates loaded, the SQLite connector registered and the
// ETag database of the suffix created or upgraded. The end of the scope withdraws the connector
// again (the registration is counted, so other users of the connector keep theirs).
class SecuredEtagConnection : public fundamentals::ScopeExecutor {
public:
    // Throws what the certificate loader or the database upgrade throws; the connector is then
    // withdrawn before the error leaves.
    SecuredEtagConnection(const file_system::Path& certificatePath, std::string name, const std::string& etagsDbSuffix);
};

}  // namespace tolvan::http
