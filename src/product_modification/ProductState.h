#pragma once

#include "fundamentals/ProductId.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <fmt/core.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_map>

namespace Poco::Data {
class Row;
}

namespace tolvan::product_modification {

// The recorded state of one product: what is on disk and what the client does to it now; one row
// of table ProductStates. A plain value used by one thread at a time.
class ProductState : public sql_fundamentals::Entity {
public:
    ProductState() = default;
    explicit ProductState(fundamentals::ProductId productId);
    ProductState(fundamentals::ProductId productId, ProductInstallationState installation,
                 ProductOperationState operation);

    const fundamentals::ProductId& productId() const { return m_productId; }
    ProductInstallationState installationState() const { return m_installation; }
    ProductOperationState operationState() const { return m_operation; }
    // Log the change; the database is not touched.
    void setInstallationState(ProductInstallationState state);
    void setOperationState(ProductOperationState state);

    bool operator<(const ProductState& other) const;
    bool operator==(const ProductState& other) const;
    bool operator!=(const ProductState& other) const { return !(*this == other); }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Announces the changed product to the library and the pages.
    std::function<void()> changeAnnouncement() const override;

private:
    fundamentals::ProductId m_productId;
    ProductInstallationState m_installation = ProductInstallationState::None;
    ProductOperationState m_operation = ProductOperationState::Nothing;
};

bool isEmpty(ProductInstallationState state);
bool isInstalled(ProductInstallationState state);
bool isOffline(ProductInstallationState state);
bool isPlayable(ProductInstallationState state);
bool isSyncable(ProductInstallationState state);
bool isUpdatedOutsideClient(ProductInstallationState state);
bool isBeingModified(ProductOperationState state);
bool isInstalling(ProductOperationState state);
bool isUpdating(ProductOperationState state);
bool isInstallingOrRepairing(ProductOperationState state);
bool isInstallingOrUpdating(ProductOperationState state);
bool isUninstalling(ProductOperationState state);
bool isExpectedInstalled(const ProductState& state);

// Strict conversions: a number outside the tables throws std::logic_error.
ProductInstallationState toProductInstallationState(std::uint8_t number);
ProductOperationState toProductOperationState(std::uint8_t number);
std::uint8_t toWeak(ProductInstallationState state);
std::uint8_t toWeak(ProductOperationState state);

std::unordered_map<fundamentals::ProductId, ProductState>
allProductStatesByProductId(sql_fundamentals::DatabaseSession& session);

// "{id} ({installation name}, {operation number})".
std::string toText(const ProductState& state);
std::ostream& operator<<(std::ostream& stream, const ProductState& state);

}  // namespace tolvan::product_modification

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::product_modification::ProductState> {
    static const std::string& allEntriesSql();
    static tolvan::product_modification::ProductState toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

template <>
struct fmt::formatter<tolvan::product_modification::ProductState> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_modification::ProductState& state,
                                         fmt::format_context& context) const;
};
