#include "browser/internals/engine/PageDriving.h"

#include "operating_system/PrivateFolders.h"
#include "json/TextBounds.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>
#include <typeinfo>
#include <utility>

namespace tolvan::browser::internals::engine {

namespace {

constexpr std::size_t pageDrivingPageLimit = 4 * 1024;
constexpr int pageDrivingSizeLimit = 16384;

std::string pageDrivingLine(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    object.stringify(text);
    return text.str();
}

std::optional<std::string> pageDrivingText(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key) || !object.get(key).isString()) {
        return std::nullopt;
    }
    return object.get(key).extract<std::string>();
}

std::optional<int> pageDrivingSize(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key)) {
        return std::nullopt;
    }
    const Poco::Dynamic::Var value = object.get(key);
    if (!value.isInteger()) {
        return std::nullopt;
    }
    try {
        const auto number = value.convert<long long>();
        if (number < 1 || number > pageDrivingSizeLimit) {
            return std::nullopt;
        }
        return static_cast<int>(number);
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

std::optional<PageDrivingRequest::Action> pageDrivingActionOf(const std::string& text)
{
    static constexpr std::array<std::pair<const char*, PageDrivingRequest::Action>, 3> actions = {{
        {"evaluate", PageDrivingRequest::Action::Evaluate},
        {"screenshot", PageDrivingRequest::Action::Screenshot},
        {"resize", PageDrivingRequest::Action::Resize},
    }};
    for (const auto& [name, action] : actions) {
        if (text == name) {
            return action;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<PageDrivingRequest> pageDrivingRequestFromLine(const std::string& line, std::string& why)
{
    Poco::Dynamic::Var parsed;
    try {
        // Another program's line: counted at a page text's bounds before a document is built.
        parsed = json::parseBoundedText(line, json::pageTextBounds, "The page-driving request");
    } catch (const json::TextBoundError& error) {
        why = "the line passed the bound of " + json::describeBound(json::BoundPassed{error.bound(), error.limit()});
        return std::nullopt;
    } catch (const Poco::Exception&) {
        why = "the line is not JSON";
        return std::nullopt;
    }
    if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
        why = "the line is not a JSON object";
        return std::nullopt;
    }
    const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
    const std::optional<std::string> actionText = pageDrivingText(*object, "action");
    const std::optional<PageDrivingRequest::Action> action =
        actionText ? pageDrivingActionOf(*actionText) : std::nullopt;
    if (!action) {
        why = "the action is none of evaluate, screenshot and resize";
        return std::nullopt;
    }
    const std::optional<std::string> page = pageDrivingText(*object, "page");
    if (!page || page->empty() || page->size() > pageDrivingPageLimit) {
        why = "the page is not a text of 1 to 4096 bytes";
        return std::nullopt;
    }
    PageDrivingRequest request;
    request.action = *action;
    request.page = *page;
    switch (*action) {
    case PageDrivingRequest::Action::Evaluate:
        if (const std::optional<std::string> script = pageDrivingText(*object, "script")) {
            request.script = *script;
            return request;
        }
        why = "the script is not a text";
        return std::nullopt;
    case PageDrivingRequest::Action::Resize: {
        const std::optional<int> width = pageDrivingSize(*object, "width");
        const std::optional<int> height = pageDrivingSize(*object, "height");
        if (!width || !height) {
            why = "the width and the height are not whole numbers from 1 to 16384";
            return std::nullopt;
        }
        request.width = *width;
        request.height = *height;
        return request;
    }
    case PageDrivingRequest::Action::Screenshot:
        return request;
    }
    why = "the action is unknown";
    return std::nullopt;
}

std::string pageDrivingEvaluation(const std::string& script)
{
    std::ostringstream literal;
    Poco::JSON::Stringifier::stringify(Poco::Dynamic::Var(script), literal);
    // An indirect eval runs the script as the page's own scripts run, at the global scope; its
    // value leaves the page as JSON text, so that no value of the page's own kinds crosses.
    return "(function () {\n"
           "  try {\n"
           "    var value = JSON.stringify((0, eval)(" +
           literal.str() +
           "));\n"
           "    return JSON.stringify({value: value === undefined ? 'null' : value});\n"
           "  } catch (error) {\n"
           "    return JSON.stringify({error: String(error && error.stack ? error.stack : error)});\n"
           "  }\n"
           "})()";
}

std::string pageDrivingNotFound()
{
    Poco::JSON::Object answer;
    answer.set("found", false);
    return pageDrivingLine(answer);
}

std::string pageDrivingRefusal(const std::string& why)
{
    Poco::JSON::Object answer;
    answer.set("refused", why);
    return pageDrivingLine(answer);
}

std::string pageDrivingEvaluated(const std::optional<std::string>& pageResult)
{
    Poco::JSON::Object answer;
    answer.set("found", true);
    if (pageResult) {
        try {
            // The page's own text: counted at a page text's bounds before a document is built.
            const Poco::Dynamic::Var parsed =
                json::parseBoundedText(*pageResult, json::pageTextBounds, "The page's evaluated value");
            if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
                const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
                if (const auto value = pageDrivingText(*object, "value")) {
                    answer.set("value", *value);
                    return pageDrivingLine(answer);
                }
                if (const auto error = pageDrivingText(*object, "error")) {
                    answer.set("error", *error);
                    return pageDrivingLine(answer);
                }
            }
        } catch (const Poco::Exception&) {
            // Not the evaluation's own text: said below.
        } catch (const json::TextBoundError& error) {
            answer.set("error", "the page's value passed the bound of " +
                                    json::describeBound(json::BoundPassed{error.bound(), error.limit()}));
            return pageDrivingLine(answer);
        }
    }
    answer.set("error", "the page gave no value (it navigated or went away before the script ran)");
    return pageDrivingLine(answer);
}

std::string pageDrivingScreenshot(const std::string& pngBytes)
{
    Poco::JSON::Object answer;
    answer.set("found", true);
    if (pngBytes.empty()) {
        answer.set("error", "the page's view drew nothing");
        return pageDrivingLine(answer);
    }
    std::ostringstream encoded;
    Poco::Base64Encoder encoder(encoded);
    encoder.rdbuf()->setLineLength(0);
    encoder << pngBytes;
    encoder.close();
    answer.set("png", encoded.str());
    return pageDrivingLine(answer);
}

std::string pageDrivingResized(bool resized)
{
    Poco::JSON::Object answer;
    answer.set("found", true);
    if (resized) {
        answer.set("resized", true);
    } else {
        answer.set("error", "the page has no window to resize");
    }
    return pageDrivingLine(answer);
}

bool pageDrivingFolderPrivate(const std::string& folder, std::string& why)
{
    if (const auto problem = operating_system::privateFolderProblem(folder)) {
        why = "it " + *problem;
        return false;
    }
    if (const auto problem = operating_system::replaceableFolderProblem(folder)) {
        why = "another user could replace it: " + *problem;
        return false;
    }
    return true;
}

}  // namespace tolvan::browser::internals::engine
