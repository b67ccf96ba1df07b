#pragma once

#include "fundamentals/ProductId.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::content_system {
class BuildsList;
}

namespace tolvan::user_library::internals {

// The stored builds lists one puller thread has parsed, each kept with the row it came from. A
// page checks its releases again on every change of its games, and parsing the lists costs most
// of a check: a list is parsed again only when its stored row (text or creation time) differs
// from the kept one, so the answer is always that of the row read now. Not shared between
// threads.
class StoredBuildsLists {
public:
    // The kept answer texts stay under this size; beyond it, further lists are parsed every time.
    static constexpr std::size_t defaultCapacityBytes = 2 * 1024 * 1024;

    explicit StoredBuildsLists(std::size_t capacityBytes = defaultCapacityBytes);
    StoredBuildsLists(const StoredBuildsLists&) = delete;
    StoredBuildsLists& operator=(const StoredBuildsLists&) = delete;
    ~StoredBuildsLists();

    // The product's stored list, or null when none is stored. Reads the row on the session as the
    // list's own retrieval does (retried while the database is locked); database and parse
    // failures propagate as they do from it.
    std::shared_ptr<const content_system::BuildsList> retrieve(sql_fundamentals::DatabaseSession& session,
                                                               const fundamentals::ProductId& productId);

    // The lists kept and the size of their texts.
    std::size_t size() const { return m_lists.size(); }
    std::size_t keptBytes() const { return m_keptBytes; }

private:
    void keep(const fundamentals::ProductId& productId, std::shared_ptr<const content_system::BuildsList> list);

    std::size_t m_capacityBytes;
    std::size_t m_keptBytes = 0;
    std::unordered_map<fundamentals::ProductId, std::shared_ptr<const content_system::BuildsList>> m_lists;
};

}  // namespace tolvan::user_library::internals
