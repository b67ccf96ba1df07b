#pragma once

#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <Poco/JSON/Object.h>
#include <QRegularExpression>

#include <fmt/core.h>

#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

namespace tolvan::product_management {

// Whether the text can name a save location: one plain name (not empty, not "." or "..", without
// "/", "\\" or NUL). A location's name becomes a folder below a backup folder, so any other name
// could lead out of it.
bool isPlainCloudSavesLocationName(std::string_view name);

// One named place where a game keeps its saves, with an optional filter expression (always
// case-insensitive).
class CloudSavesLocation {
public:
    CloudSavesLocation(std::string name, std::string location, const QRegularExpression& regex);

    bool operator==(const CloudSavesLocation& other) const;
    bool operator<(const CloudSavesLocation& other) const;

    std::string name;
    std::string location;
    QRegularExpression regex;
};

// Orders locations by their location text alone: a set holds one location per location text.
struct LocationCompare {
    bool operator()(const CloudSavesLocation& left, const CloudSavesLocation& right) const
    {
        return left.location < right.location;
    }
};

using CloudSavesLocationSet = std::set<CloudSavesLocation, LocationCompare>;

// The save locations of one product, kept in table CloudSavesLocations.
class CloudSavesLocations : public sql_fundamentals::Entity, public CloudSavesLocationSet {
public:
    // Throws TracedError for an empty product id.
    CloudSavesLocations(fundamentals::ProductId productId, CloudSavesLocationSet locations);
    CloudSavesLocations(const CloudSavesLocations&) = default;
    CloudSavesLocations(CloudSavesLocations&&) = default;
    CloudSavesLocations& operator=(const CloudSavesLocations&) = default;
    CloudSavesLocations& operator=(CloudSavesLocations&&) = default;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    fundamentals::ProductId productId;
};

bool operator==(const CloudSavesLocations& left, const CloudSavesLocations& right);

// Whether cloud saves are enabled for a product and where its saves are, kept in table
// CloudSavesConfiguration with the locations. A plain value used by one thread at a time.
class CloudSavesConfiguration : public sql_fundamentals::Entity {
public:
    explicit CloudSavesConfiguration(fundamentals::ProductId productId);
    CloudSavesConfiguration(fundamentals::ProductId productId, CloudSavesLocationSet locations, bool enabled);
    // Throws TracedError for an empty product id.
    CloudSavesConfiguration(fundamentals::ProductId productId, bool enabled, CloudSavesLocations locations);
    // The "cloudStorage" object of the remote configuration; throws TracedError naming a missing key.
    // A location whose name is not plain (isPlainCloudSavesLocationName) is left out with a Warning
    // naming it.
    CloudSavesConfiguration(fundamentals::ProductId productId, const Poco::JSON::Object::Ptr& json);

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    bool operator==(const CloudSavesConfiguration& other) const;

    fundamentals::ProductId productId;
    CloudSavesLocations locations;
    bool enabled;
};

std::string toText(const CloudSavesLocation& location);
std::string toText(const CloudSavesLocations& locations);
std::string toText(const CloudSavesConfiguration& configuration);
std::ostream& operator<<(std::ostream& stream, const CloudSavesLocation& location);
std::ostream& operator<<(std::ostream& stream, const CloudSavesConfiguration& configuration);

}  // namespace tolvan::product_management

template <>
struct fmt::formatter<tolvan::product_management::CloudSavesConfiguration> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::CloudSavesConfiguration& configuration,
                                         fmt::format_context& context) const;
};
