#include "http/SecuredEtagConnection.h"

#include "etags_caching/ETagsDb.h"
#include "file_system/Path.h"
#include "http/PlatformSetup.h"
#include "service_library/Logger.h"

#include <Poco/Data/SQLite/Connector.h>
#include <fmt/ostream.h>

#include <utility>

namespace tolvan::http {

namespace {

// Registers the connector before anything else of the connection runs and hands back the action
// that withdraws it.
fundamentals::ScopeExecutor::Action registerSqliteConnectorForEtags()
{
    Poco::Data::SQLite::Connector::registerConnector();
    return [] { Poco::Data::SQLite::Connector::unregisterConnector(); };
}

}  // namespace

SecuredEtagConnection::SecuredEtagConnection(const file_system::Path& certificatePath, std::string name,
                                             const std::string& etagsDbSuffix)
    : fundamentals::ScopeExecutor(std::move(name), registerSqliteConnectorForEtags())
{
    // A failure here leaves the constructor: the base is complete, so its destructor withdraws the
    // connector.
    loadSslCertificates(certificatePath);
    const auto result = etags_caching::createOrUpgradeETagsDbIfNeeded(etagsDbSuffix);
    service_library::Logger::Debug("ETag database \"{}\" ready: {}", etagsDbSuffix, fmt::streamed(result));
}

}  // namespace tolvan::http
