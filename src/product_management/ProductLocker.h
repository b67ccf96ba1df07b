#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Singleton.h"
#include "product_management/internals/RandomLockIds.h"

#include <Poco/UUID.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tolvan::product_management {

// The log channel of every line that the product locks write.
inline constexpr std::string_view productLockerChannel = "ProductLocker";

// The handle of one active product lock; destroying it releases the lock on any thread. Only the
// locker makes handles, and a handle is neither copied nor moved, so one handle exists per lock.
class ProductLock {
public:
    ProductLock(const Poco::UUID& lockId, const std::string& name, unsigned long long generation = 0);
    ~ProductLock();
    ProductLock(const ProductLock&) = delete;
    ProductLock& operator=(const ProductLock&) = delete;
    ProductLock(ProductLock&&) = delete;
    ProductLock& operator=(ProductLock&&) = delete;

    const Poco::UUID& lockId() const { return m_lockId; }
    const std::string& name() const { return m_name; }
    // How many locks the product had before this one.
    unsigned long long generation() const { return m_generation; }

    bool operator==(const ProductLock& other) const;

private:
    Poco::UUID m_lockId;
    std::string m_name;
    unsigned long long m_generation = 0;
};

// The process-wide set of active product locks: at most one lock per product, held in memory
// only. Every change of an installed product runs while its holder owns the product's lock. Any
// thread may call it; its mutex is a leaf lock, held only inside each operation.
class ProductLocker : public fundamentals::Singleton<ProductLocker, std::mutex> {
public:
    ProductLocker();

    // Takes the lock now or throws ProductLockError naming the holder.
    ProductLock lock(const fundamentals::ProductId& productId, const std::string& name);
    // Waits at most `timeout` (checking every 50 ms) for the product to become free; 0 waits
    // without limit. Throws ProductLockError when the time runs out.
    ProductLock lock(const fundamentals::ProductId& productId, const std::string& name,
                     std::chrono::milliseconds timeout);
    // Tries max(retries, 1) times, sleeping `delay` after every failed try; then throws
    // ProductLockError.
    ProductLock lock(const fundamentals::ProductId& productId, const std::string& name, unsigned char retries,
                     std::chrono::milliseconds delay);

    bool isLocked(const fundamentals::ProductId& productId) const;
    // How many locks the product has had, while none holds it; empty while one does. A lock whose
    // generation() equals a count taken earlier is the first on the product since then: nobody
    // changed the product in between.
    fundamentals::Optional<unsigned long long> freeLockCount(const fundamentals::ProductId& productId) const;
    // True when `lock` is active and holds `productId`.
    bool verifyLock(const ProductLock& lock, const fundamentals::ProductId& productId) const;
    // Removes the lock's entry; only the handle's destructor calls it.
    void unlock(const ProductLock& lock);

private:
    using LockEntry = std::tuple<Poco::UUID, fundamentals::ProductId, std::string>;

    bool isLocked(const fundamentals::ProductId& productId, const std::unique_lock<std::mutex>& held) const;
    LockEntry findLockDetails(const fundamentals::ProductId& productId, const std::unique_lock<std::mutex>& held) const;
    ProductLock createLock(const fundamentals::ProductId& productId, const std::string& name,
                           const std::unique_lock<std::mutex>& held);

    std::vector<LockEntry> m_activeLocks;
    // Locks ever taken, per product id text.
    std::unordered_map<std::string, unsigned long long> m_lockCounts;
    internals::RandomLockIds m_lockIds;
    mutable std::mutex m_mutex;
};

}  // namespace tolvan::product_management

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::product_management::ProductLocker, std::mutex>;
