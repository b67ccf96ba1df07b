#pragma once

#include "json/JsonError.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Handler.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::json {

// What one JSON text from outside may cost before a document of it is built. A document costs per
// value (each member's value and each array element, containers included), per level of nesting
// (the parser recurses) and per byte of its strings; the text's own size bounds them all loosely,
// the values more tightly. Values differ in cost by far: the parser's form of an object, even an
// empty one, takes about 900 bytes (its map, and the list of its keys, for which the standard
// library sets a block aside at once), of a list about 140, of a number about 40; so a text of
// two million empty objects, six megabytes, would take 1.7 GB. `documentBytes` bounds what the
// document is estimated to take, each kind of value at its own weight (the table of the scan).
struct TextBounds {
    std::size_t bytes;
    std::size_t values;
    std::size_t depth;
    std::size_t stringBytes;
    // The objects (`{`) it may open; 0: as many as its values.
    std::size_t objects = 0;
    // The bytes its document may take, as the scan estimates them; 0: what the other bounds let
    // through.
    std::size_t documentBytes = 0;
};

enum class TextBound { Bytes, Values, Depth, StringBytes, Objects, DocumentBytes };

struct BoundPassed {
    TextBound bound;
    std::size_t limit;
};

// An answer of the backend or a service: a few megabytes of JSON at most (the library of an
// account of thousands of games is about one), its names and texts short.
// Its document within 256 MiB: the library of such an account is a few tens of thousands of
// objects (a few tens of megabytes), and a text of two million lists or of hundreds of thousands of
// objects is refused.
inline constexpr TextBounds answerTextBounds{std::size_t{32} * 1024 * 1024, 2'000'000, 64,
                                             std::size_t{4} * 1024 * 1024,  0,         std::size_t{256} * 1024 * 1024};

// A text a page posts to the client (a command with its arguments, a log line, a frame's report):
// commands name a few products or settings, so a few hundred thousand values and a document of
// 64 MiB leave room for any of them, while a page that posts millions of values is refused before
// anything is built of them.
inline constexpr TextBounds pageTextBounds{std::size_t{16} * 1024 * 1024, 500'000, 64,
                                           std::size_t{16} * 1024 * 1024, 0,       std::size_t{64} * 1024 * 1024};

// The first bound the text passes, found by one scan that builds nothing and keeps nothing but a
// few counters; none when the text is within all of them. The scan does not judge the syntax: a
// text within its bounds that is no JSON is left to the parser.
//
// | what the scan meets                               | counts                                  |
// | ------------------------------------------------- | --------------------------------------- |
// | more bytes than `bytes`                            | Bytes, before anything is scanned       |
// | `{` or `[` outside a string                        | one value (and an object for `{`), one  |
// |                                                    | level deeper: past `depth` is Depth     |
// | a string where a value stands (not a member name) | one value                               |
// | any string, a member name too                      | its raw bytes: past `stringBytes`       |
// | the first character of a number, true, false, null | one value                               |
// | anything else (whitespace, `,` `:` `}` `]`, junk)   | nothing                                 |
//
// and the estimate of the document (against `documentBytes`), what the parser's form takes:
//
// | value                        | bytes                    |
// | ---------------------------- | ------------------------ |
// | an object (`{`)              | 896                      |
// | a list (`[`)                 | 144                      |
// | a number, true, false, null  | 48                       |
// | a string where a value stands | 64 and its raw bytes     |
// | a member's name              | 80 and its raw bytes     |
std::optional<BoundPassed> firstBoundPassed(std::string_view text, const TextBounds& bounds);

// The words of a bound: "1000000 values", "64 levels of nesting", …
std::string describeBound(const BoundPassed& passed);

// A text from outside refused at one of its bounds before it was read: names the answer and the
// bound ("The builds list of product 1207 from 127.0.0.1 passed the bound of 2000000 values; it
// was refused before it was read.").
class TextBoundError : public JsonError {
public:
    TextBoundError(std::string_view answer, const BoundPassed& passed);

    TextBound bound() const { return m_passed.bound; }
    std::size_t limit() const { return m_passed.limit; }

private:
    BoundPassed m_passed;
};

// Throws TextBoundError naming the answer when the text passes one of its bounds.
void refuseTextPastBounds(std::string_view text, const TextBounds& bounds, std::string_view answer);

// The parsed document of a text from outside, once the scan found it within its bounds (plain
// JSON, no comments). Throws TextBoundError for a text past them and Poco's errors for one that is
// no JSON.
Poco::Dynamic::Var parseBoundedText(const std::string& text, const TextBounds& bounds, std::string_view answer);
// The same with the parser's events going to `handler`, which builds what is kept; its result.
Poco::Dynamic::Var parseBoundedText(const std::string& text, const TextBounds& bounds, std::string_view answer,
                                    const Poco::JSON::Handler::Ptr& handler);

}  // namespace tolvan::json
