#pragma once

#include "desktop_notifications/NotificationEnums.h"
#include "fundamentals/JsonMessageBuilder.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvan::desktop_notifications {

// The ids of the client's own cards: one process-wide counter, taken and advanced by each message
// built for a game or scan-and-import card. The main page's cards carry ids of their own.
extern std::atomic<std::uint32_t> globalDesktopNotificationId;

namespace testing {
// Sets the counter, so that a test sees known ids.
void resetGlobalDesktopNotificationId(std::uint32_t value = 0);
}  // namespace testing

// One card: its type, what the notifications page needs to draw it, and the callback that receives
// the user's answer. Main thread.
class DesktopNotification {
public:
    using Callback = std::function<void(Response)>;

    DesktopNotification(const NotificationType& type, Callback callback);
    virtual ~DesktopNotification();

    // Fills the "Arguments" of the card's "AddDesktopNotification" message; returns the card's id.
    virtual std::string buildMessage(fundamentals::JsonMessageBuilder::JsonObject& arguments) const = 0;

    NotificationType type() const { return m_type; }
    // Calls the callback, if there is one.
    void handleResponse(Response response) const;
    void setCallbackResponse(Callback callback);

private:
    NotificationType m_type;
    Callback m_callback;
};

// A card of the client's own, with its additional parameters (sound and the like).
class NativeNotification : public DesktopNotification {
public:
    NativeNotification(const NotificationType& type, const Poco::JSON::Object& additionalParams, Callback callback);

protected:
    std::string additionalParamsText() const;

private:
    Poco::JSON::Object m_additionalParams;
};

// An install, update, import or cloud-save card of one game.
class GameNotification : public NativeNotification {
public:
    GameNotification(const NotificationType& type, std::string gameName, std::string gameIcon,
                     const Poco::JSON::Object& additionalParams, Callback callback);

    std::string buildMessage(fundamentals::JsonMessageBuilder::JsonObject& arguments) const override;
    const std::string& gameName() const { return m_gameName; }
    const std::string& gameIcon() const { return m_gameIcon; }

private:
    std::string m_gameName;
    std::string m_gameIcon;
};

// The end of a scan of the disk for games, with the count of the games imported.
class ScanAndImportNotification : public NativeNotification {
public:
    ScanAndImportNotification(const NotificationType& type, unsigned int importedGamesCount,
                              const Poco::JSON::Object& additionalParams, Callback callback);

    std::string buildMessage(fundamentals::JsonMessageBuilder::JsonObject& arguments) const override;
    unsigned int importedGamesCount() const { return m_importedGamesCount; }

private:
    unsigned int m_importedGamesCount;
};

// A card the main page asked for: its own type and id, and its "Data" passed on as it came. A
// request without "NotificationType" or "NotificationId", or with values that do not convert, is a
// TracedError "JSON malformed. Error: ...". A "Data" that is not an object counts as absent.
class NotificationFromFrontend : public DesktopNotification {
public:
    NotificationFromFrontend(const Poco::SharedPtr<Poco::JSON::Object>& request, Callback callback);

    std::string buildMessage(fundamentals::JsonMessageBuilder::JsonObject& arguments) const override;
    const std::string& notificationId() const { return m_notificationId; }
    std::uint8_t frontendType() const { return m_frontendType; }
    // The request's "Data" object, null when it has none.
    Poco::JSON::Object::Ptr data() const;

private:
    Poco::JSON::Object m_request;
    std::uint8_t m_frontendType = 0;
    std::string m_notificationId;
};

// The messages to the notifications page, each a whole {"Arguments":…,"Command":…} text.
// "AddDesktopNotification"; `id` receives the card's id.
std::string addDesktopNotificationMessage(const DesktopNotification& card, std::string& id);
// "ChangeDesktopNotificationsConfiguration": the corner as "vertical" and "horizontal".
std::string locationChangeMessage(DesktopNotificationsLocation location);
// "ChangeNotificationsLanguage" with the language code.
std::string languageChangeMessage(const std::string& languageCode);
// "ChangeNotificationsVolume".
std::string volumeChangeMessage(unsigned char volume);

}  // namespace tolvan::desktop_notifications
