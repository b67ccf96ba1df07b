#pragma once

#include "security/RsaKeys.h"

#include <memory>
#include <utility>

namespace tolvan::test_support {

// A 2,048-bit signing key of a test's published build, lent from the keys this test program has
// made: a key no other holder has at the moment, made only when every one is held. Making a key
// takes a tenth of a second or more, and the builds of a program's cases are many; builds alive at
// the same time still sign with different keys, so that a signature of one is never another's.
class LentSigningKey {
public:
    LentSigningKey();
    ~LentSigningKey();
    LentSigningKey(LentSigningKey&& other) noexcept = default;
    LentSigningKey& operator=(LentSigningKey&&) = delete;
    LentSigningKey(const LentSigningKey&) = delete;
    LentSigningKey& operator=(const LentSigningKey&) = delete;

    const security::RsaPrivateKey& privateKey() const { return m_keys->first; }
    const security::RsaPublicKey& publicKey() const { return m_keys->second; }

private:
    std::shared_ptr<const std::pair<security::RsaPrivateKey, security::RsaPublicKey>> m_keys;
};

}  // namespace tolvan::test_support
