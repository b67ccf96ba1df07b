#include "product_update_delaying/DelayedAutoUpdate.h"

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/Binding.h>

#include <cstdint>

namespace tolvan::product_update_delaying {

void deleteDelayedAutoUpdate(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId)
{
    const std::uint64_t id = productId.asNumber();
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM DelayedAutoUpdates WHERE productId = :productId;", Poco::Data::Keywords::bind(id),
        Poco::Data::Keywords::now;
}

}  // namespace tolvan::product_update_delaying
