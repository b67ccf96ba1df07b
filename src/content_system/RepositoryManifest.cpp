#include "content_system/RepositoryManifest.h"

#include "content_system/ManifestRequests.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "website_data/ProductAuthorization.h"
#include "json/TextBounds.h"

#include <Poco/Data/Row.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <chrono>
#include <sstream>

namespace tolvan::content_system {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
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

using sql_fundamentals::key_value_storage::internals::CredentialProtection;

// The protected secret is bound to its product's row.
std::string repositoryManifestSecretKey(const fundamentals::ProductId& productId)
{
    return "Manifests/" + productId.str();
}

std::string repositoryManifestCompactText(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::stringify(object, text, 0);
    return text.str();
}

// The text kept in the table: the published one, unless it carries the game's client secret,
// which the table holds only in its protected form.
std::string repositoryManifestStoredText(const fundamentals::ProductId& productId, const std::string& manifest,
                                         const Poco::JSON::Object& parsed)
{
    const std::string secret = repositoryManifestOptionalText(parsed, "clientSecret");
    if (secret.empty()) {
        return manifest;
    }
    Poco::JSON::Object stored = parsed;
    stored.set("clientSecret", CredentialProtection::protectAsText(repositoryManifestSecretKey(productId), secret));
    return repositoryManifestCompactText(stored);
}

// The stored text with the client secret in its plain form again (a plain secret of an earlier
// version stays as it is). A secret that cannot be read any more is left out. The stored text came
// from outside, and an earlier version may have stored one of any size: it is read within the
// bounds of a repository manifest, and one past them is left as it is for the manifest's reader to
// refuse.
std::string repositoryManifestReadText(const fundamentals::ProductId& productId, const std::string& stored)
{
    Poco::JSON::Object::Ptr object;
    try {
        object = json::parseBoundedText(stored, repositoryManifestTextBounds, "The stored repository manifest")
                     .extract<Poco::JSON::Object::Ptr>();
    } catch (const json::TextBoundError&) {
        return stored;
    } catch (const Poco::Exception&) {
        return stored;
    }
    if (object.isNull() || !object->has("clientSecret") || !object->get("clientSecret").isString()) {
        return stored;
    }
    try {
        object->set("clientSecret", CredentialProtection::unprotectText(repositoryManifestSecretKey(productId),
                                                                        object->getValue<std::string>("clientSecret")));
    } catch (const std::exception&) {
        service_library::Logger::Warning(
            "The client secret in the stored repository manifest of product '{}' cannot be read; it is left out.",
            productId);
        object->remove("clientSecret");
    }
    return repositoryManifestCompactText(*object);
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
            into(manifests), into(hashes), sql_fundamentals::now;
    }
    if (!manifests.empty()) {
        setManifest(repositoryManifestReadText(m_productId, manifests.front()), hashes.front());
    }
    return {DatabaseOperationResult::Retrieved, {}};
}

bool RepositoryManifest::exists(DatabaseSession& session) const
{
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM (SELECT 1 FROM Manifests WHERE productId = :prodId LIMIT 1);",
        bind(m_productId.asNumber()), into(count), sql_fundamentals::now;
    return count != 0;
}

sql_fundamentals::DatabaseOperationOutcome RepositoryManifest::store(DatabaseSession& session) const
{
    // The row, its product and the credentials land together or not at all.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_repository_manifest");
    session << sql_fundamentals::Product(m_productId);
    const bool existed = exists(session);
    const std::string storedText = repositoryManifestStoredText(m_productId, m_manifest, m_parsedManifest);
    std::size_t changes = 0;
    {
        sql_fundamentals::WriteStatement statement(session);
        if (existed) {
            statement << "UPDATE Manifests SET hash = :hash, manifest = :manifest WHERE productId = :productId; "
                         "SELECT CHANGES();",
                bind(m_hash), bind(storedText), bind(m_productId.asNumber()), into(changes), sql_fundamentals::now;
        } else {
            statement << "INSERT INTO Manifests (productId, hash, manifest) VALUES (:productId, :hash, :manifest); "
                         "SELECT CHANGES();",
                bind(m_productId.asNumber()), bind(m_hash), bind(storedText), into(changes), sql_fundamentals::now;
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
