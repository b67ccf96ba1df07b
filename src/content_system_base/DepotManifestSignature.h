#pragma once

#include <string>

namespace tolvan::security {
class RsaPublicKey;
class Signature;
}  // namespace tolvan::security

namespace tolvan::content_system_base {

// The file, among the client's resources, that holds the public key of the content publisher
// with which depot manifests are signed (PEM, SubjectPublicKeyInfo).
inline constexpr const char* depotManifestKeyFileName = "depot_manifest_key.pem";

// True when `signature` is the publisher's RSA signature (PKCS #1 v1.5, SHA-256) of the manifest
// bytes as downloaded, still compressed; false when it is not. The key is read on the first call
// (a key that cannot be read throws, and the next call tries again). Any thread may call it.
bool verifyDepotManifest(const std::string& data, const security::Signature& signature);

// Replaces the publisher's key for the rest of the process.
void setDepotManifestPublicKeyForTesting(const security::RsaPublicKey& key);

}  // namespace tolvan::content_system_base
