#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <fmt/core.h>

#include <iosfwd>
#include <map>
#include <string>

namespace tolvan::json {
class Object;
}

namespace tolvan::product_management {

// Which DLCs are installed together with the base game: a product-wide rule and, per DLC, an
// optional rule of its own. The installation part of the remote configuration, kept in tables
// InstallationConfiguration and DlcInstallationConfiguration. A plain value.
class InstallationConfiguration : public sql_fundamentals::Entity {
public:
    using DlcRules = std::map<fundamentals::ProductId, fundamentals::Optional<bool>>;

    // The product-wide rule defaults to true. Throws TracedError for an empty product id.
    InstallationConfiguration(fundamentals::ProductId productId,
                              const fundamentals::Optional<bool>& installDlcsWithBaseGame, DlcRules dlcs);

    // "dlcs" (required array of {"productId", "installWithBaseGame"}) and "installDlcsWithBaseGame".
    static InstallationConfiguration fromJson(const fundamentals::ProductId& productId, const json::Object& json);

    // The DLC's own rule when it has one, else the product-wide rule.
    bool shouldInstallDlcWithBaseGame(const fundamentals::ProductId& dlcId) const;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    bool operator==(const InstallationConfiguration& other) const;

    fundamentals::ProductId productId;
    bool installDlcsWithBaseGame;
    DlcRules dlcs;
};

// "Installation config for '{}': installDlcsWithBaseGame={}, dlcs=('2': installWithBaseGame=… | …)".
std::string toText(const InstallationConfiguration& configuration);
std::ostream& operator<<(std::ostream& stream, const InstallationConfiguration& configuration);

}  // namespace tolvan::product_management

template <>
struct fmt::formatter<tolvan::product_management::InstallationConfiguration> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::InstallationConfiguration& configuration,
                                         fmt::format_context& context) const;
};
