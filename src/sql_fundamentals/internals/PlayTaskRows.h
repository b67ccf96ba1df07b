#pragma once

#include "sql_fundamentals/PlayTask.h"

#include <Poco/Nullable.h>

#include <cstdint>

namespace Poco::Data {
class Row;
}

namespace tolvan::sql_fundamentals::internals {

// The task of a joined PlayTasks row (columns id, userId, the launch parameters, type and
// isPrimary) for the given key and order.
PlayTask playTaskFromRow(Poco::Data::Row& row, const fundamentals::GameReleaseKey& key, unsigned int order);

// As above, the order read from the row's "order" column.
PlayTask playTaskFromRow(Poco::Data::Row& row, const fundamentals::GameReleaseKey& key);

Poco::Nullable<std::uint64_t> nullableUserId(const fundamentals::Optional<unsigned long long>& userId);

}  // namespace tolvan::sql_fundamentals::internals
