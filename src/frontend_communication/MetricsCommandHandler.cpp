/*
 * Turns a page's "MetricsEvent" command into a published action. Registration binds the command
 * name to onMetricsEvent on this object; when the command arrives, the method reads every field
 * first and publishes last, so a message without a required field leaves no partial event behind.
 * A standard exception on that path ends in the method's own catch and becomes a logged failure.
 */
#include "frontend_communication/MetricsCommandHandler.h"

#include "error_handling/TracedError.h"
#include "frontend_communication/FrontendMetricsAction.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <fmt/format.h>

#include <Poco/JSON/Object.h>

#include <exception>
#include <string>

namespace tolvan::frontend_communication {

MetricsCommandHandler::MetricsCommandHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

MetricsCommandHandler::~MetricsCommandHandler() = default;

void MetricsCommandHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    // The entry is bound to this object, so it must be unregistered before the handler is
    // destroyed.
    internals::enterCommandCallbacks<MetricsCommandHandler>(callbacks, *this,
                                                            {{"MetricsEvent", &MetricsCommandHandler::onMetricsEvent}});
}

void MetricsCommandHandler::onMetricsEvent(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    try {
        const Poco::JSON::Object& object = internals::requiredArguments(arguments);
        auto eventType =
            json::extractField<std::string, error_handling::TracedError>("metrics event", object, "eventType");
        auto date = json::extractField<std::string, error_handling::TracedError>("metrics event", object, "date");
        // Stays empty when "data" is absent or is, for example, a string; the event is still
        // published, just without data.
        fundamentals::Optional<communication::JsonObjectValue> data;
        // getObject also takes an object held by value, not only through a shared pointer.
        if (const Poco::JSON::Object::Ptr details = object.getObject("data"); !details.isNull()) {
            data = communication::JsonObjectValue(*details);
        }
        publishAction<FrontendMetricsAction>(std::move(eventType), std::move(date), std::move(data));
    } catch (const std::exception& error) {
        logCommandFailure(fmt::format("Failed to parse frontend message 'MetricsEvent', {}.",
                                      error_handling::shortErrorMessage(error)));
    }
}

}  // namespace tolvan::frontend_communication
