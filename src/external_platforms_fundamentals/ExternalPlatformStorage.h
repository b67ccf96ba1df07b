#pragma once

#include "fundamentals/KeyValueStorage.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms_fundamentals {

// The persistent values of one platform plug-in, kept in a storage its owner keeps alive. Adds no
// locking: the wrapped storage decides what may run concurrently, and its failures pass through.
class ExternalPlatformStorage {
public:
    explicit ExternalPlatformStorage(fundamentals::KeyValueStorage& storage) : m_storage(storage) {}

    std::string value(const std::string& key) const { return m_storage.value(key); }
    bool hasValue(const std::string& key) const { return m_storage.hasValue(key); }
    void setValue(const std::string& key, const std::string& value) { m_storage.setValue(key, value); }
    void clearValue(const std::string& key) { m_storage.clearValue(key); }
    void clearAllValues() { m_storage.clear(); }

private:
    fundamentals::KeyValueStorage& m_storage;
};

// Meant to turn a platform's language name into the store's; nothing maps languages this way yet,
// so every call throws std::logic_error "Not Implemented".
class QovLanguageMapper {
public:
    [[noreturn]] static std::string toQov(const std::string& language, const fundamentals::SupportedPlatform& platform);
};

}  // namespace tolvan::external_platforms_fundamentals
