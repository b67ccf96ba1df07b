#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <string>

namespace Poco::Data {
class Row;
}

// The installed products of other platforms live with the main database because the component of
// the external-platform model sits below the database layer.
namespace tolvan::external_platforms_fundamentals {

// One row of table InstalledExternalProducts: a product of another platform installed on this
// machine. Read only: the platform integrations write the table.
class InstalledExternalProduct : public sql_fundamentals::Entity {
public:
    explicit InstalledExternalProduct(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}

    const fundamentals::GameReleaseKey& key() const { return m_key; }

    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::GameReleaseKey m_key;
};

}  // namespace tolvan::external_platforms_fundamentals

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::external_platforms_fundamentals::InstalledExternalProduct> {
    // In the order the rows were added.
    static const std::string& allEntriesSql();
    static tolvan::external_platforms_fundamentals::InstalledExternalProduct toEntity(Poco::Data::Row& row,
                                                                                      DatabaseSession& session);
};
