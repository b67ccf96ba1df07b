#pragma once

#include "http/TextFormatter.h"
#include "sql_fundamentals/Entity.h"

#include <QByteArray>

#include <chrono>
#include <iosfwd>
#include <string>

namespace tolvan::etags_caching {

namespace tags {
struct ShouldHashUrlTag {};
struct AlreadyHashedUrlTag {};
}  // namespace tags

inline constexpr tags::ShouldHashUrlTag shouldHashUrl{};
inline constexpr tags::AlreadyHashedUrlTag alreadyHashedUrl{};

// The key of a URL in the cache: the MD5 digest of its text, 32 lower-case hexadecimal characters.
std::string hashRequestUrl(const std::string& url);

// One cached answer: the URL key, the ETag as received, the uncompressed body and when it was
// written (whole seconds).
class ETag : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ETag(tags::ShouldHashUrlTag, const std::string& url, std::string eTag, QByteArray response, TimePoint requestedAt);
    ETag(tags::AlreadyHashedUrlTag, std::string urlHash, std::string eTag, QByteArray response, TimePoint requestedAt);

    const std::string& requestUrlHash() const { return m_requestUrlHash; }
    const std::string& eTag() const { return m_eTag; }
    const QByteArray& response() const { return m_response; }
    const TimePoint& requestedAt() const { return m_requestedAt; }
    void updateRequestedAt();

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    // Key, ETag and body; the time is not compared.
    friend bool operator==(const ETag& left, const ETag& right);

private:
    std::string m_requestUrlHash;
    std::string m_eTag;
    QByteArray m_response;
    TimePoint m_requestedAt;
};

// "URL hash={hash}, ETag={eTag}, response size={size}".
std::string formatText(const ETag& eTag, std::string_view specification);
std::ostream& operator<<(std::ostream& stream, const ETag& eTag);

}  // namespace tolvan::etags_caching

template <>
struct fmt::formatter<tolvan::etags_caching::ETag>
    : tolvan::http::internals::TextFormatter<tolvan::etags_caching::ETag> {
};
