/*
 * Turns the JSON text of a page's frame report into a FrameReport, or into nothing when any part
 * of it fails a check. The text is parsed within bounds, then the fields are fetched by type, then
 * their contents are checked, and only then is the result filled. A caller therefore never gets a
 * partly filled report, nor learns which check failed.
 */
#include "browser/internals/engine/FrameReport.h"

#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tolvan::browser::internals::engine {

namespace {

// The limits count bytes, not characters, and are inclusive: a name of 4096 bytes passes, one of
// 4097 does not.
constexpr std::size_t frameReportTokenLimit = 64;
constexpr std::size_t frameReportNameLimit = 4 * 1024;
constexpr std::size_t frameReportUrlLimit = 64 * 1024;

bool frameReportTokenValid(const std::string& token, bool emptyAllowed)
{
    if (token.empty()) {
        return emptyAllowed;
    }
    // The unsigned char parameter matters: std::isalnum is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    return token.size() <= frameReportTokenLimit &&
           std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A missing key and a value that is not a string both give nullopt, while an empty string is
// returned as a value.
std::optional<std::string> frameReportText(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key)) {
        return std::nullopt;
    }
    const Poco::Dynamic::Var value = object.get(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.extract<std::string>();
}

// The match is exact, so "Start" or an empty text gives nullopt.
std::optional<FrameReport::Kind> frameReportKindOf(const std::string& text)
{
    static constexpr std::array<std::pair<const char*, FrameReport::Kind>, 4> kinds = {{
        {"start", FrameReport::Kind::Started},
        {"end", FrameReport::Kind::Loaded},
        {"gone", FrameReport::Kind::Gone},
        {"child", FrameReport::Kind::Child},
    }};
    for (const auto& [name, kind] : kinds) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FrameReport> frameReportFromPage(const std::string& json)
{
    Poco::Dynamic::Var parsed;
    try {
        parsed = json::parseBoundedText(json, json::pageTextBounds, "The page's frame report");
    } catch (const Poco::Exception&) {
        return std::nullopt;
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
    // The text may be valid JSON without being an object, such as an array; the extract below
    // would throw on that, outside the try block.
    if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
        return std::nullopt;
    }
    const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
    const std::optional<std::string> kindText = frameReportText(*object, "kind");
    const std::optional<FrameReport::Kind> kind = kindText ? frameReportKindOf(*kindText) : std::nullopt;
    std::optional<std::string> token = frameReportText(*object, "token");
    std::optional<std::string> parent = frameReportText(*object, "parent");
    std::optional<std::string> name = frameReportText(*object, "name");
    std::optional<std::string> url = frameReportText(*object, "url");
    // Empty texts pass here, as only absence is tested; the token check below then refuses an
    // empty token but accepts an empty parent.
    if (!kind || !token || !parent || !name || !url || !object->has("main")) {
        return std::nullopt;
    }
    const Poco::Dynamic::Var main = object->get("main");
    // Only a JSON true or false will do: 1 or "true" is refused, which also keeps the later
    // extract<bool> from converting anything.
    if (main.type() != typeid(bool) || !frameReportTokenValid(*token, false) || !frameReportTokenValid(*parent, true) ||
        name->size() > frameReportNameLimit || url->size() > frameReportUrlLimit) {
        return std::nullopt;
    }
    FrameReport report;
    report.kind = *kind;
    report.token = std::move(*token);
    report.parentToken = std::move(*parent);
    report.name = std::move(*name);
    report.url = std::move(*url);
    report.isMain = main.extract<bool>();
    return report;
}

}  // namespace tolvan::browser::internals::engine
