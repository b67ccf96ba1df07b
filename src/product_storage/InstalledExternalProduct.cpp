#include "product_storage/InstalledExternalProduct.h"

#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/Row.h>

namespace tolvan::sql_fundamentals {

const std::string& EntityTrait<external_platforms_fundamentals::InstalledExternalProduct>::allEntriesSql()
{
    static const std::string sql =
        "SELECT p.name AS platform, iep.productId AS productId FROM InstalledExternalProducts AS iep INNER JOIN "
        "Platforms AS p ON iep.platformId = p.id ORDER BY iep.id;";
    return sql;
}

external_platforms_fundamentals::InstalledExternalProduct
EntityTrait<external_platforms_fundamentals::InstalledExternalProduct>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    return external_platforms_fundamentals::InstalledExternalProduct(
        fundamentals::GameReleaseKey(fundamentals::SupportedPlatform(readColumn<std::string>(row, "platform")),
                                     readColumn<std::string>(row, "productId")));
}

}  // namespace tolvan::sql_fundamentals
