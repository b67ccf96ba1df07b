/*
 * Turns notification cards and settings changes into the JSON command texts for the notifications
 * page, and passes the user's answer to the card's callback. For a card, the command is created
 * first and the card then fills in its arguments through the virtual buildMessage, which also
 * returns its id. The client's own cards draw a new number from the shared counter on each build,
 * while a card from the main page keeps the id checked in its constructor.
 */
#include "desktop_notifications/DesktopNotification.h"

#include "error_handling/TracedError.h"

#include <Poco/Exception.h>

#include <sstream>

namespace tolvan::desktop_notifications {

using fundamentals::JsonMessageBuilder;

// Atomic, so builds running at the same time still get different numbers. After 4294967295 it
// wraps round to 0.
std::atomic<std::uint32_t> globalDesktopNotificationId{0};

void testing::resetGlobalDesktopNotificationId(std::uint32_t value)
{
    globalDesktopNotificationId.store(value);
}

namespace {

std::string notificationCompactJson(const Poco::JSON::Object& object)
{
    std::ostringstream out;
    // An indent of 0 makes Poco write the object without line breaks; the result is embedded in a
    // larger JSON text.
    object.stringify(out, 0);
    return out.str();
}

}  // namespace

DesktopNotification::DesktopNotification(const NotificationType& type, Callback callback)
    : m_type(type), m_callback(std::move(callback))
{
}

DesktopNotification::~DesktopNotification() = default;

void DesktopNotification::handleResponse(Response response) const
{
    // Calling an empty std::function would throw, so a card without a callback ignores its answer.
    // The callback is kept afterwards: a second answer calls it again.
    if (m_callback) {
        m_callback(response);
    }
}

void DesktopNotification::setCallbackResponse(Callback callback)
{
    m_callback = std::move(callback);
}

NativeNotification::NativeNotification(const NotificationType& type, const Poco::JSON::Object& additionalParams,
                                       Callback callback)
    : DesktopNotification(type, std::move(callback)), m_additionalParams(additionalParams)
{
}

std::string NativeNotification::additionalParamsText() const
{
    return notificationCompactJson(m_additionalParams);
}

GameNotification::GameNotification(const NotificationType& type, std::string gameName, std::string gameIcon,
                                   const Poco::JSON::Object& additionalParams, Callback callback)
    : NativeNotification(type, additionalParams, std::move(callback)), m_gameName(std::move(gameName)),
      m_gameIcon(std::move(gameIcon))
{
}

std::string GameNotification::buildMessage(JsonMessageBuilder::JsonObject& arguments) const
{
    // fetch_add returns the number before the increase: with the counter at 4, a game "Chess" gets
    // "4Chess" and the counter moves to 5. A second build of the same card gives a different id,
    // so the caller must keep the one returned with the message it sends.
    const std::string id = std::to_string(globalDesktopNotificationId.fetch_add(1)) + m_gameName;
    arguments.addNumericUnsignedProperty("NotificationType", static_cast<unsigned>(type()));
    // The chained calls fill the nested "Data" object; the id that follows goes beside it, on the
    // arguments themselves.
    arguments.addObject("Data")
        .addStringProperty("gameName", m_gameName)
        .addStringProperty("gameIcon", m_gameIcon)
        .addObjectFromLiteral("additionalParams", additionalParamsText());
    arguments.addStringProperty("NotificationId", id);
    return id;
}

ScanAndImportNotification::ScanAndImportNotification(const NotificationType& type, unsigned int importedGamesCount,
                                                     const Poco::JSON::Object& additionalParams, Callback callback)
    : NativeNotification(type, additionalParams, std::move(callback)), m_importedGamesCount(importedGamesCount)
{
}

std::string ScanAndImportNotification::buildMessage(JsonMessageBuilder::JsonObject& arguments) const
{
    // Uses the same counter as the game cards, with a fixed ending in place of a game name, as in
    // "5ScanAndImport".
    const std::string id = std::to_string(globalDesktopNotificationId.fetch_add(1)) + "ScanAndImport";
    arguments.addNumericUnsignedProperty("NotificationType", static_cast<unsigned>(type()));
    auto& data = arguments.addObject("Data");
    // A failure card leaves the count out of its message, even though the object holds one.
    if (type() == NotificationType::ScanAndImportSuccess) {
        data.addNumericUnsignedProperty("importedGamesCount", m_importedGamesCount);
    }
    data.addObjectFromLiteral("additionalParams", additionalParamsText());
    arguments.addStringProperty("NotificationId", id);
    return id;
}

NotificationFromFrontend::NotificationFromFrontend(const Poco::SharedPtr<Poco::JSON::Object>& request,
                                                   Callback callback)
    : DesktopNotification(NotificationType::FromFrontend, std::move(callback))
{
    // A null request leaves m_request empty, so it fails the first check below with the same error
    // as a request without a type.
    if (!request.isNull()) {
        m_request = *request;
    }
    try {
        // get() returns an empty value for a missing name, and its conversion would fail without
        // naming the property; this check puts the name into the error.
        if (!m_request.has("NotificationType")) {
            throw Poco::NotFoundException("JSON did not contain property: 'NotificationType'");
        }
        // The conversion checks the range: 200 is accepted, while 300 or -1 throws and ends in the
        // handler below.
        m_frontendType = m_request.get("NotificationType").convert<std::uint8_t>();
        if (!m_request.has("NotificationId")) {
            throw Poco::NotFoundException("JSON did not contain property: 'NotificationId'");
        }
        // A number is accepted too and becomes text, so 12 is kept as "12".
        m_notificationId = m_request.get("NotificationId").convert<std::string>();
    } catch (const Poco::Exception& error) {
        // The result reads, for example, "JSON malformed. Error: Not found: JSON did not contain
        // property: 'NotificationId'." Thrown from the constructor, it means that no half-filled
        // card can exist.
        throw error_handling::TracedError("JSON malformed. Error: " + std::string(error.name()) + ": " +
                                          error.message() + ".");
    }
}

Poco::JSON::Object::Ptr NotificationFromFrontend::data() const
{
    return m_request.isObject("Data") ? m_request.getObject("Data") : Poco::JSON::Object::Ptr();
}

std::string NotificationFromFrontend::buildMessage(JsonMessageBuilder::JsonObject& arguments) const
{
    // Without a "Data" object the property is left out altogether, not sent empty.
    if (const Poco::JSON::Object::Ptr data = this->data()) {
        arguments.addObjectFromLiteral("Data", notificationCompactJson(*data));
    }
    // Sends the number from the request, not type(), which is FromFrontend for each of these
    // cards.
    arguments.addNumericUnsignedProperty("NotificationType", m_frontendType);
    arguments.addStringProperty("NotificationId", m_notificationId);
    return m_notificationId;
}

std::string addDesktopNotificationMessage(const DesktopNotification& card, std::string& id)
{
    JsonMessageBuilder builder;
    // The arguments belong to the builder, so the card must fill them before toString() is called
    // and while the builder is alive.
    id = card.buildMessage(builder.makeCommand("AddDesktopNotification"));
    return builder.toString();
}

std::string locationChangeMessage(DesktopNotificationsLocation location)
{
    JsonMessageBuilder builder;
    auto& arguments = builder.makeCommand("ChangeDesktopNotificationsConfiguration");
    // Splits a corner into its two properties: BottomRight becomes "vertical" "bottom" and
    // "horizontal" "right".
    const auto place = [&arguments](const char* vertical, const char* horizontal) {
        arguments.addStringProperty("vertical", vertical).addStringProperty("horizontal", horizontal);
    };
    switch (location) {
    case DesktopNotificationsLocation::TopLeft:
        place("top", "left");
        break;
    case DesktopNotificationsLocation::TopRight:
        place("top", "right");
        break;
    case DesktopNotificationsLocation::BottomRight:
        place("bottom", "right");
        break;
    case DesktopNotificationsLocation::BottomLeft:
        place("bottom", "left");
        break;
    }
    return builder.toString();
}

std::string languageChangeMessage(const std::string& languageCode)
{
    JsonMessageBuilder builder;
    builder.makeCommand("ChangeNotificationsLanguage").addStringProperty("languageCode", languageCode);
    return builder.toString();
}

std::string volumeChangeMessage(unsigned char volume)
{
    JsonMessageBuilder builder;
    builder.makeCommand("ChangeNotificationsVolume").addNumericUnsignedProperty("volume", volume);
    return builder.toString();
}

DesktopNotificationsLocation stringToLocation(const std::string& text)
{
    const auto location = fundamentals::enum_traits::EnumTraits<DesktopNotificationsLocation>::tryFromValueName(text);
    // An unknown name gives an empty result, and the call inside throws, so the dereference below
    // is reached only with a value.
    if (!location) {
        fundamentals::enum_traits::throwUnrecognisedText<DesktopNotificationsLocation>(text);
    }
    return *location;
}

std::string locationToString(DesktopNotificationsLocation location)
{
    return fundamentals::enum_traits::EnumTraits<DesktopNotificationsLocation>::toValueName(location);
}

}  // namespace tolvan::desktop_notifications
