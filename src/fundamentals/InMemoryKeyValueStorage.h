#pragma once

#include "fundamentals/KeyValueStorage.h"

#include <map>
#include <string>

namespace tolvan::fundamentals {

// Key-value storage that lives only as long as the object, for uses that need no persistence.
// Not locked: used from one thread at a time, or its owner locks around it.
class InMemoryKeyValueStorage : public KeyValueStorage {
public:
    using Values = std::map<std::string, std::string>;

    // Throws TracedError "Key <key> does not exist." for a key without a value.
    std::string value(const std::string& key) const override;
    bool hasValue(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& value) override;
    void clearValue(const std::string& key) override;
    Values allValues() const override;
    void clear() override;

    // The pairs in key order.
    Values::iterator begin() { return m_values.begin(); }
    Values::iterator end() { return m_values.end(); }
    Values::const_iterator begin() const { return m_values.begin(); }
    Values::const_iterator end() const { return m_values.end(); }

private:
    Values m_values;
};

}  // namespace tolvan::fundamentals
