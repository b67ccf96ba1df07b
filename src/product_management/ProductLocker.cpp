#include "product_management/ProductLocker.h"

#include "fundamentals/SingletonInstance.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "product_management/ProductManagementErrors.h"
#include "service_library/Logger.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <thread>

namespace tolvan::product_management {

using service_library::Logger;

ProductLock::ProductLock(const Poco::UUID& lockId, const std::string& name, unsigned long long generation)
    : m_lockId(lockId), m_name(name), m_generation(generation)
{
}

ProductLock::~ProductLock()
{
    try {
        // The id's text is made only for a log that writes it.
        const std::string id = Logger::IsChannelEnabled(productLockerChannel) ? m_lockId.toString() : std::string();
        Logger::ChannelInfo(productLockerChannel, "Unlocking '{}' under ID {}.", m_name, id);
        ProductLocker::Instance().unlock(*this);
        Logger::ChannelInfo(productLockerChannel, "Unlocked '{}' under ID {}.", m_name, id);
    } catch (...) {
        // A destructor must not throw; the locker's unlock itself cannot fail once it exists.
    }
}

bool ProductLock::operator==(const ProductLock& other) const
{
    return m_lockId == other.m_lockId && m_name == other.m_name;
}

ProductLocker::ProductLocker() = default;

ProductLock ProductLocker::lock(const fundamentals::ProductId& productId, const std::string& name)
{
    std::unique_lock<std::mutex> held(m_mutex);
    if (isLocked(productId, held)) {
        const auto [holderId, holderProduct, holderName] = findLockDetails(productId, held);
        throw ProductLockError(productId, fmt::format("The product is already locked by '{} ({})'. Cannot lock '{}'.",
                                                      holderId.toString(), holderName, name));
    }
    return createLock(productId, name, held);
}

ProductLock ProductLocker::lock(const fundamentals::ProductId& productId, const std::string& name,
                                std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> held(m_mutex);
    if (!isLocked(productId, held)) {
        return createLock(productId, name, held);
    }
    held.unlock();
    Logger::ChannelInfo(productLockerChannel,
                        "The product {} is already locked. Will wait and attempt to lock '{}' again.", productId.str(),
                        name);
    try {
        const fundamentals::StdChronoClock<std::chrono::steady_clock> clock;
        // Stops waiting with the mutex held once the product is free, so that the check and the
        // new entry happen under one holding.
        fundamentals::waitWhile(
            [this, &held, &productId] {
                if (!held.try_lock()) {
                    return true;
                }
                if (isLocked(productId, held)) {
                    held.unlock();
                    return true;
                }
                return false;
            },
            clock, std::chrono::milliseconds(50), timeout);
        return createLock(productId, name, held);
    } catch (const error_handling::TracedError& error) {
        if (held.owns_lock()) {
            held.unlock();
        }
        throw ProductLockError(
            productId,
            fmt::format("Exceeded the maximum amount of time, {} ms, to wait for the lock.", timeout.count()), error);
    }
}

ProductLock ProductLocker::lock(const fundamentals::ProductId& productId, const std::string& name,
                                unsigned char retries, std::chrono::milliseconds delay)
{
    std::uint8_t tries = 0;
    do {
        {
            std::unique_lock<std::mutex> held(m_mutex, std::try_to_lock);
            if (held.owns_lock() && !isLocked(productId, held)) {
                return createLock(productId, name, held);
            }
        }
        Logger::ChannelInfo(productLockerChannel,
                            "The product '{}' is already locked. Will wait for it to be released having done {} "
                            "retries.",
                            productId.str(), static_cast<unsigned>(tries));
        ++tries;
        const auto start = std::chrono::steady_clock::now();
        for (auto elapsed = std::chrono::steady_clock::duration::zero(); elapsed < delay;
             elapsed = std::chrono::steady_clock::now() - start) {
            std::this_thread::sleep_for(delay - elapsed);
        }
    } while (tries < retries);
    throw ProductLockError(productId,
                           fmt::format("Exceeded maximum number of attempts, {}.", static_cast<unsigned>(retries)));
}

bool ProductLocker::isLocked(const fundamentals::ProductId& productId) const
{
    const std::unique_lock<std::mutex> held(m_mutex);
    return isLocked(productId, held);
}

fundamentals::Optional<unsigned long long> ProductLocker::freeLockCount(const fundamentals::ProductId& productId) const
{
    const std::unique_lock<std::mutex> held(m_mutex);
    if (isLocked(productId, held)) {
        return {};
    }
    const auto counted = m_lockCounts.find(productId.str());
    return counted != m_lockCounts.end() ? counted->second : 0ULL;
}

bool ProductLocker::verifyLock(const ProductLock& lock, const fundamentals::ProductId& productId) const
{
    const std::unique_lock<std::mutex> held(m_mutex);
    return std::any_of(m_activeLocks.begin(), m_activeLocks.end(), [&lock, &productId](const LockEntry& entry) {
        return std::get<0>(entry) == lock.lockId() && std::get<1>(entry).str() == productId.str();
    });
}

void ProductLocker::unlock(const ProductLock& lock)
{
    const std::unique_lock<std::mutex> held(m_mutex);
    std::erase_if(m_activeLocks, [&lock](const LockEntry& entry) { return std::get<0>(entry) == lock.lockId(); });
}

bool ProductLocker::isLocked(const fundamentals::ProductId& productId, const std::unique_lock<std::mutex>&) const
{
    return std::any_of(m_activeLocks.begin(), m_activeLocks.end(),
                       [&productId](const LockEntry& entry) { return std::get<1>(entry).str() == productId.str(); });
}

ProductLocker::LockEntry ProductLocker::findLockDetails(const fundamentals::ProductId& productId,
                                                        const std::unique_lock<std::mutex>&) const
{
    const auto found = std::find_if(m_activeLocks.begin(), m_activeLocks.end(), [&productId](const LockEntry& entry) {
        return std::get<1>(entry).str() == productId.str();
    });
    if (found == m_activeLocks.end()) {
        return LockEntry{Poco::UUID::null(), fundamentals::ProductId(), std::string()};
    }
    return *found;
}

ProductLock ProductLocker::createLock(const fundamentals::ProductId& productId, const std::string& name,
                                      const std::unique_lock<std::mutex>&)
{
    Logger::ChannelInfo(productLockerChannel, "Locking product {} with the lock named '{}'.", productId.str(), name);
    const Poco::UUID lockId = m_lockIds.next();
    m_activeLocks.emplace_back(lockId, productId, name);
    const unsigned long long generation = m_lockCounts[productId.str()]++;
    return ProductLock(lockId, name, generation);
}

}  // namespace tolvan::product_management

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::product_management::ProductLocker, std::mutex>;
