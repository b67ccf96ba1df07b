#include "test_support/SigningKeys.h"

#include <mutex>
#include <vector>

namespace tolvan::test_support {
namespace {

using KeyPair = std::pair<security::RsaPrivateKey, security::RsaPublicKey>;

// The keys of the program that no holder has, under their lock.
struct IdleSigningKeys {
    std::mutex mutex;
    std::vector<std::shared_ptr<const KeyPair>> idle;
};

IdleSigningKeys& idleSigningKeys()
{
    static IdleSigningKeys keys;
    return keys;
}

}  // namespace

LentSigningKey::LentSigningKey()
{
    IdleSigningKeys& keys = idleSigningKeys();
    {
        const std::lock_guard lock(keys.mutex);
        if (!keys.idle.empty()) {
            m_keys = std::move(keys.idle.back());
            keys.idle.pop_back();
            return;
        }
    }
    m_keys = std::make_shared<const KeyPair>(security::makeRsaKey(2048));
}

LentSigningKey::~LentSigningKey()
{
    if (!m_keys) {
        return;  // moved away
    }
    IdleSigningKeys& keys = idleSigningKeys();
    const std::lock_guard lock(keys.mutex);
    keys.idle.push_back(std::move(m_keys));
}

}  // namespace tolvan::test_support
