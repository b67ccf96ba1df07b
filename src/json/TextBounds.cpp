/*
 * Measures JSON text against limits in one pass over its bytes and throws before the Poco parser
 * builds anything from text that exceeds them. The scan is a small state machine: it knows whether
 * it is inside a string or a scalar, which kinds of container are open, and whether the next
 * string is a member name, because names and values are charged differently. parseBoundedText
 * depends on the order of scan first, parser second.
 */
#include "json/TextBounds.h"

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace tolvan::json {
namespace {

// The weights of the table in TextBounds.h: what the parser's form of each kind of value takes.
constexpr std::size_t objectDocumentBytes = 896;
constexpr std::size_t listDocumentBytes = 144;
constexpr std::size_t scalarDocumentBytes = 48;
// Charged at the opening quote; the raw bytes follow at the closing one. The value "abc" costs 64
// + 3 = 67, and as a member name 80 + 3 = 83.
constexpr std::size_t stringValueDocumentBytes = 64;
constexpr std::size_t memberNameDocumentBytes = 80;

bool startsScalar(char character)
{
    return character == '-' || (character >= '0' && character <= '9') || character == 't' || character == 'f' ||
           character == 'n';
}

// These characters end a number or literal. Anything else stays part of it, so 12abc counts as one
// value.
bool isStructural(char character)
{
    return character == '{' || character == '}' || character == '[' || character == ']' || character == ',' ||
           character == ':' || character == '"' || character == ' ' || character == '\t' || character == '\n' ||
           character == '\r';
}

// The kinds of the open containers, as far as the depth bound lets them be open: one bit a level
// (set for an object), so that the scan knows whether a string names a member.
class OpenContainers {
public:
    // A depth of 64 gives 127 / 64 + 1 = 2 words, and the added word means that even a depth of 0
    // has one.
    explicit OpenContainers(std::size_t depth) : m_kinds((depth + 63) / 64 + 1, 0) {}

    std::size_t depth() const { return m_depth; }
    // The caller must check the depth bound first, which keeps the word index inside m_kinds.
    void open(bool object)
    {
        const std::size_t word = m_depth / 64;
        const std::uint64_t bit = std::uint64_t{1} << (m_depth % 64);
        // A list has to clear its bit, because an object closed earlier at the same level leaves
        // it set, as in [{},[1]].
        m_kinds[word] = object ? (m_kinds[word] | bit) : (m_kinds[word] & ~bit);
        ++m_depth;
    }
    void close()
    {
        // A stray closing bracket must not wrap the unsigned depth. Whether brackets match in kind
        // is left to the parser.
        if (m_depth > 0) {
            --m_depth;
        }
    }
    bool innermostIsObject() const
    {
        if (m_depth == 0) {
            return false;
        }
        // Levels count from zero: with 65 containers open the innermost is level 64, which is bit
        // 0 of word 1.
        const std::size_t level = m_depth - 1;
        return (m_kinds[level / 64] >> (level % 64) & 1U) != 0;
    }

private:
    std::vector<std::uint64_t> m_kinds;
    std::size_t m_depth = 0;
};

}  // namespace

std::optional<BoundPassed> firstBoundPassed(std::string_view text, const TextBounds& bounds)
{
    // Limits are inclusive: text of exactly this size is still scanned, and the counts below
    // likewise fail only once they exceed their limit.
    if (text.size() > bounds.bytes) {
        return BoundPassed{TextBound::Bytes, bounds.bytes};
    }
    OpenContainers open(bounds.depth);
    std::size_t values = 0;
    std::size_t objects = 0;
    std::size_t stringBytes = 0;
    std::size_t documentBytes = 0;
    bool inString = false;
    bool escaped = false;
    bool inScalar = false;
    // A string here names a member: right after `{`, or after `,` inside an object.
    bool expectName = false;
    // Each object is also counted as a value, and that count is tested first, so with 0 here the
    // object bound is never the one reported.
    const std::size_t objectBound = bounds.objects == 0 ? bounds.values : bounds.objects;
    const auto countValue = [&values, &bounds] { return ++values > bounds.values; };
    // True once the estimate of the document passes its bound.
    const auto addToDocument = [&documentBytes, &bounds](std::size_t bytes) {
        documentBytes += bytes;
        return bounds.documentBytes != 0 && documentBytes > bounds.documentBytes;
    };
    const BoundPassed documentPassed{TextBound::DocumentBytes, bounds.documentBytes};
    for (const char character : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                inString = false;
                if (addToDocument(stringBytes)) {
                    return documentPassed;
                }
                continue;
            }
            if (++stringBytes > bounds.stringBytes) {
                return BoundPassed{TextBound::StringBytes, bounds.stringBytes};
            }
            continue;
        }
        if (inScalar) {
            if (!isStructural(character)) {
                continue;
            }
            // The ending character goes on to the switch, since it has its own meaning: in
            // {"a":1,"b":2} the comma that ends 1 also marks "b" as a name.
            inScalar = false;
        }
        switch (character) {
        case '"':
            inString = true;
            stringBytes = 0;
            if (expectName) {
                // Cleared at once, so that the string after the colon counts as a value.
                expectName = false;
                if (addToDocument(memberNameDocumentBytes)) {
                    return documentPassed;
                }
            } else if (countValue()) {
                return BoundPassed{TextBound::Values, bounds.values};
            } else if (addToDocument(stringValueDocumentBytes)) {
                return documentPassed;
            }
            break;
        case '{':
        case '[':
            if (countValue()) {
                return BoundPassed{TextBound::Values, bounds.values};
            }
            if (character == '{' && ++objects > objectBound) {
                return BoundPassed{TextBound::Objects, objectBound};
            }
            if (addToDocument(character == '{' ? objectDocumentBytes : listDocumentBytes)) {
                return documentPassed;
            }
            // Tested before opening: with a depth of 64, the 64th nested container opens and the
            // 65th is refused.
            if (open.depth() >= bounds.depth) {
                return BoundPassed{TextBound::Depth, bounds.depth};
            }
            open.open(character == '{');
            expectName = character == '{';
            break;
        case '}':
        case ']':
            open.close();
            expectName = false;
            break;
        case ',':
            // The innermost container decides: in {"a":["x","y"],"b":1} the first comma is in a
            // list, so "y" is a value, while the second is back in the object, so "b" is a name.
            expectName = open.innermostIsObject();
            break;
        default:
            if (startsScalar(character)) {
                inScalar = true;
                expectName = false;
                if (countValue()) {
                    return BoundPassed{TextBound::Values, bounds.values};
                }
                if (addToDocument(scalarDocumentBytes)) {
                    return documentPassed;
                }
            }
            break;
        }
    }
    return std::nullopt;
}

std::string describeBound(const BoundPassed& passed)
{
    switch (passed.bound) {
    case TextBound::Bytes:
        return fmt::format("{} bytes", passed.limit);
    case TextBound::Values:
        return fmt::format("{} values", passed.limit);
    case TextBound::Depth:
        return fmt::format("{} levels of nesting", passed.limit);
    case TextBound::StringBytes:
        return fmt::format("{} bytes in one string", passed.limit);
    case TextBound::Objects:
        return fmt::format("{} entries", passed.limit);
    case TextBound::DocumentBytes:
        return fmt::format("{} bytes its document may take", passed.limit);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new bound lacks its words.
    return fmt::format("{} of something unknown", passed.limit);
}

// The message is built from the parameter, because the base class is constructed before m_passed.
TextBoundError::TextBoundError(std::string_view answer, const BoundPassed& passed)
    : JsonError(
          fmt::format("{} passed the bound of {}; it was refused before it was read.", answer, describeBound(passed))),
      m_passed(passed)
{
}

void refuseTextPastBounds(std::string_view text, const TextBounds& bounds, std::string_view answer)
{
    if (const std::optional<BoundPassed> passed = firstBoundPassed(text, bounds)) {
        throw TextBoundError(answer, *passed);
    }
}

Poco::Dynamic::Var parseBoundedText(const std::string& text, const TextBounds& bounds, std::string_view answer)
{
    // With false, members are ordered by name and not by insertion. The handler pointer made here
    // owns the new handler until the call returns.
    return parseBoundedText(text, bounds, answer, new Poco::JSON::ParseHandler(false));
}

Poco::Dynamic::Var parseBoundedText(const std::string& text, const TextBounds& bounds, std::string_view answer,
                                    const Poco::JSON::Handler::Ptr& handler)
{
    refuseTextPastBounds(text, bounds, answer);
    // Plain JSON: the library's comment removal also cuts "/*" and "//" out of strings (and takes
    // quadratic time), and no answer carries comments.
    Poco::JSON::Parser parser(handler);
    // One level looser than the scan, 65 for a bound of 64, so excess nesting is reported as a
    // TextBoundError and not by the parser.
    parser.setDepth(bounds.depth + 1);
    return parser.parse(text);
}

}  // namespace tolvan::json
