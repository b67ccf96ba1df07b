#pragma once

// Header only: it builds on the compression, hashing and signing of the layers whose tests use it.

#include "compression/Compression.h"
#include "content_system/internals/HashDerivedUri.h"
#include "hashing/Hashing.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "test_support/LocalCdn.h"

#include <string>
#include <utility>

namespace tolvan::test_support {

// A generation-2 build's repository manifest as the CDNs hold it: compressed, named by the MD5 of
// the stored bytes, placed at its hash-derived location and signed over the stored bytes with a
// test key of its own, whose public half the client's verification is given.
class TestBuild {
public:
    static constexpr const char* manifestsRoot = "/content-system/v2/meta";

    TestBuild(LocalCdn& cdn, const std::string& repositoryManifestJson)
        : m_keys(security::makeRsaKey(2048)), m_storedBytes(compression::compress(repositoryManifestJson)),
          m_hash(hashing::md5StringHasher(m_storedBytes)),
          m_path(std::string(manifestsRoot) + "/" + content_system::internals::createHashDerivedUri(m_hash)),
          m_signature(security::sign(m_storedBytes, m_keys.first)), m_cdn(cdn)
    {
        publish(m_storedBytes);
    }

    // Serves other bytes under the manifest's name, as a corrupted CDN copy would.
    void publish(std::string bytes) { m_cdn.putObject(m_path, std::move(bytes)); }

    const std::string& storedBytes() const { return m_storedBytes; }
    const std::string& hash() const { return m_hash; }
    const std::string& path() const { return m_path; }
    std::string url(std::size_t endpoint = 0) const { return m_cdn.baseUrl(endpoint) + m_path; }
    const security::Signature& signature() const { return m_signature; }
    const security::RsaPublicKey& publicKey() const { return m_keys.second; }
    security::Signature signatureBy(const security::RsaPrivateKey& key) const
    {
        return security::sign(m_storedBytes, key);
    }

private:
    std::pair<security::RsaPrivateKey, security::RsaPublicKey> m_keys;
    std::string m_storedBytes;
    std::string m_hash;
    std::string m_path;
    security::Signature m_signature;
    LocalCdn& m_cdn;
};

}  // namespace tolvan::test_support
