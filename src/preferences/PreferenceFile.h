#pragma once

#include "preferences/StoragePolicies.h"

#include <string>

namespace tolvan::json {
class Object;
}

namespace tolvan::preferences {

// The storage backend of one setting value type over one storage: it reads, writes, removes and
// finds values by key. Backends keep no state; every call goes to the storage again.
template <typename T, typename Policy>
class IPreference : public Policy {
public:
    // Stores the value under the key; throws on failure.
    virtual void write(const std::string& key, const T& value) = 0;
    // Deletes the stored value; throws when it is not there or cannot be removed.
    virtual void remove(const std::string& key) = 0;
    // True with `out` set when the value is stored; false when it is not. A file backend answers
    // false too for a stored value that does not convert to T (logged once; `out` keeps its value).
    virtual bool read(const std::string& key, T& out) const = 0;
    // True when read would succeed; never throws.
    virtual bool has(const std::string& key) const = 0;
};

// The backend over a JSON settings file (the per-user file, the machine-wide "config.json" or
// "environment.json"): each value is a member of the file's root object, named by the key. A write
// or removal is a read-modify-write of the whole file under the file's mutex; the new content is
// renamed over the old one. Any thread may call it.
//
// Instantiated for: per-user file bool, int, unsigned int, long long, text; machine-wide file bool,
// unsigned long long, text; environment file bool, unsigned long long, list of texts.
template <typename T, typename Policy>
class PreferenceFile final : public IPreference<T, Policy> {
public:
    void write(const std::string& key, const T& value) override;
    void remove(const std::string& key) override;
    bool read(const std::string& key, T& out) const override;
    bool has(const std::string& key) const override;
    // As read(), but a stored value that does not convert throws the JSON layer's JsonError, for
    // the callers that recover such a value in a way of their own.
    bool readOrThrow(const std::string& key, T& out) const;
    // The same on content that the caller reads and writes as a whole (StagedSettingsFile).
    bool readStaged(const json::Object& content, const std::string& key, T& out) const;
    void writeStaged(json::Object& content, const std::string& key, const T& value) const;
};

}  // namespace tolvan::preferences
