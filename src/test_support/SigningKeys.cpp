#include "test_support/SigningKeys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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

// Stores the pair whole or not at all: written to a file of its own, readable by this user alone,
// and renamed into place, so that a program reading it beside this one finds the old file, none,
// or this one whole.
void storeKeyPair(const std::filesystem::path& file, const KeyPair& keys)
{
    std::string temporary = file.string() + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return;
    }
    const std::string text = keys.first.pem() + keys.second.pem();
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
        if (result <= 0) {
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    const bool whole = ::close(descriptor) == 0 && written == text.size();
    if (!whole || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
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
