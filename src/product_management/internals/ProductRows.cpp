#include "product_management/internals/ProductRows.h"

#include "fundamentals/ProductId.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <string>

namespace tolvan::product_management::internals {

bool productHasRows(sql_fundamentals::DatabaseSession& session, const char* countStatement,
                    const fundamentals::ProductId& productId)
{
    // Asked before every read and store of a configuration part: the texts are fixed in the code,
    // so each is compiled once per session.
    auto& query = session.preparedQuery(countStatement);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, productId.asNumber());
    return query.step() && query.readUInt64(sql_fundamentals::internals::PreparedQuery::Column{0}) != 0;
}

}  // namespace tolvan::product_management::internals
