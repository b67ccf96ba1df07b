#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/OverlayConfiguration.h"
#include "sql_fundamentals/Entity.h"

#include <Poco/JSON/Object.h>

#include <fmt/core.h>

#include <chrono>
#include <iosfwd>
#include <string>

namespace tolvan::product_management {

// What the backend's remote configuration says of a product: its optional cloud-saves, overlay
// and installation parts and when it was obtained. Kept in table ProductConfiguration with each
// part in its own tables. A plain value used by one thread at a time.
class ProductConfiguration : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    // No parts, created at the epoch.
    explicit ProductConfiguration(fundamentals::ProductId productId);
    // Throws TracedError for an empty id and for a part of another product.
    ProductConfiguration(fundamentals::ProductId productId, fundamentals::Optional<CloudSavesConfiguration> cloudSaves,
                         fundamentals::Optional<OverlayConfiguration> overlay,
                         fundamentals::Optional<InstallationConfiguration> installation, TimePoint createdAt);
    ProductConfiguration(fundamentals::ProductId productId, CloudSavesConfiguration cloudSaves,
                         OverlayConfiguration overlay, InstallationConfiguration installation);
    // The configuration object of one operating system: "cloudStorage" and "overlay"; the
    // creation time is cut to whole seconds.
    ProductConfiguration(fundamentals::ProductId productId, const Poco::JSON::Object::Ptr& json,
                         fundamentals::Optional<InstallationConfiguration> installation, TimePoint createdAt);

    const fundamentals::ProductId& productId() const { return m_productId; }
    const fundamentals::Optional<CloudSavesConfiguration>& cloudSaves() const { return m_cloudSaves; }
    const fundamentals::Optional<OverlayConfiguration>& overlay() const { return m_overlay; }

    bool isCloudSavesSupported() const;
    bool isCloudStorageBackupDownloadEnabled() const;
    bool isOverlaySupported() const;

    // Compares the id and the parts; not the creation time.
    bool operator==(const ProductConfiguration& other) const;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    fundamentals::Optional<InstallationConfiguration> installation;
    TimePoint createdAt;

private:
    fundamentals::ProductId m_productId;
    fundamentals::Optional<CloudSavesConfiguration> m_cloudSaves;
    fundamentals::Optional<OverlayConfiguration> m_overlay;
};

// "Configuration Stored At: {time} for '{id}' {cloud saves or <NULL>} {overlay or <NULL>}".
std::string toText(const ProductConfiguration& configuration);
std::ostream& operator<<(std::ostream& stream, const ProductConfiguration& configuration);

}  // namespace tolvan::product_management

template <>
struct fmt::formatter<tolvan::product_management::ProductConfiguration> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::ProductConfiguration& configuration,
                                         fmt::format_context& context) const;
};
