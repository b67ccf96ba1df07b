#pragma once

#include <map>
#include <string>

namespace tolvan::fundamentals {

// A small set of named text values. Keys are unique and compared byte by byte.
class KeyValueStorage {
public:
    virtual ~KeyValueStorage() = default;

    // The value stored under the key; throws when there is none.
    virtual std::string value(const std::string& key) const = 0;
    virtual bool hasValue(const std::string& key) const = 0;
    // Stores the value, replacing any earlier value of the key.
    virtual void setValue(const std::string& key, const std::string& value) = 0;
    // Removes the key and its value; a missing key is not an error.
    virtual void clearValue(const std::string& key) = 0;
    virtual std::map<std::string, std::string> allValues() const = 0;
    virtual void clear() = 0;
};

}  // namespace tolvan::fundamentals
