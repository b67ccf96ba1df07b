/*
 * Certificates sit in a two-level map, user id first and release key second, with one mutex around
 * each access. Readers get a copy, so a later set or clear does not change what they hold.
 */
#include "backend_apis/LibraryCertificateStorage.h"

#include "fundamentals/SingletonInstance.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

namespace tolvan::backend_apis {

using service_library::Logger;

fundamentals::Optional<std::string>
LibraryCertificateStorage::certificate(std::uint64_t userId, const fundamentals::GameReleaseKey& key) const
{
    const std::lock_guard lock(m_mutex);
    // A lookup with find() leaves no empty inner map behind for an unknown user.
    const auto user = m_certificates.find(userId);
    if (user == m_certificates.end()) {
        return fundamentals::nullOpt;
    }
    const auto found = user->second.find(key);
    if (found == user->second.end()) {
        return fundamentals::nullOpt;
    }
    return found->second;
}

void LibraryCertificateStorage::setCertificate(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                               const std::string& certificate)
{
    Logger::Debug("Setting library certificate for user '{}' and game '{}': {}", userId, key.str(),
                  fundamentals::string_algorithms::obfuscate(certificate));
    const std::lock_guard lock(m_mutex);
    // Creates the user's inner map on first use and replaces a certificate already held for the
    // same release.
    m_certificates[userId][key] = certificate;
}

void LibraryCertificateStorage::clearAllCertficates()
{
    Logger::Warning("Clearing all certificates from Certificate storage!");
    const std::lock_guard lock(m_mutex);
    m_certificates.clear();
}

}  // namespace tolvan::backend_apis

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::backend_apis::LibraryCertificateStorage, std::mutex>;
