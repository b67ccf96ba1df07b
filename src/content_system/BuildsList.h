#pragma once

#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::json {
class Object;
}

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpRequest;
}  // namespace tolvan::http

namespace tolvan::content_system {

namespace internals::multi_cdn {
struct CdnData;
}

// One build of a builds list. Copies share the CDN descriptions.
struct Build {
    Build() = default;
    // Reads one element of the list's "items". Throws BuildSelectionError (UnknownManifest) for a
    // build without "urls", ServerProblemError for CDN descriptions that do not parse, JsonError for
    // missing or mistyped keys and TracedError for a publication date that is not ISO 8601.
    explicit Build(const json::Object& object);

    // True when the lower-cased tag is among the tags.
    bool hasTag(const std::string& tag) const;

    std::uint8_t generation = 1;
    // Absent: the default branch.
    fundamentals::Optional<std::string> branch;
    fundamentals::Optional<fundamentals::chrono_algorithms::EpochMicroseconds> datePublished;
    fundamentals::ProductId productId;
    std::string versionName;
    std::uint64_t buildId = 0;
    bool isPublic = false;
    // Lower case.
    std::unordered_set<std::string> tags;
    // The CDNs that serve the build's generation, in the answer's order.
    std::vector<std::shared_ptr<internals::multi_cdn::CdnData>> urls;
};

// A product's row of table Builds as it is stored, read without parsing it: the answer's text and
// its creation time (kept in whole minutes). Retrieval only.
class StoredBuildsListRow final : public sql_fundamentals::Entity {
public:
    explicit StoredBuildsListRow(fundamentals::ProductId productId);

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::string& manifest() const { return m_manifest; }
    std::string takeManifest() { return std::move(m_manifest); }
    fundamentals::chrono_algorithms::EpochMicroseconds createdAt() const { return m_createdAt; }

    // `MissingEntity` without a row, `InvalidData` for an empty product id.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;

private:
    fundamentals::ProductId m_productId;
    std::string m_manifest;
    fundamentals::chrono_algorithms::EpochMicroseconds m_createdAt{};
};

// The builds of one product and operating system as the content system answered them, kept in
// table Builds of the main database (by whole minutes of its creation time). A value: copies
// share the parsed answer.
class BuildsList : public sql_fundamentals::Entity {
public:
    using ParsedObject = std::shared_ptr<const Poco::JSON::Object>;

    BuildsList();
    explicit BuildsList(fundamentals::ProductId productId);
    // Reads the builds of the parsed answer. A null object throws Poco's NullPointerException; a
    // missing "has_private_branches" throws TracedError, an "items" that is no array or holds
    // anything but objects json::JsonError; a build without "urls" is logged and skipped, any other
    // faulty build fails the whole list.
    BuildsList(fundamentals::ProductId productId, ParsedObject parsedObject, std::string rawJson,
               fundamentals::chrono_algorithms::EpochMicroseconds createdAt);
    BuildsList(const BuildsList& other);
    BuildsList(BuildsList&& other) noexcept;
    BuildsList& operator=(const BuildsList& other);
    BuildsList& operator=(BuildsList&& other) noexcept;
    ~BuildsList() override;

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::string& asJson() const { return m_rawJson; }
    const ParsedObject& parsedObject() const { return m_parsedObject; }
    fundamentals::chrono_algorithms::EpochMicroseconds createdAt() const { return m_createdAt; }
    // More than five minutes old.
    bool isExpired() const;
    // The answer's "total_count"; 0 when missing or not a number.
    std::uint32_t totalBuildCount() const;
    bool isEmpty() const { return totalBuildCount() == 0; }
    const std::vector<Build>& allBuilds() const { return m_builds; }
    bool hasPrivateBranches() const { return m_hasPrivateBranches; }
    bool hasVisiblePrivateBuilds() const;
    bool hasBuildsOnBranch(const fundamentals::Optional<std::string>& branch) const;
    fundamentals::Optional<Build> findBuild(const std::function<bool(const Build&)>& predicate) const;
    bool anyBuild(const std::function<bool(const Build&)>& predicate) const;
    fundamentals::Optional<Build> firstBuild(std::uint64_t buildId) const;
    fundamentals::Optional<Build> firstBuild(const fundamentals::Optional<std::uint64_t>& buildId) const;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    std::function<void()> changeAnnouncement() const override;

private:
    fundamentals::ProductId m_productId;
    ParsedObject m_parsedObject;
    std::string m_rawJson;
    fundamentals::chrono_algorithms::EpochMicroseconds m_createdAt;
    std::vector<Build> m_builds;
    bool m_hasPrivateBranches = false;
};

// Same object, or equal product ids and answer texts.
bool operator==(const BuildsList& left, const BuildsList& right);
bool operator!=(const BuildsList& left, const BuildsList& right);
// "productId={}, createdAt=({}), rawJson='{}'".
std::string toText(const BuildsList& list);
std::ostream& operator<<(std::ostream& stream, const BuildsList& list);

// The GET request of the product's builds for this operating system; a branch password travels
// percent-encoded in the query.
http::HttpRequest createBuildsListRequest(const fundamentals::ProductId& productId,
                                          const fundamentals::Optional<std::string>& password, bool authenticated);

// The product's builds list; empty when aborted or when the service gave no usable answer, with
// `unknownManifest` set for a 404 answer, and `refusal` (when given) set to the reason for an
// answer refused at a bound ("The builds list of product 1207 from … passed the bound of 2000000
// values; …"). Blocks the calling worker thread.
fundamentals::Optional<BuildsList> fetchProductBuildsList(http::AuthenticatedRequestSender& sender,
                                                          const fundamentals::AbortSignal& abortSignal,
                                                          const fundamentals::ProductId& productId,
                                                          const fundamentals::Optional<std::string>& password,
                                                          bool& unknownManifest, std::string* refusal = nullptr);

}  // namespace tolvan::content_system
