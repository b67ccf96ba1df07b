/*
 * Carries strings, lists, times, JSON and variants across to Qt or back, mostly by copying element
 * by element. Two conversions deal with unusable input: toQTime throws, while toOptionalUint64
 * returns empty, combining Qt's own success flag with holdsNegativeNumber. JSON objects are
 * serialized first and then take the plain text route to bytes.
 */
#include "fundamentals/QtConversions.h"

#include "error_handling/TracedError.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/ToString.h"

#include <Poco/JSON/Object.h>

#include <QMetaType>
#include <QVariant>

#include <ostream>

namespace tolvan::fundamentals {

QStringList toStringList(const std::vector<std::string>& list)
{
    QStringList result;
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& element : list) {
        result.append(string_algorithms::toQString(element));
    }
    return result;
}

std::vector<std::string> toVectorString(const QStringList& list)
{
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& element : list) {
        result.push_back(element.toStdString());
    }
    return result;
}

QTime toQTime(const std::string& text)
{
    const QTime time = QTime::fromString(string_algorithms::toQString(text), Qt::TextDate);
    // Qt reports unreadable text as an invalid time rather than by an exception, so without this
    // check it would reach the caller unnoticed.
    if (!time.isValid()) {
        throw error_handling::TracedError("The supplied time string '" + text + "' is not valid.");
    }
    return time;
}

QByteArray toQByteArray(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray toQByteArray(const Poco::JSON::Object& object)
{
    return toQByteArray(string_algorithms::toString(object));
}

namespace {

// Picks the test by stored type. Unsigned values must not reach the signed reading in the default
// branch, where a ULongLong above 9223372036854775807 would come out negative.
bool holdsNegativeNumber(const QVariant& variant)
{
    switch (variant.metaType().id()) {
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return false;
    case QMetaType::Double:
    case QMetaType::Float:
        // Compared before any rounding: -0.4 counts as negative, though as an integer it would
        // round to 0.
        return variant.toDouble() < 0;
    default: {
        // Texts and signed numbers: a value that reads as a negative signed number. Texts of
        // numbers beyond the signed range do not read as signed and are not negative.
        bool isSigned = false;
        const qlonglong number = variant.toLongLong(&isSigned);
        return isSigned && number < 0;
    }
    }
}

}  // namespace

Optional<std::uint64_t> toOptionalUint64(const QVariant& variant)
{
    // Tested first because a null variant that has a number type can still convert successfully,
    // to 0.
    if (variant.isNull()) {
        return nullOpt;
    }
    bool converted = false;
    const qulonglong number = variant.toULongLong(&converted);
    if (!converted || holdsNegativeNumber(variant)) {
        return nullOpt;
    }
    return static_cast<std::uint64_t>(number);
}

}  // namespace tolvan::fundamentals

// Declared in the global namespace beside QString, so argument-dependent lookup finds it from any
// namespace.
std::ostream& operator<<(std::ostream& stream, const QString& text)
{
    return stream << text.toStdString();
}

std::ostream& operator<<(std::ostream& stream, const QStringList& list)
{
    // A list holding one empty string prints the same '' through the loop below, so the output
    // does not tell the two apart.
    if (list.isEmpty()) {
        return stream << "''";
    }
    bool first = true;
    for (const QString& element : list) {
        if (!first) {
            stream << ", ";
        }
        first = false;
        stream << '\'' << element.toStdString() << '\'';
    }
    return stream;
}
