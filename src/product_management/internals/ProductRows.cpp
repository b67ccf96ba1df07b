#include "product_management/internals/ProductRows.h"

#include "fundamentals/ProductId.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"

namespace tolvan::product_management::internals {

bool productHasRows(sql_fundamentals::DatabaseSession& session, const char* countStatement,
                    const fundamentals::ProductId& productId)
{
    using Poco::Data::Keywords::bind;
    using Poco::Data::Keywords::into;
    using Poco::Data::Keywords::now;
    unsigned count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> countStatement, bind(productId.asNumber()), into(count), now;
    return count != 0;
}

}  // namespace tolvan::product_management::internals
