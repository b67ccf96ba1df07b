#include "test_support/SigningKeys.h"

#include "file_system/ReplacementFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::test_support {
namespace {

using KeyPair = std::pair<security::RsaPrivateKey, security::RsaPublicKey>;

// The keys of the program that no holder has, and how many it has made, under their lock.
struct IdleSigningKeys {
    std::mutex mutex;
    std::vector<std::shared_ptr<const KeyPair>> idle;
    unsigned made = 0;
};

IdleSigningKeys& idleSigningKeys()
{
    static IdleSigningKeys keys;
    return keys;
}

constexpr const char* publicKeyBegins = "-----BEGIN PUBLIC KEY-----";

// The pair in a stored file (the private key's text, then the public key's); nothing where the
// file is missing, cut short or not a pair of keys.
std::optional<KeyPair> readStoredKeyPair(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const std::size_t split = text.find(publicKeyBegins);
    if (split == std::string::npos || split == 0) {
        return std::nullopt;
    }
    try {
        return KeyPair(security::RsaPrivateKey(text.substr(0, split)), security::RsaPublicKey(text.substr(split)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stores the pair whole or not at all, readable by this user alone: a program reading it beside
// this one finds the old file, none, or this one whole. A key not stored is made again by the next
// program that needs it.
void storeKeyPair(const std::filesystem::path& file, const KeyPair& keys)
{
    file_system::ReplacementFile replacement(file.string());
    if (replacement.write(keys.first.pem()) && replacement.write(keys.second.pem())) {
        replacement.commit(0600, file_system::ReplacementFile::Flush::No);
    }
}

}  // namespace

std::pair<security::RsaPrivateKey, security::RsaPublicKey> storedTestKey(const std::string& name)
{
    const char* folder = std::getenv(testKeysVariable);
    if (folder == nullptr || *folder != '/') {
        return security::makeRsaKey(2048);
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = std::filesystem::path(folder) / (name + ".pem");
    if (auto stored = readStoredKeyPair(file)) {
        return std::move(*stored);
    }
    auto made = security::makeRsaKey(2048);
    storeKeyPair(file, made);
    return made;
}

LentSigningKey::LentSigningKey()
{
    IdleSigningKeys& keys = idleSigningKeys();
    unsigned index = 0;
    {
        const std::lock_guard lock(keys.mutex);
        if (!keys.idle.empty()) {
            m_keys = std::move(keys.idle.back());
            keys.idle.pop_back();
            return;
        }
        index = keys.made++;
    }
    m_keys = std::make_shared<const KeyPair>(storedTestKey("signing-" + std::to_string(index)));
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
