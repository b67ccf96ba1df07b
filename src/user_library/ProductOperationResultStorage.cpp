/*
 * Holds results in two levels, by release and then by operation type, so a new result replaces
 * only the earlier one of its type. A release has an entry only while it has at least one result.
 * Each change and its announcement happen under one lock, which keeps the announcements in the
 * order of the changes.
 */
#include "user_library/ProductOperationResultStorage.h"

#include "fundamentals/SingletonInstance.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/ProductOperationResults.h"

namespace tolvan::user_library {

using fundamentals::GameReleaseKey;
using product_management::ProductOperationResultWithParam;

fundamentals::Optional<ProductOperationResultStorage::Results>
ProductOperationResultStorage::resultsForGame(const GameReleaseKey& key) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_results.find(key);
    if (found == m_results.end()) {
        return {};
    }
    return found->second;
}

fundamentals::Optional<ProductOperationResultWithParam>
ProductOperationResultStorage::resultForOperationType(const GameReleaseKey& key, ProductOperationType type) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_results.find(key);
    if (found == m_results.end()) {
        return {};
    }
    const auto result = found->second.find(type);
    if (result == found->second.end()) {
        return {};
    }
    return result->second;
}

void ProductOperationResultStorage::addResult(const GameReleaseKey& key, ProductOperationType type,
                                              const ProductOperationResultWithParam& result)
{
    const std::lock_guard lock(m_mutex);
    // The first result of a release creates its inner map here.
    m_results[key].insert_or_assign(type, result);
    // The mutex is held and not recursive, so the push must not read this storage on the same
    // thread. If it throws, the result stays stored.
    communication::message_queues::pushProductOperationResultsChangedForGrk(key);
}

void ProductOperationResultStorage::addResult(const GameReleaseKey& key, ProductOperationType type,
                                              const product_management::ProductOperationResult& result)
{
    // Takes no lock, because the overload it calls does.
    addResult(key, type, ProductOperationResultWithParam(result));
}

void ProductOperationResultStorage::removeResultForOperation(const GameReleaseKey& key, ProductOperationType type)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_results.find(key);
    if (found != m_results.end()) {
        found->second.erase(type);
        // Without this, resultsForGame would return an empty map instead of an empty Optional.
        if (found->second.empty()) {
            m_results.erase(found);
        }
    }
    communication::message_queues::pushProductOperationResultsChangedForGrk(key);
}

void ProductOperationResultStorage::removeResultsForGame(const GameReleaseKey& key)
{
    const std::lock_guard lock(m_mutex);
    m_results.erase(key);
    communication::message_queues::pushProductOperationResultsChangedForGrk(key);
}

bool internals::isRetryOperationAvailableForGrk(const GameReleaseKey& key)
{
    // Works on a copy, so the retry rule runs without the lock.
    const auto results = ProductOperationResultStorage::Instance().resultsForGame(key);
    if (!results) {
        return false;
    }
    for (const auto& entry : *results) {
        // The first result that allows a retry ends the search; later ones are not asked.
        if (product_management::isRetryAvailable(entry.second.result)) {
            return true;
        }
    }
    return false;
}

}  // namespace tolvan::user_library

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::user_library::ProductOperationResultStorage, std::mutex>;
