/*
 * Obtains a product's builds, keeps them in table Builds and reads them back. The answer's text
 * enters from the network in fetchProductBuildsList or from the database in BuildsList::retrieve,
 * and both paths hand the parsed object and the raw text to the same BuildsList constructor, which
 * turns the entries of "items" into Build values. The raw text is what gets stored and compared;
 * the builds are derived from it again after a read. The fetch reports failure as an empty result,
 * while a stored text that does not parse surfaces as an exception from the constructor.
 */
#include "content_system/BuildsList.h"

#include "content_system/ServerProblemError.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/FailureAtStop.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "message_queues/GameDataChangedPush.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "json/FieldHelpers.h"
#include "json/JsonError.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"
#include "json/TextBounds.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <utility>

namespace tolvan::content_system {

using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::chrono_algorithms::EpochMicroseconds;
using namespace Poco::Data::Keywords;

namespace {

constexpr std::uint32_t buildsListDefaultMaxFails = 10;
// Five minutes: 300000000 microseconds are 300 seconds. isExpired tests with a strict
// greater-than, so a list aged exactly 300 seconds still counts as fresh.
constexpr std::chrono::microseconds buildsListLifetime(300000000);
// Turns the table's whole minutes back into microseconds. BuildsList::store does the reverse with
// a duration_cast, so the two must change together.
constexpr std::int64_t buildsListMicrosecondsPerMinute = 60000000;

// Falls back through three keys: generation 1 prefers "legacy_build_id", other generations start
// at "build_id", and "version" is the last resort. That last read is not optional, so a build with
// none of the keys throws instead of getting id 0. With "legacy_build_id" 51 and "build_id" 90,
// generation 1 yields 51 and generation 2 yields 90.
std::uint64_t buildIdOf(const json::Object& object, std::uint8_t generation)
{
    if (generation == 1) {
        if (auto legacy = object.get<Optional<std::uint64_t>>("legacy_build_id", "build")) {
            return *legacy;
        }
    }
    if (auto id = object.get<Optional<std::uint64_t>>("build_id", "build")) {
        return *id;
    }
    return object.get<std::uint64_t>("version", "build");
}

// Wall-clock time, because the value is written to the database and compared again in later runs,
// where a steady clock's reading would mean nothing.
EpochMicroseconds buildsListNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace

// The generation is read in the initializer list because buildIdOf and the CDN filter below depend
// on it; a missing key counts as 1. The required keys come before the test for "urls", so a build
// lacking both "product_id" and "urls" fails with the JSON error, which the list does not skip.
Build::Build(const json::Object& object)
    : generation(object.get<Optional<std::uint8_t>>("generation", "build").valueOr(1)),
      branch(object.get<Optional<std::string>>("branch", "build"))
{
    if (auto date = object.get<Optional<std::string>>("date_published", "build")) {
        datePublished = fundamentals::chrono_algorithms::parseIso8601(*date);
    }
    productId = ProductId(object.get<std::string>("product_id", "build"));
    versionName = object.get<std::string>("version_name", "build");
    buildId = buildIdOf(object, generation);
    isPublic = object.get<bool>("public", "build");
    // Lower-casing on the way in matches what hasTag does to its argument. The set also merges
    // duplicates: "Beta" and "beta" become one entry.
    if (auto list = object.get<Optional<json::Array<std::string>>>("tags", "build")) {
        for (const std::string& tag : *list) {
            tags.insert(fundamentals::string_algorithms::toLower(tag));
        }
    }
    // The list constructor catches this error type, so a build without "urls" costs that build
    // alone, while the ServerProblemError below ends the whole list. The product id must be read
    // by now because the message names it.
    if (!object.has("urls")) {
        throw build_selection::BuildSelectionError("Manifest URL either empty or invalid for product " +
                                                       productId.str(),
                                                   build_selection::RemoteManifestStatus::UnknownManifest);
    }
    if (!internals::multi_cdn::parseMultiCdnResponse(object.underlying(), urls, buildsListDefaultMaxFails, false)) {
        throw ServerProblemError("Parsing multi-CDN response failed.", 200);
    }
    // Has to follow the parse, since it narrows the urls that the parse has just filled in.
    internals::multi_cdn::filterSupportedGenerations(urls, generation);
}

bool Build::hasTag(const std::string& tag) const
{
    return tags.contains(fundamentals::string_algorithms::toLower(tag));
}

BuildsList::BuildsList() : BuildsList(ProductId()) {}

// A list made from an id alone has neither text nor parsed object, so its total count is 0 and
// store writes nothing. retrieve starts from such a list, using the id as its key.
BuildsList::BuildsList(ProductId productId) : m_productId(std::move(productId)), m_createdAt(buildsListNow()) {}

// The arguments are moved into the members first, so the body must use the members; the parameters
// are moved-from by then.
BuildsList::BuildsList(ProductId productId, ParsedObject parsedObject, std::string rawJson, EpochMicroseconds createdAt)
    : m_productId(std::move(productId)), m_parsedObject(std::move(parsedObject)), m_rawJson(std::move(rawJson)),
      m_createdAt(createdAt)
{
    if (!m_parsedObject) {
        throw Poco::NullPointerException("builds list");
    }
    // Read before the test for "items", so this key is required even in an answer without builds.
    m_hasPrivateBranches =
        json::extractField<bool, error_handling::TracedError>("Builds list", *m_parsedObject, "has_private_branches");
    // A missing or null "items" gives a list without builds and no error.
    if (!m_parsedObject->has("items") || m_parsedObject->isNull("items")) {
        return;
    }
    // The answer's shape is checked as its builds' keys are: a value of the wrong kind is the JSON
    // layer's error with the value's text, never a bare library error.
    const Poco::JSON::Array::Ptr items = json::extractArray<json::JsonError>("Builds list", *m_parsedObject, "items");
    for (unsigned index = 0; index < items->size(); ++index) {
        const Poco::JSON::Object::Ptr item = json::extractObject<json::JsonError>("Builds list items", *items, index);
        try {
            m_builds.emplace_back(json::Object(Poco::JSON::Object(*item)));
        } catch (const build_selection::BuildSelectionError& error) {
            // The skipped build is absent from m_builds, yet "total_count" still comes from the
            // answer: with a count of 3 and one entry lacking "urls", allBuilds holds 2 builds
            // while totalBuildCount returns 3.
            service_library::Logger::Error(
                "Build for product {} failed to be added to BuildList, so it is skipped. Error: {}", m_productId.str(),
                error.message());
        }
    }
}

BuildsList::BuildsList(const BuildsList& other) = default;

BuildsList::BuildsList(BuildsList&& other) noexcept
    : Entity(other), m_productId(std::move(other.m_productId)), m_parsedObject(std::move(other.m_parsedObject)),
      m_rawJson(std::move(other.m_rawJson)), m_createdAt(other.m_createdAt), m_builds(std::move(other.m_builds)),
      m_hasPrivateBranches(other.m_hasPrivateBranches)
{
    // Moved-from strings and vectors hold unspecified values, so they are cleared explicitly. With
    // its text empty and its parsed object gone, the source reports a total count of 0. Its
    // creation time and private-branch flag stay as they were.
    other.m_productId = ProductId();
    other.m_rawJson.clear();
    other.m_builds.clear();
}

BuildsList& BuildsList::operator=(const BuildsList& other) = default;

BuildsList& BuildsList::operator=(BuildsList&& other) noexcept
{
    // Without this test, assigning a list to itself would run the resets below on the list's own
    // members and empty it.
    if (this != &other) {
        m_productId = std::move(other.m_productId);
        m_parsedObject = std::move(other.m_parsedObject);
        m_rawJson = std::move(other.m_rawJson);
        m_createdAt = other.m_createdAt;
        m_builds = std::move(other.m_builds);
        m_hasPrivateBranches = other.m_hasPrivateBranches;
        other.m_productId = ProductId();
        other.m_rawJson.clear();
        other.m_builds.clear();
    }
    return *this;
}

BuildsList::~BuildsList() = default;

// A list read back from the table can expire up to a minute early, as its seconds were cut off:
// created at 12:00:59 and stored as 12:00, it is expired at 12:05:10, although its real age is 4
// minutes 11 seconds.
bool BuildsList::isExpired() const
{
    return buildsListNow() - m_createdAt > buildsListLifetime;
}

// Reports the answer's own figure, not the size of m_builds. isEmpty and store rely on it, so a
// list with builds but no "total_count" counts as empty and is not stored.
std::uint32_t BuildsList::totalBuildCount() const
{
    if (m_rawJson.empty() || !m_parsedObject || !m_parsedObject->has("total_count") ||
        m_parsedObject->isNull("total_count")) {
        return 0;
    }
    try {
        // The conversion throws for text that is no number and for values outside 32 unsigned
        // bits, such as -1; both end as 0 below.
        return m_parsedObject->get("total_count").convert<std::uint32_t>();
    } catch (const Poco::Exception&) {
        return 0;
    }
}

bool BuildsList::hasVisiblePrivateBuilds() const
{
    return anyBuild([](const Build& build) { return !build.isPublic; });
}

// An empty branch is compared like any other value and is no wildcard: it matches the builds that
// carry no "branch" key.
bool BuildsList::hasBuildsOnBranch(const Optional<std::string>& branch) const
{
    return anyBuild([&branch](const Build& build) { return build.branch == branch; });
}

// Returns a copy of the first match in the answer's order, so the result stays valid after the
// list is replaced or destroyed.
Optional<Build> BuildsList::findBuild(const std::function<bool(const Build&)>& predicate) const
{
    const auto found = std::find_if(m_builds.begin(), m_builds.end(), predicate);
    if (found == m_builds.end()) {
        return fundamentals::nullOpt;
    }
    return *found;
}

bool BuildsList::anyBuild(const std::function<bool(const Build&)>& predicate) const
{
    return std::any_of(m_builds.begin(), m_builds.end(), predicate);
}

Optional<Build> BuildsList::firstBuild(std::uint64_t buildId) const
{
    return findBuild([buildId](const Build& build) { return build.buildId == buildId; });
}

Optional<Build> BuildsList::firstBuild(const Optional<std::uint64_t>& buildId) const
{
    if (!buildId) {
        return fundamentals::nullOpt;
    }
    return firstBuild(*buildId);
}

StoredBuildsListRow::StoredBuildsListRow(ProductId productId) : m_productId(std::move(productId)) {}

// The members are assigned after a row is found, so the other outcomes leave the text and time as
// they were.
sql_fundamentals::DatabaseOperationOutcome StoredBuildsListRow::retrieve(sql_fundamentals::DatabaseSession& session)
{
    using sql_fundamentals::DatabaseOperationResult;
    if (m_productId.empty()) {
        return {DatabaseOperationResult::InvalidData, "Build list's product ID cannot be empty when retrieving."};
    }
    // Read for every release a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT manifest, createdAt FROM Builds WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    // Being a local, the guard ends on both returns below, and after the columns have been read.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    if (!query.step()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Build list for product '{}' could not be found.", m_productId.str())};
    }
    m_manifest = query.readText("manifest");
    // Minute 28000000 becomes 28000000 * 60000000 = 1680000000000000 microseconds since the epoch.
    m_createdAt = EpochMicroseconds(
        std::chrono::microseconds(query.readInt64(query.column("createdAt")) * buildsListMicrosecondsPerMinute));
    return {DatabaseOperationResult::Retrieved, {}};
}

// Builds a complete new list and then move-assigns it, so a missing row or an exception from the
// constructor leaves this list unchanged.
sql_fundamentals::DatabaseOperationOutcome BuildsList::retrieve(sql_fundamentals::DatabaseSession& session)
{
    using sql_fundamentals::DatabaseOperationResult;
    StoredBuildsListRow row(m_productId);
    auto outcome = row.retrieve(session);
    if (outcome.first != DatabaseOperationResult::Retrieved) {
        return outcome;
    }
    std::string manifest = row.takeManifest();
    // The parser's own object is kept rather than copied (twice): a page reads the lists of all
    // its releases, and the copies cost as much as the parse.
    ParsedObject parsed;
    Poco::JSON::Object::Ptr object;
    if (json::JsonSerializer::readFromBuffer(object, manifest) && !object.isNull()) {
        // The deleter frees nothing itself; its captured Poco pointer keeps the object alive until
        // the last shared copy is gone. After a failed parse the pointer stays null, and the
        // constructor throws NullPointerException.
        parsed = ParsedObject(object.get(), [object](const Poco::JSON::Object*) {});
    }
    *this = BuildsList(m_productId, std::move(parsed), std::move(manifest), row.createdAt());
    return {DatabaseOperationResult::Retrieved, {}};
}

// The count is tested before the product id, so an empty list of an empty product reports
// AlreadyUpToDate and not InvalidData.
sql_fundamentals::DatabaseOperationOutcome BuildsList::store(sql_fundamentals::DatabaseSession& session) const
{
    using sql_fundamentals::DatabaseOperationResult;
    if (totalBuildCount() == 0) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    if (m_productId.empty()) {
        return {DatabaseOperationResult::InvalidData, "Cannot have a build list of an empty product."};
    }
    {
        // Makes sure the product has its row in Products before the Builds row is written; an
        // existing row is left alone. The block ends this statement before the next steps run.
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO Products(id) VALUES (?);", bind(m_productId.asNumber()),
            sql_fundamentals::now;
    }
    // Compared before the write, because afterwards the table would hold this very text and the
    // lists would look equal every time.
    bool unchanged = false;
    if (exists(session)) {
        BuildsList stored(m_productId);
        stored.retrieve(session);
        unchanged = stored == *this;
    }
    // The cast drops the seconds: 119 seconds after the epoch is stored as minute 1 and read back
    // as second 60.
    const std::int64_t minutes =
        std::chrono::duration_cast<std::chrono::minutes>(m_createdAt.time_since_epoch()).count();
    sql_fundamentals::WriteStatement statement(session);
    // Written even when the text is unchanged, since the equality test ignores the creation time
    // and this renews the row's age. The outcome then tells the caller that the content itself did
    // not change.
    statement << "INSERT OR REPLACE INTO Builds(productId, manifest, createdAt) VALUES (?, ?, ?);",
        bind(m_productId.asNumber()), bind(m_rawJson), bind(minutes), sql_fundamentals::now;
    return {unchanged ? DatabaseOperationResult::AlreadyUpToDate : DatabaseOperationResult::Inserted, {}};
}

void BuildsList::remove(sql_fundamentals::DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM Builds WHERE productId = ?", bind(m_productId.asNumber()), sql_fundamentals::now;
}

bool BuildsList::exists(sql_fundamentals::DatabaseSession& session) const
{
    static const std::string sql = "SELECT COUNT(productId) AS count FROM Builds WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    // COUNT yields one row even without a match, so the number decides and not the presence of a
    // row.
    return query.step() && query.readUInt64(query.column("count")) > 0;
}

// The key is captured by value, so the callable may outlive this list. The push is sent when the
// callable is run, not here.
std::function<void()> BuildsList::changeAnnouncement() const
{
    return [key = fundamentals::GameReleaseKey(m_productId)] {
        communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(key);
    };
}

// Creation time is left out on purpose of store, which needs to recognise the same answer fetched
// at another time. The texts are compared byte by byte, so a mere change of whitespace makes two
// lists unequal.
bool operator==(const BuildsList& left, const BuildsList& right)
{
    return &left == &right || (left.productId() == right.productId() && left.asJson() == right.asJson());
}

bool operator!=(const BuildsList& left, const BuildsList& right)
{
    return !(left == right);
}

std::string toText(const BuildsList& list)
{
    return fmt::format("productId={}, createdAt=({}), rawJson='{}'", list.productId().str(),
                       fundamentals::chrono_algorithms::asIso8601(list.createdAt()), list.asJson());
}

std::ostream& operator<<(std::ostream& stream, const BuildsList& list)
{
    return stream << toText(list);
}

// For product 1207 the path is "products/1207/os/osx/builds", with generation=2 and _version=2 in
// the query. The password is added when one is given, so a request without it carries no such key.
http::HttpRequest createBuildsListRequest(const ProductId& productId, const Optional<std::string>& password,
                                          bool authenticated)
{
    http::HttpRequest request(authenticated, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = internals::multi_cdn::contentSystemEndpoint();
    request.path = QString::fromStdString("products/" + productId.str() + "/os/osx/builds");
    request.query.addEncoded("generation", "2");
    request.query.addEncoded("_version", "2");
    if (password) {
        request.query.addEncoded("password", *password);
    }
    request.timeout = std::chrono::seconds(20);
    request.useETagCache = true;
    return request;
}

Optional<BuildsList> fetchProductBuildsList(http::AuthenticatedRequestSender& sender,
                                            const fundamentals::AbortSignal& abortSignal, const ProductId& productId,
                                            const Optional<std::string>& password, bool& unknownManifest,
                                            std::string* refusal)
{
    // Set before anything can fail, so the caller's flag is defined on each way out and becomes
    // true for a 404 alone.
    unknownManifest = false;
    // Covers the request as well as the BuildsList constructor, so a faulty answer also ends as an
    // empty result. Poco::Exception derives from std::exception, so its handler must come before
    // the general one.
    try {
        http::HttpRequest request = createBuildsListRequest(productId, password, sender.isSignedIn());
        http::HttpResponse response;
        http::synchronous_request::makeRequest(sender, request, response,
                                               http::synchronous_request::RetryPolicy::ManyAttempts, abortSignal,
                                               fundamentals::stdChronoClock);
        // Tested before the status, so an answer that arrives after the stop is dropped without
        // being parsed or logged as a failure.
        if (abortSignal) {
            return fundamentals::nullOpt;
        }
        if (response.statusCode && *response.statusCode == http::HttpStatusCode::Ok) {
            const std::string answer =
                fmt::format("The builds list of product {} from {}", productId.str(), request.endpoint.host);
            const std::string body = response.content.toStdString();
            // An answer refused at a bound is the service's fault, named as such, not a silence.
            std::string refused = http::refusalText(response, answer);
            // A refusal from the HTTP layer takes precedence over a text bound. Both are settled
            // before the parse, so a text past a bound does not reach the parser.
            if (const auto passed = json::firstBoundPassed(body, json::answerTextBounds); passed && refused.empty()) {
                refused = json::TextBoundError(answer, *passed).message();
            }
            if (!refused.empty()) {
                service_library::Logger::Error("{}", refused);
                // Written for a refusal and otherwise left untouched, so a caller that reuses the
                // string must clear it first.
                if (refusal != nullptr) {
                    *refusal = refused;
                }
                return fundamentals::nullOpt;
            }
            if (auto object = json::Object::parse(body)) {
                // The parsed object is copied into shared ownership because the local one ends
                // with this block.
                return BuildsList(productId, std::make_shared<const Poco::JSON::Object>(object->underlying()), body,
                                  buildsListNow());
            }
            service_library::Logger::Error("Failed to de-serialize JSON response for product {} builds list.",
                                           productId.str());
            problem_reporter::legacy::ProblemReporter::Instance().buildsListFailedParsing(productId.str());
            return fundamentals::nullOpt;
        }
        // Without a status code this stays false, so a lost connection is not mistaken for a
        // product without builds.
        unknownManifest = response.statusCode && *response.statusCode == http::HttpStatusCode::NotFound;
        if (unknownManifest) {
            // A product without builds of its own (downloadable content that comes with its game's
            // build): the store's answer, no fault.
            service_library::Logger::Info("Product ID {} has no builds list at URL {}. Response code {}.",
                                          productId.str(), fmt::format("{:uo}", request), response.statusCode);
            return fundamentals::nullOpt;
        }
        // No answer may be a request the client's stop refused or cut, no failure of the store's.
        http::logFailureUnlessTheStop(
            sender, fmt::format("Response code {}.", response.statusCode),
            fmt::format("Unable to get manifest URL JSON for Product ID {} from URL {:uo}", productId.str(), request),
            fmt::format("The builds list of product {} is not fetched", productId.str()));
        return fundamentals::nullOpt;
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionError(error, "Failed to fetch builds List for product {}.", productId.str());
    } catch (const error_handling::TracedError& error) {
        service_library::Logger::Error("Failed to fetch builds List for product {}. {}", productId.str(),
                                       error.message());
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to fetch builds List for product {}. {}", productId.str(), error.what());
    }
    return fundamentals::nullOpt;
}

}  // namespace tolvan::content_system
