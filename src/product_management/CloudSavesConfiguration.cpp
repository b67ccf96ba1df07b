/*
 * Reads a product's cloud saves settings from JSON or the database, writes them back and renders
 * them as text. A configuration is a flag and a set of locations, each part an entity with its own
 * table, and storing the configuration stores its locations within the same savepoint. Both stores
 * first load what the database holds and answer AlreadyUpToDate when it equals the object, so they
 * write only on a difference. Retrieving collects the new values aside and changes the object
 * last. The locations are keyed by their location text throughout: in the set, in the conflict
 * clause and in the delete.
 */
#include "product_management/CloudSavesConfiguration.h"

#include "error_handling/TracedError.h"
#include "product_management/internals/ProductRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/JSON/Array.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <vector>

namespace tolvan::product_management {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

// Gives the filter the same option that the CloudSavesLocation constructor sets, as the table
// holds only the pattern text.
QRegularExpression cloudSavesRegex(const std::string& pattern)
{
    return QRegularExpression(QString::fromStdString(pattern), QRegularExpression::CaseInsensitiveOption);
}

// The options are dropped here; cloudSavesRegex can restore them because each location is built
// with the same ones.
std::string cloudSavesPattern(const QRegularExpression& regex)
{
    return regex.pattern().toStdString();
}

// Repeats the group with the separator between, never at the ends: "?" three times with ", " gives
// "?, ?, ?". For rows of several columns the separator carries the inner parentheses: "?, ?" twice
// with "), (" gives "?, ?), (?, ?", and the caller writes the outermost pair. A count of 0 gives
// an empty text.
std::string cloudSavesPlaceholders(const std::string& group, std::size_t count, const std::string& separator)
{
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += (index == 0 ? "" : separator) + group;
    }
    return text;
}

}  // namespace

bool isPlainCloudSavesLocationName(std::string_view name)
{
    // The length 3 is passed because the searched characters include NUL, at which a string_view
    // made from the bare literal would end. Only the exact names "." and ".." are refused: "..a"
    // passes, "a/b" does not.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

CloudSavesLocation::CloudSavesLocation(std::string name, std::string location, const QRegularExpression& regex)
    : name(std::move(name)), location(std::move(location)), regex(regex)
{
    // Replaces whatever options the caller's expression had. Since QRegularExpression compares
    // options along with the pattern, this also makes two locations with the same pattern text
    // equal.
    this->regex.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
}

// Compares all three fields, unlike the set's LocationCompare, so that a changed name or filter
// counts as a difference when store looks for one.
bool CloudSavesLocation::operator==(const CloudSavesLocation& other) const
{
    return name == other.name && location == other.location && regex == other.regex;
}

// A full order over location, then name, then pattern. CloudSavesLocationSet does not use it: its
// LocationCompare looks at the location text alone.
bool CloudSavesLocation::operator<(const CloudSavesLocation& other) const
{
    if (location != other.location) {
        return location < other.location;
    }
    if (name != other.name) {
        return name < other.name;
    }
    return regex.pattern() < other.regex.pattern();
}

CloudSavesLocations::CloudSavesLocations(ProductId productId, CloudSavesLocationSet locations)
    : CloudSavesLocationSet(std::move(locations)), productId(std::move(productId))
{
    // Reads the member, since the parameter of the same name has been moved from by now.
    if (this->productId == ProductId::Empty) {
        throw error_handling::TracedError("Cloud saves locations' product ID may not be empty");
    }
}

// As an exact match for two CloudSavesLocations this is chosen over the operator of std::set,
// which would leave the product ID out.
bool operator==(const CloudSavesLocations& left, const CloudSavesLocations& right)
{
    // The sizes must be compared first: std::equal with three iterators reads as many elements on
    // the right as there are on the left. Both sets are ordered by location text, so equal sets
    // match pair by pair.
    return left.productId == right.productId && left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin());
}

// A product whose stored set is empty has no rows and therefore counts as not existing.
bool CloudSavesLocations::exists(DatabaseSession& session) const
{
    return internals::productHasRows(session, "SELECT COUNT(*) FROM CloudSavesLocations WHERE productId = ? LIMIT 1;",
                                     productId);
}

// Answers InvalidData for an empty product ID and MissingEntity when there are no rows; in both
// cases the present locations stay as they are.
sql_fundamentals::DatabaseOperationOutcome CloudSavesLocations::retrieve(DatabaseSession& session)
{
    // The constructor refuses an empty ID, but the member is public and can change afterwards.
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Cloud saves locations' product ID cannot be empty while retrieving"};
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT location, name, regex FROM CloudSavesLocations WHERE productId = ?;",
        bind(productId.asNumber()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("CloudSavesLocations for product '{}' is missing", productId.str())};
    }
    // Filled aside, so that an exception while a column is read leaves the present locations
    // whole.
    CloudSavesLocationSet read;
    for (auto& row : records) {
        // A row written without a pattern reads as the empty pattern.
        const std::string pattern =
            sql_fundamentals::optionals::readNullableColumn<std::string>(row, "regex").valueOr(std::string());
        read.insert(CloudSavesLocation(sql_fundamentals::readColumn<std::string>(row, "name"),
                                       sql_fundamentals::readColumn<std::string>(row, "location"),
                                       cloudSavesRegex(pattern)));
    }
    // Names the base class to replace only the set's elements; productId stays.
    CloudSavesLocationSet::operator=(std::move(read));
    return {DatabaseOperationResult::Retrieved, {}};
}

// Makes the table match the set: each location is inserted or updated, and stored rows whose
// location text is no longer in the set are deleted. With A and B stored and A (renamed) and C in
// the set, A is updated, C inserted and B deleted.
sql_fundamentals::DatabaseOperationOutcome CloudSavesLocations::store(DatabaseSession& session) const
{
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Cloud saves locations' product ID cannot be empty while storing"};
    }
    const bool existed = exists(session);
    std::vector<std::string> staleLocations;
    if (existed) {
        CloudSavesLocations stored(productId, {});
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        for (const auto& location : stored) {
            // The lookup goes by location text alone, so a location with only a new name or filter
            // is not stale; the upsert below rewrites its row.
            if (find(location) == end()) {
                staleLocations.push_back(location.location);
            }
        }
    }
    const std::uint64_t id = productId.asNumber();
    // Groups the upsert and the delete, so that the table is not left with one done and the other
    // not; released only after both have run.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_cloud_saves_locations");
    // An empty set would leave the VALUES list without a row to bind; then there are only stale
    // rows to delete.
    if (!empty()) {
        sql_fundamentals::WriteStatement statement(session);
        // One statement for all rows. The conflict clause needs a unique key over productId and
        // location in the table, and the set holds each location text once, so no row is met
        // twice.
        statement << "INSERT INTO CloudSavesLocations(productId, location, name, regex) VALUES (" +
                         cloudSavesPlaceholders("?, ?, ?, ?", size(), "), (") +
                         ") ON CONFLICT(productId, location) DO UPDATE SET name = excluded.name, regex = "
                         "excluded.regex;";
        for (const auto& location : *this) {
            // Four values per group, in the order of the column list. They are bound with bind,
            // which copies, because the pattern text is a temporary and the statement runs only at
            // `now`.
            statement, bind(id), bind(location.location), bind(location.name), bind(cloudSavesPattern(location.regex));
        }
        statement, sql_fundamentals::now;
    }
    if (!staleLocations.empty()) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM CloudSavesLocations WHERE productId = ? AND location IN (" +
                         cloudSavesPlaceholders("?", staleLocations.size(), ", ") + ");";
        // The product ID fills the first placeholder, so it must be bound before the locations of
        // the IN list.
        statement, bind(id);
        for (const auto& location : staleLocations) {
            statement, bind(location);
        }
        statement, sql_fundamentals::now;
    }
    savepoint.release();
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

// Deletes by product ID, whatever locations this object holds; without rows nothing changes.
void CloudSavesLocations::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM CloudSavesLocations WHERE productId = ?;", bind(productId.asNumber()),
        sql_fundamentals::now;
}

// Starts disabled and without locations, the state that retrieve and the JSON constructor then
// fill.
CloudSavesConfiguration::CloudSavesConfiguration(ProductId productId)
    : CloudSavesConfiguration(std::move(productId), CloudSavesLocationSet{}, false)
{
}

// The product ID is copied for both arguments: their order of evaluation is not fixed, so moving
// it into one could leave the other an emptied ID.
CloudSavesConfiguration::CloudSavesConfiguration(ProductId productId, CloudSavesLocationSet locations, bool enabled)
    : CloudSavesConfiguration(productId, enabled, CloudSavesLocations(productId, std::move(locations)))
{
}

// The other constructors end here. The locations bring a product ID of their own, under which
// their rows are stored, so they must belong to the same product.
CloudSavesConfiguration::CloudSavesConfiguration(ProductId productId, bool enabled, CloudSavesLocations locations)
    : productId(std::move(productId)), locations(std::move(locations)), enabled(enabled)
{
    if (this->productId == ProductId::Empty) {
        throw error_handling::TracedError("Cloud saves configuration's product ID may not be empty");
    }
}

// Delegates first, which checks the product ID, and then fills the members from the JSON. An
// exception from the body means that no object comes into being.
CloudSavesConfiguration::CloudSavesConfiguration(ProductId productId, const Poco::JSON::Object::Ptr& json)
    : CloudSavesConfiguration(std::move(productId))
{
    if (json.isNull()) {
        throw error_handling::TracedError("JSON object is null.");
    }
    // getArray gives a null pointer both for a missing key and for a value of another type, so one
    // check covers the two.
    const Poco::JSON::Array::Ptr array = json->getArray("locations");
    if (array.isNull()) {
        throw error_handling::TracedError("JSON property 'locations' is not an array!");
    }
    CloudSavesLocationSet read;
    for (std::size_t index = 0; index < array->size(); ++index) {
        // extract demands exactly this type: an element that is not an object ends the reading
        // with an exception from Poco.
        const Poco::JSON::Object::Ptr element =
            array->get(static_cast<unsigned>(index)).extract<Poco::JSON::Object::Ptr>();
        if (!element->has("location")) {
            throw error_handling::TracedError("JSON did not contain property: 'location'");
        }
        if (!element->has("name")) {
            throw error_handling::TracedError("JSON did not contain property: 'name'");
        }
        // Stays the empty pattern when the key is absent or its text is empty. The case option
        // need not be set here, as the CloudSavesLocation constructor does it.
        QRegularExpression regex;
        if (element->has("regex")) {
            const std::string pattern = element->get("regex").convert<std::string>();
            if (!pattern.empty()) {
                regex.setPattern(QString::fromStdString(pattern));
            }
        }
        const std::string name = element->get("name").convert<std::string>();
        // Drops just this element, for example one named "../x"; the rest are still read. A
        // missing key, in contrast, fails the whole configuration.
        if (!isPlainCloudSavesLocationName(name)) {
            service_library::Logger::Warning(
                "Cloud saves location name '{}' of product '{}' is not a plain name; the location is left out.", name,
                this->productId.str());
            continue;
        }
        // insert keeps the element already there, so of two entries with the same location text
        // the first one counts.
        read.insert(CloudSavesLocation(name, element->get("location").convert<std::string>(), regex));
    }
    locations = CloudSavesLocations(this->productId, std::move(read));
    if (!json->has("enabled")) {
        throw error_handling::TracedError("JSON did not contain property: 'enabled'");
    }
    // convert also takes other types than a JSON boolean: the number 1 reads as true.
    enabled = json->get("enabled").convert<bool>();
}

bool CloudSavesConfiguration::operator==(const CloudSavesConfiguration& other) const
{
    return productId == other.productId && enabled == other.enabled && locations == other.locations;
}

// Looks only at the configuration's own table; location rows without a configuration row do not
// count.
bool CloudSavesConfiguration::exists(DatabaseSession& session) const
{
    return internals::productHasRows(
        session, "SELECT COUNT(*) FROM CloudSavesConfiguration WHERE productId = ? LIMIT 1;", productId);
}

// Needs the configuration row but not location rows: a product without any is read with an empty
// set.
sql_fundamentals::DatabaseOperationOutcome CloudSavesConfiguration::retrieve(DatabaseSession& session)
{
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Cloud saves configuration's product ID cannot be empty while retrieving"};
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT enabled FROM CloudSavesConfiguration WHERE productId = ?;", bind(productId.asNumber()),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Cloud saves configuration for product '{}' is missing", productId.str())};
    }
    const bool readEnabled = sql_fundamentals::readColumn<bool>(records.row(0), "enabled");
    CloudSavesLocations readLocations(productId, {});
    // Asked first because the locations' own retrieve answers MissingEntity when there are no
    // rows, which is a valid state here.
    if (sql_fundamentals::hasEntry(session, readLocations)) {
        session >> readLocations;
    }
    // Both members are set only now, after the last read that can throw, so the flag and the
    // locations change together.
    enabled = readEnabled;
    locations = std::move(readLocations);
    return {DatabaseOperationResult::Retrieved, {}};
}

// Writes the flag's row first and then the locations, and answers AlreadyUpToDate only when both
// equal what is stored.
sql_fundamentals::DatabaseOperationOutcome CloudSavesConfiguration::store(DatabaseSession& session) const
{
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Cloud saves configuration's product ID cannot be empty while storing"};
    }
    const bool existed = exists(session);
    if (existed) {
        CloudSavesConfiguration stored(productId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    // Spans both tables. The locations' store opens a savepoint of its own inside this one, under
    // a different name.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_cloud_saves_configuration");
    if (existed) {
        sql_fundamentals::WriteStatement statement(session);
        // The flag is bound first here and second in the insert below, following the placeholders
        // of each statement.
        statement << "UPDATE CloudSavesConfiguration SET enabled = ? WHERE productId = ?;", bind(enabled),
            bind(productId.asNumber()), sql_fundamentals::now;
    } else {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO CloudSavesConfiguration(productId, enabled) VALUES (?, ?);",
            bind(productId.asNumber()), bind(enabled), sql_fundamentals::now;
    }
    // When only the flag has changed, the locations' store finds its rows equal and writes
    // nothing.
    if (!locations.empty()) {
        session << locations;
    } else {
        // An empty set has no rows to write: it removes the stored ones.
        sql_fundamentals::deleteEntry(session, locations);
    }
    savepoint.release();
    // Speaks of the configuration row alone: Inserted is also the answer when location rows were
    // there before it.
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void CloudSavesConfiguration::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM CloudSavesConfiguration WHERE productId = ?;", bind(productId.asNumber()),
        sql_fundamentals::now;
}

std::string toText(const CloudSavesLocation& location)
{
    return fmt::format("Location: '{}', name: '{}', filtering on: '{}'", location.location, location.name,
                       cloudSavesPattern(location.regex));
}

std::string toText(const CloudSavesLocations& locations)
{
    std::string text;
    for (const auto& location : locations) {
        // A location's text is never empty, as it has fixed words in it, so `text` is empty only
        // before the first one and the separator stands only between two.
        text += (text.empty() ? "" : "; ") + toText(location);
    }
    return text;
}

// An empty set shows as "locations=()".
std::string toText(const CloudSavesConfiguration& configuration)
{
    return fmt::format("Cloud saves configuration for '{}': enabled={}, locations=({})", configuration.productId.str(),
                       configuration.enabled, toText(configuration.locations));
}

std::ostream& operator<<(std::ostream& stream, const CloudSavesLocation& location)
{
    return stream << toText(location);
}

std::ostream& operator<<(std::ostream& stream, const CloudSavesConfiguration& configuration)
{
    return stream << toText(configuration);
}

}  // namespace tolvan::product_management

// Writes the same text as the stream operator. The formatter's parse consumes nothing, so only a
// plain "{}" is accepted, without width or alignment.
fmt::format_context::iterator fmt::formatter<tolvan::product_management::CloudSavesConfiguration>::format(
    const tolvan::product_management::CloudSavesConfiguration& configuration, fmt::format_context& context) const
{
    const std::string text = tolvan::product_management::toText(configuration);
    return std::copy(text.begin(), text.end(), context.out());
}
