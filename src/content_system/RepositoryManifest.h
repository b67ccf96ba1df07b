#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::website_data {
class ProductAuthorization;
}

namespace tolvan::content_system {

// The repository manifest of the generation-2 build installed for a product: its published text,
// its hash (the MD5 name of its file) and, once set or retrieved, its parsed parts. One row per
// product of table Manifests; storing it also keeps the game's own client credentials that the
// manifest carries. A plain value owned by one task.
class RepositoryManifest : public sql_fundamentals::Entity {
public:
    // Nothing is parsed: the parsed parts stay empty.
    RepositoryManifest(fundamentals::ProductId productId, std::string hash, std::string manifest);

    const fundamentals::ProductId& productId() const { return m_productId; }
    // True when the manifest text or the hash is empty.
    bool isEmpty() const;
    const std::string& hash() const { return m_hash; }
    const std::string& manifest() const { return m_manifest; }
    const Poco::JSON::Object& parsedManifest() const { return m_parsedManifest; }
    const Poco::JSON::Array& depots() const { return m_depots; }
    const std::string& installDirectory() const { return m_installDirectory; }
    bool scriptInterpreter() const { return m_scriptInterpreter; }

    // Parses the text and only then replaces the texts and the parsed parts, so that a text that
    // does not parse leaves the record as it was. Throws TracedError "The repository manifest
    // cannot be empty." for an empty text or hash and the parser's errors otherwise.
    void setManifest(const std::string& manifest, const std::string& hash);

    // The game's client id and secret from the parsed manifest, created now; none unless both are
    // given.
    fundamentals::Optional<website_data::ProductAuthorization> productAuthorization() const;

    // Reads and parses the product's row, its client secret in plain form again; a missing row
    // leaves the record as it is. `Retrieved`.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts or updates the row (and the product's row it refers to) and then the credentials.
    // The client secret of a set or retrieved manifest reaches the table only in protected form
    // (the text is then kept compact); the text of an unparsed record is stored as it was given.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::ProductId m_productId;
    std::string m_hash;
    std::string m_manifest;
    Poco::JSON::Object m_parsedManifest;
    Poco::JSON::Array m_depots;
    std::string m_installDirectory;
    bool m_scriptInterpreter = false;
};

}  // namespace tolvan::content_system

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::content_system::RepositoryManifest> {
    static const std::string& allEntriesSql();
    // The row as an unparsed record.
    static tolvan::content_system::RepositoryManifest toEntity(Poco::Data::Row& row, DatabaseSession& session);
};
