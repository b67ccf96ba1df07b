/*
 * Saves, looks up and compares cached answers in the ETags table, one row per hashed request URL.
 * An entity carries its key from construction; exists() and retrieve() find the row by that key
 * alone, and store() uses both to choose between leaving the row, updating it and inserting a new
 * one. Bodies are compressed on the way into the table and decompressed on the way out, while
 * times pass through SQL as whole Unix seconds.
 */
#include "etags_caching/ETag.h"

#include "compression/Compression.h"
#include "hashing/Hashing.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/LOB.h>
#include <fmt/format.h>

#include <ostream>
#include <vector>

namespace tolvan::etags_caching {
namespace {

using namespace Poco::Data::Keywords;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;

constexpr const char* eTagExistsSql = "SELECT COUNT(id) FROM ETags WHERE requestUrlHash = ?;";
constexpr const char* eTagRetrieveSql =
    "\nSELECT eTag, response, strftime('%s', requestedAt) as requestedAt\n\tFROM ETags WHERE requestUrlHash = ?;\n\t\t";
// The bindings in store() carry no names, so values meet placeholders by position: tag, body,
// time, URL hash here, but URL hash first in the insert below. Reordering the SQL means reordering
// the useRef calls.
constexpr const char* eTagUpdateSql = "\nUPDATE ETags\nSET\n\teTag = :eTag,\n\tresponse = :response,\n\trequestedAt = "
                                      "DATETIME(:time, 'unixepoch')\nWHERE\nrequestUrlHash = :url;\n\t\t\t";
constexpr const char* eTagInsertSql = "\nINSERT INTO ETags(requestUrlHash, eTag, response, requestedAt)\nVALUES(:url, "
                                      ":eTag, :response, DATETIME(:time, 'unixepoch'));\n\t\t";

// Drops the fraction, because the table keeps whole seconds: 12.9 s after the epoch becomes 12, is
// stored as '1970-01-01 00:00:12' and reads back as 12.
Poco::Int64 eTagEpochSeconds(const ETag::TimePoint& time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

Poco::Data::BLOB eTagBlobOf(const QByteArray& bytes)
{
    return Poco::Data::BLOB(reinterpret_cast<const unsigned char*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
}

}  // namespace

std::string hashRequestUrl(const std::string& url)
{
    return hashing::md5StringHasher(url);
}

// The tag types tell a URL from a finished key, since both are plain strings; hashing a key a
// second time would produce a different key.
ETag::ETag(tags::ShouldHashUrlTag, const std::string& url, std::string eTag, QByteArray response, TimePoint requestedAt)
    : ETag(alreadyHashedUrl, hashRequestUrl(url), std::move(eTag), std::move(response), requestedAt)
{
}

ETag::ETag(tags::AlreadyHashedUrlTag, std::string urlHash, std::string eTag, QByteArray response, TimePoint requestedAt)
    : m_requestUrlHash(std::move(urlHash)), m_eTag(std::move(eTag)), m_response(std::move(response)),
      m_requestedAt(requestedAt)
{
}

void ETag::updateRequestedAt()
{
    m_requestedAt = std::chrono::system_clock::now();
}

bool ETag::exists(sql_fundamentals::DatabaseSession& session) const
{
    Poco::Int64 count = 0;
    sql_fundamentals::ReadStatement statement(session);
    // COUNT yields one row even when nothing matches, so 0 means that the key is absent.
    statement >> eTagExistsSql, useRef(m_requestUrlHash), into(count), sql_fundamentals::now;
    return count != 0;
}

DatabaseOperationOutcome ETag::retrieve(sql_fundamentals::DatabaseSession& session)
{
    // Vectors show a missing row by staying empty, and the entity then keeps its old values. The
    // time arrives as text because SQLite's strftime returns text.
    std::vector<std::string> tags;
    std::vector<Poco::Data::BLOB> bodies;
    std::vector<std::string> times;
    sql_fundamentals::ReadStatement statement(session);
    statement >> eTagRetrieveSql, useRef(m_requestUrlHash), into(tags), into(bodies), into(times),
        sql_fundamentals::now;
    if (tags.empty()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not find any ETag information for URL hash '{}'", m_requestUrlHash)};
    }
    m_eTag = tags.front();
    const Poco::Data::BLOB& body = bodies.front();
    m_response = compression::decompress(
        QByteArray(reinterpret_cast<const char*>(body.rawContent()), static_cast<qsizetype>(body.size())));
    m_requestedAt = TimePoint(std::chrono::seconds(std::stoll(times.front())));
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome ETag::store(sql_fundamentals::DatabaseSession& session) const
{
    if (m_eTag.empty()) {
        return {DatabaseOperationResult::InvalidData, fmt::format("Cannot store an empty tag for {}.", *this)};
    }
    const Poco::Data::BLOB compressed = eTagBlobOf(compression::compress(m_response));
    const Poco::Int64 time = eTagEpochSeconds(m_requestedAt);
    if (exists(session)) {
        ETag stored(alreadyHashedUrl, m_requestUrlHash, {}, {}, {});
        stored.retrieve(session);
        // Equality leaves the time out, so it is compared here in whole seconds: the same answer
        // with a later second still updates the row.
        if (stored == *this && eTagEpochSeconds(stored.m_requestedAt) == time) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << eTagUpdateSql, useRef(m_eTag), useRef(compressed), useRef(time), useRef(m_requestUrlHash),
            sql_fundamentals::now;
        return {DatabaseOperationResult::Updated, {}};
    }
    sql_fundamentals::WriteStatement statement(session);
    statement << eTagInsertSql, useRef(m_requestUrlHash), useRef(m_eTag), useRef(compressed), useRef(time),
        sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

bool operator==(const ETag& left, const ETag& right)
{
    return left.m_requestUrlHash == right.m_requestUrlHash && left.m_eTag == right.m_eTag &&
           left.m_response == right.m_response;
}

// Gives the body only as its byte count and ignores the format specification.
std::string formatText(const ETag& eTag, std::string_view)
{
    return fmt::format("URL hash={}, ETag={}, response size={}", eTag.requestUrlHash(), eTag.eTag(),
                       eTag.response().size());
}

std::ostream& operator<<(std::ostream& stream, const ETag& eTag)
{
    return stream << formatText(eTag, {});
}

}  // namespace tolvan::etags_caching
