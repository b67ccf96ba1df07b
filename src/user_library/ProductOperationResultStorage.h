#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Singleton.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "user_library/ProductOperationType.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace tolvan::user_library {

// The result of the last finished operation of each kind (install, update, import, adding to or
// removing from the library, uninstall) per game release, successful or not, so that the pages can
// show an error and the checks can offer a retry. Memory only: empty at every start. Any thread;
// every operation holds the mutex for its whole length and hands out copies, never references.
class ProductOperationResultStorage : public fundamentals::Singleton<ProductOperationResultStorage, std::mutex> {
public:
    using Results = std::map<ProductOperationType, product_management::ProductOperationResultWithParam>;

    ProductOperationResultStorage() = default;
    ProductOperationResultStorage(const ProductOperationResultStorage&) = delete;
    ProductOperationResultStorage& operator=(const ProductOperationResultStorage&) = delete;

    // Empty when nothing is stored for the release.
    fundamentals::Optional<Results> resultsForGame(const fundamentals::GameReleaseKey& key) const;
    fundamentals::Optional<product_management::ProductOperationResultWithParam>
    resultForOperationType(const fundamentals::GameReleaseKey& key, ProductOperationType type) const;

    // Each change below replaces or forgets results and then announces that the release's operation
    // results changed, also when there was nothing to forget; the announcement only queues a
    // message, and throws while no game-data queue is registered.
    void addResult(const fundamentals::GameReleaseKey& key, ProductOperationType type,
                   const product_management::ProductOperationResultWithParam& result);
    void addResult(const fundamentals::GameReleaseKey& key, ProductOperationType type,
                   const product_management::ProductOperationResult& result);
    // A release without any result left loses its entry.
    void removeResultForOperation(const fundamentals::GameReleaseKey& key, ProductOperationType type);
    void removeResultsForGame(const fundamentals::GameReleaseKey& key);

private:
    mutable std::mutex m_mutex;
    std::unordered_map<fundamentals::GameReleaseKey, Results> m_results;
};

namespace internals {

// True when a result stored for the release allows a retry; the kinds are asked in their order.
// Throws TracedError for an error code that the retry rule does not know.
bool isRetryOperationAvailableForGrk(const fundamentals::GameReleaseKey& key);

}  // namespace internals

}  // namespace tolvan::user_library

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::user_library::ProductOperationResultStorage, std::mutex>;
