/*
 * Keeps parsed builds lists in memory by product id, within a byte budget, and checks a kept list
 * against its database row before handing it out. retrieve gives null when the row is missing, and
 * passes freshly read lists to keep.
 */
#include "user_library/internals/StoredBuildsLists.h"

#include "content_system/BuildsList.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <utility>

namespace tolvan::user_library::internals {

namespace {

// Reads an entity whose missing row is an expected outcome; true when the row was there.
bool storedBuildsListsRead(sql_fundamentals::DatabaseSession& session, sql_fundamentals::Entity& entity)
{
    session >> sql_fundamentals::noThrowMissingEntity >> entity;
    // The outcome is taken before the session is reset.
    const bool missing = session.errorType() == sql_fundamentals::DatabaseOperationResult::MissingEntity;
    session.reset();
    return !missing;
}

}  // namespace

StoredBuildsLists::StoredBuildsLists(std::size_t capacityBytes) : m_capacityBytes(capacityBytes) {}

StoredBuildsLists::~StoredBuildsLists() = default;

std::shared_ptr<const content_system::BuildsList>
StoredBuildsLists::retrieve(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId)
{
    const auto kept = m_lists.find(productId);
    if (kept != m_lists.end()) {
        content_system::StoredBuildsListRow stored(productId);
        if (!storedBuildsListsRead(session, stored)) {
            // The size must be subtracted while the entry still exists. Callers that share the
            // list keep it alive.
            m_keptBytes -= kept->second->asJson().size();
            m_lists.erase(kept);
            return nullptr;
        }
        const auto& list = *kept->second;
        // Both text and creation date must match; otherwise the list is read anew below.
        if (list.asJson() == stored.manifest() && list.createdAt() == stored.createdAt()) {
            return kept->second;
        }
    }
    auto list = std::make_shared<content_system::BuildsList>(productId);
    if (!storedBuildsListsRead(session, *list)) {
        return nullptr;
    }
    std::shared_ptr<const content_system::BuildsList> parsed = std::move(list);
    keep(productId, parsed);
    return parsed;
}

void StoredBuildsLists::keep(const fundamentals::ProductId& productId,
                             std::shared_ptr<const content_system::BuildsList> list)
{
    const auto kept = m_lists.find(productId);
    if (kept != m_lists.end()) {
        // The old entry's bytes go first so that they are not counted twice. With capacity 100, 80
        // kept, 20 of them this product's, a new list of 30 fits: 60 + 30 = 90.
        m_keptBytes -= kept->second->asJson().size();
        m_lists.erase(kept);
    }
    // Past the capacity the lists kept so far stay: checking more releases than fit would
    // otherwise push out every list before it is asked for again.
    const std::size_t bytes = list->asJson().size();
    if (m_keptBytes + bytes > m_capacityBytes) {
        // retrieve still returns the list; it is just not kept.
        return;
    }
    m_keptBytes += bytes;
    m_lists.emplace(productId, std::move(list));
}

}  // namespace tolvan::user_library::internals
