#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Singleton.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tolvan::backend_apis {

// The library certificate of each release of each user, as the library service handed it out;
// opaque texts, never logged in clear. Thread-safe.
class LibraryCertificateStorage : public fundamentals::Singleton<LibraryCertificateStorage, std::mutex> {
public:
    fundamentals::Optional<std::string> certificate(std::uint64_t userId,
                                                    const fundamentals::GameReleaseKey& key) const;
    void setCertificate(std::uint64_t userId, const fundamentals::GameReleaseKey& key, const std::string& certificate);
    void clearAllCertficates();

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::unordered_map<fundamentals::GameReleaseKey, std::string>> m_certificates;
};

}  // namespace tolvan::backend_apis

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::backend_apis::LibraryCertificateStorage, std::mutex>;
