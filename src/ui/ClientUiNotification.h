#pragma once

#include <map>
#include <string>
#include <utility>

namespace tolvan::ui {

// A notification shown inside the client's pages: a localization key and the named arguments of
// its text. Handed to every notification monitor as one shared object and never changed after
// construction, so any thread may read it.
class ClientUiNotification {
public:
    explicit ClientUiNotification(std::string messageKey, std::map<std::string, std::string> arguments = {})
        : m_messageKey(std::move(messageKey)), m_arguments(std::move(arguments))
    {
    }
    virtual ~ClientUiNotification() = default;
    ClientUiNotification(const ClientUiNotification&) = delete;
    ClientUiNotification& operator=(const ClientUiNotification&) = delete;

    const std::string& messageKey() const { return m_messageKey; }
    const std::map<std::string, std::string>& arguments() const { return m_arguments; }
    // Interactive notifications wait on the page until the user clicks them.
    virtual bool isInteractive() const { return false; }

private:
    std::string m_messageKey;
    std::map<std::string, std::string> m_arguments;
};

}  // namespace tolvan::ui
