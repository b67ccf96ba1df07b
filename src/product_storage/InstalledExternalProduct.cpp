/*
 * Tells whether a product of another platform is recorded as installed, and supplies the query and
 * row conversion for listing all such products. The conversion reads columns by the aliases the
 * query gives them, so the two have to change together.
 */
#include "product_storage/InstalledExternalProduct.h"

#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/ReadStatement.h"

#include <Poco/Data/Row.h>

#include <cstdint>
#include <string>

namespace tolvan::external_platforms_fundamentals {

bool InstalledExternalProduct::exists(sql_fundamentals::DatabaseSession& session) const
{
    using namespace Poco::Data::Keywords;
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    // The product id is compared together with the platform's name, since two platforms may use
    // the same id.
    statement >> "SELECT COUNT(*) FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON iep.platformId = "
                 "p.id WHERE p.name = :platform AND iep.productId = :productId",
        bind(m_key.platform().str()), bind(m_key.platformProductId()), into(count), now;
    return count != 0;
}

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::sql_fundamentals {

const std::string& EntityTrait<external_platforms_fundamentals::InstalledExternalProduct>::allEntriesSql()
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string sql =
        "SELECT p.name AS platform, iep.productId AS productId FROM InstalledExternalProducts AS iep INNER JOIN "
        "Platforms AS p ON iep.platformId = p.id ORDER BY iep.id;";
    return sql;
}

external_platforms_fundamentals::InstalledExternalProduct
EntityTrait<external_platforms_fundamentals::InstalledExternalProduct>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    // Rebuilds the key from the two parts that exists compares, so a listed product can be looked
    // up again.
    return external_platforms_fundamentals::InstalledExternalProduct(
        fundamentals::GameReleaseKey(fundamentals::SupportedPlatform(readColumn<std::string>(row, "platform")),
                                     readColumn<std::string>(row, "productId")));
}

}  // namespace tolvan::sql_fundamentals
