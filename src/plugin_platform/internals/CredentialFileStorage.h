#pragma once

#include "fundamentals/KeyValueStorage.h"

#include <map>
#include <string>

namespace tolvan::plugin_platform::internals {

// The login credentials of one user's plug-in: a JSON object of protected values in a file of mode
// 0600, replaced whole on every change (a temporary renamed over it). The values are protected
// with the user's credential key and the item name, so a file copied elsewhere or to another item
// reads nothing. The file is read once and then kept in memory. One thread.
class CredentialFileStorage : public fundamentals::KeyValueStorage {
public:
    CredentialFileStorage(std::string path, std::string itemName);

    // A key not stored throws TracedError.
    std::string value(const std::string& key) const override;
    bool hasValue(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& value) override;
    void clearValue(const std::string& key) override;
    std::map<std::string, std::string> allValues() const override;
    void clear() override;

    const std::string& path() const { return m_path; }

private:
    void save() const;
    std::string protectionKey(const std::string& key) const;

    std::string m_path;
    std::string m_itemName;
    std::map<std::string, std::string> m_values;
};

}  // namespace tolvan::plugin_platform::internals
