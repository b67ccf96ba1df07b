#pragma once

#include "security/RsaKeys.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvan::test_support {

// The folder of the run's stored test keys: `scripts/test` names one in its build folder, shared
// by every test program of the run and the next runs of that build.
constexpr const char* testKeysVariable = "TOLVAN_TEST_KEYS";

// A 2,048-bit key pair of the given name from the run's stored test keys, made and stored by the
// first program that asks for it; made anew where no folder is named (a test program started by
// hand, the local services of a user's run) or its file is not a whole pair. A key takes a tenth
// of a second or more to make, and the cases that start the local services are many: each start
// made its keys again. Only for test keys: the file holds the private key in clear, readable by
// this user alone.
std::pair<security::RsaPrivateKey, security::RsaPublicKey> storedTestKey(const std::string& name);

// A 2,048-bit signing key of a test's published build, lent from the keys this test program has
// made: a key no other holder has at the moment, made (or taken from the stored test keys, the
// program's n-th key being the store's "signing-n") only when every one is held. Making a key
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
