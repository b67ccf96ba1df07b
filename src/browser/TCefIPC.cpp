/*
 * Builds the messages exchanged between the client and its pages and sends each to the other
 * process. The dispatch methods share ipcMessageOf for the common layout and the two send methods
 * for the target process. Text bound for a page is also logged when the debug channel is on, after
 * maskedPageMessage has parsed it and masked its sensitive members; the message sent carries the
 * original text.
 */
#include "browser/TCefIPC.h"

#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <sstream>

namespace tolvan::browser {

using internals::engine::BrowserHandle;
using internals::engine::ProcessId;
using internals::engine::ProcessMessage;
using service_library::Logger;

const std::string focusedNodeChangedMessage = "ClientRenderer.FocusedNodeChanged";

const std::string TCefIPC::DOCUMENT_READY = "documentReady";
const std::string TCefIPC::MESSAGE_CLIENT = "messageClient";
const std::string TCefIPC::SEND_TO_JS = "sendToJS";
const std::string TCefIPC::INJECT_JS = "injectJS";

namespace {

// The kind is written twice, as the message's name and at index 1. The payload starts at index 2,
// so a caller with a second text continues at index 3.
ProcessMessage ipcMessageOf(const BrowserHandle& browser, const std::string& kind, const std::string& first)
{
    ProcessMessage message(kind);
    message.setInt(0, browser.identifier());
    message.setString(1, kind);
    message.setString(2, first);
    return message;
}

// Declared ahead because the two functions call each other: objects hand their members over here,
// and nested objects come back.
void maskSensitiveMembers(const Poco::Dynamic::Var& value);

void maskSensitiveMembersOfObject(Poco::JSON::Object::Ptr object)
{
    // The names are copied out first, so that replacing members below does not disturb the
    // iteration.
    std::vector<std::string> names;
    object->getNames(names);
    for (const std::string& name : names) {
        const Poco::Dynamic::Var member = object->get(name);
        if (logging::obfuscation::isSensitiveProperty(name)) {
            // A sensitive member is masked as a whole: a number, or an object with all its
            // contents, is turned into text first and ends up as one string.
            const std::string text = member.isString() ? member.extract<std::string>() : member.toString();
            object->set(name, fundamentals::string_algorithms::obfuscate(text));
        } else {
            maskSensitiveMembers(member);
        }
    }
}

// Changes the tree in place, since the Var holds a shared pointer to its object or array. Plain
// values are left alone; array elements have no name, so only objects inside an array can have
// members masked.
void maskSensitiveMembers(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        maskSensitiveMembersOfObject(value.extract<Poco::JSON::Object::Ptr>());
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        Poco::JSON::Array::Ptr array = value.extract<Poco::JSON::Array::Ptr>();
        for (std::size_t index = 0; index < array->size(); ++index) {
            maskSensitiveMembers(array->get(static_cast<unsigned int>(index)));
        }
    }
}

}  // namespace

bool TCefIPC::SendMessageToBrowserProcess(BrowserHandle& browser, const ProcessMessage& message)
{
    return browser.sendProcessMessage(ProcessId::Browser, message);
}

bool TCefIPC::SendMessageToRenderedProcess(BrowserHandle& browser, const ProcessMessage& message)
{
    return browser.sendProcessMessage(ProcessId::Renderer, message);
}

void TCefIPCRenderer::dispatchDocumentReady(BrowserHandle& browser, const std::string& url) const
{
    TCefIPC::SendMessageToBrowserProcess(browser, ipcMessageOf(browser, TCefIPC::DOCUMENT_READY, url));
}

void TCefIPCRenderer::dispatchMessageToClient(BrowserHandle& browser, const std::string& text) const
{
    TCefIPC::SendMessageToBrowserProcess(browser, ipcMessageOf(browser, TCefIPC::MESSAGE_CLIENT, text));
}

void TCefIPCBrowser::dispatchSendToRenderer(BrowserHandle& browser, const std::string& json) const
{
    // Parsing and masking serve the log alone, so they are skipped when nothing would be written.
    if (Logger::IsChannelEnabled(jsDebugChannel)) {
        // The client's own text, built of answers read at their bounds: a library's pieces may hold
        // more values than a page's post.
        const std::optional<std::string> masked = internals::maskedPageMessage(json, json::answerTextBounds);
        if (!masked) {
            Logger::Error("Failed parsing JSON message being published to browser.");
        }
        // A text that is not JSON cannot be searched for secrets: it is shown masked whole when it
        // names one.
        Logger::ChannelInfo(jsDebugChannel, "Sending message to JS: {}",
                            masked ? *masked : logging::obfuscation::maskSensitiveText(json));
    }
    TCefIPC::SendMessageToRenderedProcess(browser, ipcMessageOf(browser, TCefIPC::SEND_TO_JS, json));
}

void TCefIPCBrowser::dispatchInjectIntoRenderer(BrowserHandle& browser, const std::string& id,
                                                const std::string& data) const
{
    Logger::ChannelInfo(jsDebugChannel, "Injecting data into JS. Id '{}': {} characters of script", id, data.size());
    ProcessMessage message = ipcMessageOf(browser, TCefIPC::INJECT_JS, id);
    // The identifier already sits at index 2, so the script takes the next one.
    message.setString(3, data);
    TCefIPC::SendMessageToRenderedProcess(browser, message);
}

namespace internals {

std::optional<std::string> maskedPageMessage(const std::string& json, const json::TextBounds& bounds)
{
    Poco::Dynamic::Var parsed;
    try {
        parsed = json::parseBoundedText(json, bounds, "The page's message");
    } catch (const Poco::Exception&) {
        return std::nullopt;
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
    // A valid text such as [1, 2] has no members to look through and is returned as it came.
    if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
        return json;
    }
    const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
    if (!object->has("Arguments")) {
        return json;
    }
    const Poco::Dynamic::Var arguments = object->get("Arguments");
    if (arguments.type() != typeid(Poco::JSON::Object::Ptr)) {
        return json;
    }
    // The arguments are shared with the parsed object, so masking them here shows in the text
    // written from the whole object below. That text is serialised anew, so its spacing and member
    // order may differ from the input.
    maskSensitiveMembers(arguments);
    std::ostringstream text;
    object->stringify(text);
    return text.str();
}

}  // namespace internals

}  // namespace tolvan::browser
