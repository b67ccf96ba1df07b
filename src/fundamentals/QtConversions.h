#pragma once

#include "fundamentals/Optional.h"

#include <QByteArray>
#include <QStringList>
#include <QTime>

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class QVariant;

namespace Poco::JSON {
class Object;
}  // namespace Poco::JSON

namespace tolvan::json {
class Object;
}  // namespace tolvan::json

// The conversions at the seams between the client's standard-library data and Qt. They keep no
// state and may be called from any thread.
namespace tolvan::fundamentals {

// One Qt string per element, in order; the bytes are read as UTF-8.
QStringList toStringList(const std::vector<std::string>& list);
// One UTF-8 string per element, in order.
std::vector<std::string> toVectorString(const QStringList& list);

// The time that the text gives in Qt's text-date format ("09:30:00"). Throws TracedError
// "The supplied time string '<text>' is not valid." when Qt does not read a valid time from it.
QTime toQTime(const std::string& text);

// Exactly the bytes of the string, zero bytes included.
QByteArray toQByteArray(const std::string& text);
// The object's compact JSON text.
QByteArray toQByteArray(const Poco::JSON::Object& object);

template <typename JsonObject>
requires std::same_as<JsonObject, json::Object> QByteArray toQByteArray(const JsonObject& object)
{
    return toQByteArray(object.underlying());
}

// The variant as an unsigned 64-bit number; empty when it is null, when Qt cannot convert it, or
// when it holds a negative number (which Qt would otherwise wrap around).
Optional<std::uint64_t> toOptionalUint64(const QVariant& variant);

}  // namespace tolvan::fundamentals

// Qt strings in log lines and other standard streams: their UTF-8 text.
std::ostream& operator<<(std::ostream& stream, const QString& text);
// Each element in single quotes, separated by ", "; an empty list writes ''.
std::ostream& operator<<(std::ostream& stream, const QStringList& list);
