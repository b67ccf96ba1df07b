/*
 * Checks depot manifest signatures against one public key shared by the whole process. The key is
 * loaded from the resource directory when first needed and kept behind a mutex, and each
 * verification works on its own copy, so the signature check runs outside the lock.
 */
#include "content_system_base/DepotManifestSignature.h"

#include "error_handling/TracedError.h"
#include "fundamentals/PathAlgorithms.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "service_library/ApplicationEnvironment.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace tolvan::content_system_base {

namespace {

struct DepotManifestKeyState {
    std::mutex mutex;
    std::optional<security::RsaPublicKey> key;
};

DepotManifestKeyState& depotManifestKeyState()
{
    static DepotManifestKeyState state;
    return state;
}

security::RsaPublicKey loadDepotManifestKey()
{
    const std::string path = fundamentals::path_algorithms::appendPath(
        ApplicationEnvironment::GetResourceDirectoryPath(), depotManifestKeyFileName);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw error_handling::TracedError("The depot manifest key file '" + path + "' cannot be read.");
    }
    std::ostringstream text;
    text << file.rdbuf();
    return security::RsaPublicKey(text.str());
}

security::RsaPublicKey depotManifestKey()
{
    DepotManifestKeyState& state = depotManifestKeyState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.key) {
        // The file is read before emplace runs, so a failed load leaves the key empty.
        state.key.emplace(loadDepotManifestKey());
    }
    // Returned by value, because a reference would be used after the lock is gone, while another
    // thread may be replacing the key.
    return *state.key;
}

}  // namespace

bool verifyDepotManifest(const std::string& data, const security::Signature& signature)
{
    return security::verify(signature, depotManifestKey(), data);
}

void setDepotManifestPublicKeyForTesting(const security::RsaPublicKey& key)
{
    DepotManifestKeyState& state = depotManifestKeyState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    // When this runs before the first verification, the key file is not read at all.
    state.key.emplace(key);
}

}  // namespace tolvan::content_system_base
