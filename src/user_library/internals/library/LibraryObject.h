#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <string>
#include <utility>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library::internals::library {

// One release entry of the user's library as the library service returns it. The certificate is
// an opaque text the service issues for the user and the release; it is carried unchanged and
// never written to a log line or an error text. Default-constructed it is an empty entry.
class LibraryObject {
public:
    LibraryObject() = default;
    LibraryObject(fundamentals::GameReleaseKey gameReleaseKey, fundamentals::Optional<std::string> certificate);
    LibraryObject(const LibraryObject&) = default;
    LibraryObject& operator=(const LibraryObject&) = default;
    virtual ~LibraryObject();

    // An entry that names its release in "platform_id" and "external_id".
    static LibraryObject fromJson(const Poco::JSON::Object& entry);
    // An entry of a release the caller already knows.
    static LibraryObject fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& entry);

    const fundamentals::GameReleaseKey& gameReleaseKey() const { return m_gameReleaseKey; }
    void setGameReleaseKey(fundamentals::GameReleaseKey key) { m_gameReleaseKey = std::move(key); }
    const fundamentals::Optional<std::string>& certificate() const { return m_certificate; }
    void setCertificate(fundamentals::Optional<std::string> certificate) { m_certificate = std::move(certificate); }

    // Every field but the release key is compared, so an entry without data equals the empty one.
    bool operator==(const LibraryObject& other) const;

private:
    fundamentals::GameReleaseKey m_gameReleaseKey;
    fundamentals::Optional<std::string> m_certificate;
};

}  // namespace tolvan::user_library::internals::library
