#pragma once

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::ui {

namespace internals {
enum class UiNotificationTypes : int;
}

// A notification shown inside the client's pages (not on the desktop): its kind, the page command
// that shows it and whether the page answers it. Never changed after it is built, so one shared
// object goes to every notification monitor.
class ClientUiNotification {
public:
    ClientUiNotification() = default;
    virtual ~ClientUiNotification() = default;
    ClientUiNotification(const ClientUiNotification&) = delete;
    ClientUiNotification& operator=(const ClientUiNotification&) = delete;

    virtual internals::UiNotificationTypes getType() const = 0;
    // The complete page message ("Command" and "Arguments").
    virtual Poco::SharedPtr<Poco::JSON::Object> toJson() const = 0;
    // Interactive notifications wait on the page until the user clicks them.
    virtual bool isInteractive() const = 0;
};

}  // namespace tolvan::ui
