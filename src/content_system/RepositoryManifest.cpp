#include "content_system/RepositoryManifest.h"

#include "content_system/internals/generation2/ProductManifest.h"
#include "error_handling/TracedError.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "website_data/ProductAuthorization.h"

#include <Poco/Data/Row.h>
#include <fmt/format.h>

#include <chrono>

namespace tolvan::content_system {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

std::string repositoryManifestOptionalText(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key) || object.isNull(key)) {
        return {};
    }
    return object.get(key).convert<std::string>();
}

}  // namespace

RepositoryManifest::RepositoryManifest(fundamentals::ProductId productId, std::string hash, std::string manifest)
    : m_productId(std::move(productId)), m_hash(std::move(hash)), m_manifest(std::move(manifest))
{
}

bool RepositoryManifest::isEmpty() const
{
    return m_manifest.empty() || m_hash.empty();
}

void RepositoryManifest::setManifest(const std::string& manifest, const std::string& hash)
{
    if (manifest.empty() || hash.empty()) {
        throw error_handling::TracedError("The repository manifest cannot be empty.");
    }
    internals::generation2::ParsedManifest parsed = internals::generation2::parseManifest(manifest);
    m_hash = hash;
    m_manifest = manifest;
    m_parsedManifest = std::move(parsed.manifest);
    m_depots = std::move(parsed.depots);
    m_installDirectory = std::move(parsed.installDirectory);
    m_scriptInterpreter = parsed.scriptInterpreter;
}

fundamentals::Optional<website_data::ProductAuthorization> RepositoryManifest::productAuthorization() const
{
    std::string clientId = repositoryManifestOptionalText(m_parsedManifest, "clientId");
    std::string clientSecret = repositoryManifestOptionalText(m_parsedManifest, "clientSecret");
    if (clientId.empty() || clientSecret.empty()) {
        return fundamentals::nullOpt;
    }
    return website_data::ProductAuthorization(m_productId, std::move(clientId), std::move(clientSecret),
                                              std::chrono::system_clock::now());
}

sql_fundamentals::DatabaseOperationOutcome RepositoryManifest::retrieve(DatabaseSession& session)
{
    std::vector<std::string> manifests;
    std::vector<std::string> hashes;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT manifest, hash FROM Manifests WHERE productId = :productId;", bind(m_productId.asNumber()),
            into(manifests), into(hashes), now;
    }
    if (!manifests.empty()) {
        setManifest(manifests.front(), hashes.front());
    }
    return {DatabaseOperationResult::Retrieved, {}};
}

bool RepositoryManifest::exists(DatabaseSession& session) const
{
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM (SELECT 1 FROM Manifests WHERE productId = :prodId LIMIT 1);",
        bind(m_productId.asNumber()), into(count), now;
    return count != 0;
}

sql_fundamentals::DatabaseOperationOutcome RepositoryManifest::store(DatabaseSession& session) const
{
    // The row, its product and the credentials land together or not at all.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_repository_manifest");
    session << sql_fundamentals::Product(m_productId);
    const bool existed = exists(session);
    std::size_t changes = 0;
    {
        sql_fundamentals::WriteStatement statement(session);
        if (existed) {
            statement << "UPDATE Manifests SET hash = :hash, manifest = :manifest WHERE productId = :productId; "
                         "SELECT CHANGES();",
                bind(m_hash), bind(m_manifest), bind(m_productId.asNumber()), into(changes), now;
        } else {
            statement << "INSERT INTO Manifests (productId, hash, manifest) VALUES (:productId, :hash, :manifest); "
                         "SELECT CHANGES();",
                bind(m_productId.asNumber()), bind(m_hash), bind(m_manifest), into(changes), now;
        }
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records were modified when storing repository manifest '{}'.", m_productId)};
    }
    if (const auto authorization = productAuthorization()) {
        session << *authorization;
    }
    savepoint.release();
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void RepositoryManifest::entityChanged() const {}

}  // namespace tolvan::content_system

const std::string& tolvan::sql_fundamentals::EntityTrait<tolvan::content_system::RepositoryManifest>::allEntriesSql()
{
    static const std::string sql = "SELECT productId, hash, manifest FROM Manifests;";
    return sql;
}

tolvan::content_system::RepositoryManifest
tolvan::sql_fundamentals::EntityTrait<tolvan::content_system::RepositoryManifest>::toEntity(Poco::Data::Row& row,
                                                                                            DatabaseSession&)
{
    return tolvan::content_system::RepositoryManifest(
        fundamentals::ProductId(readColumn<std::string>(row, "productId")), readColumn<std::string>(row, "hash"),
        readColumn<std::string>(row, "manifest"));
}
