/*
 * Judges header bytes for CORS: which of a page's headers call for a preflight, and whether an
 * answer's headers let an origin in. Each page header is trimmed and lowercased, passed by if it
 * is not the page's own, then put to the value test for its name; the names that fail become a
 * sorted list. That list comes back as an argument when the preflight's answer is judged, where
 * the allowed names are lowercased the same way so that both sides compare byte for byte. Nothing
 * is kept between calls but constant tables.
 */
#include "browser/internals/qtwebengine/QtServiceCors.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tolvan::browser::internals::qtwebengine {

namespace {

constexpr qsizetype corsSafelistedValueAtMost = 128;
// Of all safelisted values together (only a page's duplicates could reach it).
constexpr qsizetype corsSafelistedTotalAtMost = 1024;

// Control bytes count as unsafe except the tab (0x09); DEL (0x7f) does too.
bool corsUnsafeByte(char byte)
{
    // A plain char may be signed: without the cast a byte such as 0xE9 would be negative, fall
    // under 0x20 and be taken for a control byte.
    const auto value = static_cast<unsigned char>(byte);
    if ((value < 0x20 && value != 0x09) || value == 0x7f) {
        return true;
    }
    static constexpr std::array<char, 14> unsafe = {'"', '(', ')',  ':', '<', '>', '?',
                                                    '@', '[', '\\', ']', '{', '}', '\0'};
    // The last element, the NUL, is left out of the search; a NUL byte has already returned true
    // above as one below 0x20.
    return std::find(unsafe.begin(), unsafe.end() - 1, byte) != unsafe.end() - 1;
}

bool corsHasUnsafeByte(const QByteArray& value)
{
    return std::any_of(value.begin(), value.end(), corsUnsafeByte);
}

// An allowlist, unlike corsUnsafeByte: a byte from 0x80 up is in none of the ranges and fails, as
// do the tab and the underscore.
bool corsLanguageByte(char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == ' ' || byte == '*' || byte == ',' || byte == '-' || byte == '.' || byte == ';' || byte == '=';
}

// "bytes=START-" or "bytes=START-END", START not past END.
bool corsSimpleRange(const QByteArray& value)
{
    if (!value.startsWith("bytes=")) {
        return false;
    }
    const QByteArray range = value.mid(6);
    const qsizetype dash = range.indexOf('-');
    const QByteArray start = range.left(dash);
    const QByteArray end = dash < 0 ? QByteArray() : range.mid(dash + 1);
    const auto digits = [](const QByteArray& text) {
        return std::all_of(text.begin(), text.end(), [](char byte) { return byte >= '0' && byte <= '9'; });
    };
    // An empty start refuses a suffix range such as "bytes=-500". The split is at the first dash,
    // so "bytes=0-5-9" leaves "5-9" and "bytes=0-9,20-29" leaves "9,20-29" as the end, and both
    // fail the digit test. An empty end passes it and means an open range.
    if (dash < 0 || start.isEmpty() || !digits(start) || !digits(end)) {
        return false;
    }
    return end.isEmpty() || start.toULongLong() <= end.toULongLong();
}

// The engine's forms of a client hint's number: digits for a width, digits with at most one point
// between digits for the others (no sign, no exponent, no point at either end); any other value is
// no safelisted one, and the request is preflighted.
bool corsHintNumber(const QByteArray& value, bool integer)
{
    const auto digit = [](char byte) { return byte >= '0' && byte <= '9'; };
    // For an integer the point is not looked for, so "1.5" stays whole and fails at its '.'.
    // Otherwise the first point splits: "1.5" passes, "1.2.3" fails on the fraction "2.3", and
    // "2." and ".5" fail on an empty side.
    const qsizetype point = integer ? -1 : value.indexOf('.');
    const QByteArray whole = point < 0 ? value : value.left(point);
    const QByteArray fraction = point < 0 ? QByteArray() : value.mid(point + 1);
    return !whole.isEmpty() && std::all_of(whole.begin(), whole.end(), digit) &&
           (point < 0 || (!fraction.isEmpty() && std::all_of(fraction.begin(), fraction.end(), digit)));
}

// The name must come trimmed and lowercase, as the comparisons are exact; a name with no rule here
// is not safelisted, whatever its value.
bool corsSafelisted(const QByteArray& name, const QByteArray& value)
{
    if (value.size() > corsSafelistedValueAtMost) {
        return false;
    }
    // The client hints this engine safelists beside the standard's names.
    if (name == "width" || name == "viewport-width") {
        return corsHintNumber(value, true);
    }
    if (name == "dpr" || name == "device-memory") {
        return corsHintNumber(value, false);
    }
    if (name == "save-data") {
        return value.toLower() == "on";
    }
    if (name == "accept") {
        return !corsHasUnsafeByte(value);
    }
    if (name == "accept-language" || name == "content-language") {
        return std::all_of(value.begin(), value.end(), corsLanguageByte);
    }
    if (name == "content-type") {
        const qsizetype semicolon = value.indexOf(';');
        const QByteArray essence = (semicolon < 0 ? value : value.left(semicolon)).trimmed().toLower();
        // The type is compared without its parameters, but the byte test covers the whole value:
        // "Text/Plain; charset=utf-8" passes, while the same with quotes around utf-8 does not.
        return !corsHasUnsafeByte(value) && (essence == "application/x-www-form-urlencoded" ||
                                             essence == "multipart/form-data" || essence == "text/plain");
    }
    if (name == "range") {
        return corsSimpleRange(value.trimmed());
    }
    return false;
}

// Headers no page can write: what the job names of them is the engine's own.
bool corsEnginesOwn(const QByteArray& name)
{
    // The size must equal the number of names: a spare slot would hold a null pointer, which the
    // search would compare with the name.
    static const std::array<const char*, 21> forbidden = {"accept-charset",
                                                          "accept-encoding",
                                                          "access-control-request-headers",
                                                          "access-control-request-method",
                                                          "connection",
                                                          "content-length",
                                                          "cookie",
                                                          "cookie2",
                                                          "date",
                                                          "dnt",
                                                          "expect",
                                                          "host",
                                                          "keep-alive",
                                                          "origin",
                                                          "referer",
                                                          "set-cookie",
                                                          "te",
                                                          "trailer",
                                                          "transfer-encoding",
                                                          "upgrade",
                                                          "via"};
    return name == "user-agent" || name.startsWith("sec-") || name.startsWith("proxy-") ||
           std::any_of(forbidden.begin(), forbidden.end(), [&name](const char* known) { return name == known; });
}

// What the engine's `EventSource` writes beside its `Accept`: the id of a reconnection is the last
// one its service sent, whatever its bytes.
bool corsEventStreamsOwn(const QByteArray& name, const QByteArray& value)
{
    return (name == "cache-control" && value.trimmed() == "no-cache") || name == "last-event-id";
}

}  // namespace

bool corsOriginAllowed(const std::optional<QByteArray>& allowOrigin, const std::optional<QByteArray>& allowCredentials,
                       const QString& askerOrigin)
{
    // A missing header refuses, and so does an unknown asker, whose empty origin would otherwise
    // equal an empty allowed one.
    if (!allowOrigin || !allowCredentials || askerOrigin.isEmpty()) {
        return false;
    }
    return allowOrigin->trimmed() == askerOrigin.toUtf8() && allowCredentials->trimmed() == "true";
}

QList<QByteArray> corsUnsafeHeaderNames(const QMap<QByteArray, QByteArray>& pageHeaders)
{
    QList<QByteArray> unsafe;
    QList<QByteArray> safelisted;
    qsizetype safelistedTotal = 0;
    bool eventStream = false;
    // A pass of its own, since the map's order is by the bytes of the keys: "Cache-Control" comes
    // before a lowercase "accept", and must already be known as the event stream's.
    for (auto header = pageHeaders.constBegin(); header != pageHeaders.constEnd(); ++header) {
        if (header.key().trimmed().toLower() == "accept" && header.value().trimmed() == "text/event-stream") {
            eventStream = true;
        }
    }
    for (auto header = pageHeaders.constBegin(); header != pageHeaders.constEnd(); ++header) {
        const QByteArray name = header.key().trimmed().toLower();
        if (corsEnginesOwn(name) || (eventStream && corsEventStreamsOwn(name, header.value()))) {
            continue;
        }
        if (corsSafelisted(name, header.value())) {
            safelisted.append(name);
            safelistedTotal += header.value().size();
        } else {
            unsafe.append(name);
        }
    }
    // Past the total, the names that passed one by one are asked about as well. Eight values of
    // 128 bytes make 1024 and still pass; one byte more does not.
    if (safelistedTotal > corsSafelistedTotalAtMost) {
        unsafe.append(safelisted);
    }
    std::sort(unsafe.begin(), unsafe.end());
    // Keys that differ in case, such as "X-A" and "x-a", give the same name twice. Unique drops
    // equal neighbours alone, so the sort has to come first.
    unsafe.erase(std::unique(unsafe.begin(), unsafe.end()), unsafe.end());
    return unsafe;
}

bool corsPreflightAllows(const CorsPreflightAnswer& answer, const QString& askerOrigin,
                         const QList<QByteArray>& unsafeNames)
{
    // A redirect is refused here like any other status outside 200 to 299, and so is the default
    // status 0.
    if (answer.status < 200 || answer.status > 299 ||
        !corsOriginAllowed(answer.allowOrigin, answer.allowCredentials, askerOrigin)) {
        return false;
    }
    QList<QByteArray> allowed;
    for (const QByteArray& name : answer.allowHeaders.split(',')) {
        const QByteArray trimmed = name.trimmed().toLower();
        // Splitting an empty header gives one empty piece, and "a,,b" has one in the middle;
        // neither is a name.
        if (!trimmed.isEmpty()) {
            allowed.append(trimmed);
        }
    }
    // Holds for an empty list of names, when the status and the origin alone decide. The names
    // must be lowercase, as corsUnsafeHeaderNames gives them.
    return std::all_of(unsafeNames.begin(), unsafeNames.end(),
                       [&allowed](const QByteArray& name) { return allowed.contains(name); });
}

}  // namespace tolvan::browser::internals::qtwebengine
