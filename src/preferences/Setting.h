#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/TypeSafe.h"
#include "preferences/CachePolicies.h"
#include "preferences/InstallationSource.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan::preferences {

// A setting's value as change lines log it: booleans "true" or "false", numbers in decimal, texts
// as they are, a list of texts joined with one space. Records declare their own overload beside
// their type.
std::string toSettingText(bool value);
std::string toSettingText(int value);
std::string toSettingText(unsigned int value);
std::string toSettingText(long long value);
std::string toSettingText(unsigned long long value);
std::string toSettingText(const std::string& value);
std::string toSettingText(const std::vector<std::string>& value);

template <typename T>
using DefaultsBySource = std::map<InstallationSource, T>;

template <typename T>
using DefaultProvider = std::function<T(const InstallationSource&)>;

namespace internals {

// Info "Setting value of setting {} to '{}'" without a previous value, "Changing value of setting
// {} from '{}' to '{}'" for a different one, nothing for an equal one; sensitive keys masked.
void logSettingWrite(const std::string& key, const fundamentals::Optional<std::string>& previous, bool equal,
                     const std::string& next);
[[noreturn]] void throwMissingQovDefault(const std::string& key);
// The Warning about a stored value that converts but names nothing the setting takes (once per
// file, key and value); the setting answers its default.
void warnRefusedSetting(const std::string& storage, const std::string& key, const std::string& valueText,
                        const char* expected);

struct NoCache {};

}  // namespace internals

// One named, typed setting with a default: it answers the stored value or the default, writes new
// values, logs every change and, with AlwaysCachePolicy, keeps the last known value in memory. The
// owner (the preferences object) reaches the members directly, refreshes the default when the
// installation source is known and removes stored values through the backend.
//
// A setting holds no lock and must not be used from two threads at once; its owner's lock makes it
// usable from any thread.
template <typename T, typename CachePolicy, typename StoragePolicy, typename File>
class Setting {
public:
    static constexpr bool cached = std::is_same_v<CachePolicy, AlwaysCachePolicy>;

    // A fixed default that never depends on the installation source.
    Setting(std::string settingKey, T fixedDefault) : key(std::move(settingKey)), defaultValue(std::move(fixedDefault))
    {
    }

    // A default per installation source; the "qov" entry is the default until the owner refreshes
    // it and the fallback of a source the map lacks. Throws TracedError without a "qov" entry.
    Setting(std::string settingKey, DefaultsBySource<T> defaults) : key(std::move(settingKey)), defaultValue()
    {
        const auto qov = defaults.find(qovSource);
        if (qov == defaults.end()) {
            internals::throwMissingQovDefault(key);
        }
        defaultValue = qov->second;
        defaultValueProvider = [map = std::move(defaults)](const InstallationSource& source) {
            const auto found = map.find(source);
            return found != map.end() ? found->second : map.find(qovSource)->second;
        };
    }

    // A provider that gives the default of every source, "qov" included.
    Setting(std::string settingKey, fundamentals::NonNullCallable<DefaultProvider<T>> provider)
        : key(std::move(settingKey)), defaultValue(provider(qovSource)),
          defaultValueProvider(std::move(provider).get_value())
    {
    }

    // The cached value, else the stored value (then cached), else the default (never cached). A
    // stored value that the backend cannot convert, or that `accepts` refuses, gives the default.
    T read() const
    {
        if constexpr (cached) {
            if (cachedValue.hasValue()) {
                return *cachedValue;
            }
        }
        T scratch{};
        if (backend.read(key, scratch)) {
            if (accepts != nullptr && !accepts(scratch)) {
                internals::warnRefusedSetting(backend.storage(), key, toSettingText(scratch), accepted);
                return defaultValue;
            }
            if constexpr (cached) {
                cachedValue = scratch;
            }
            return scratch;
        }
        return defaultValue;
    }

    // As read(), but a stored value that does not convert throws the backend's error (file backends
    // only) and leaves the cache empty: for a caller that recovers such a value in a way of its own.
    T readOrThrow() const
    {
        if constexpr (cached) {
            if (cachedValue.hasValue()) {
                return *cachedValue;
            }
        }
        T scratch{};
        if (backend.readOrThrow(key, scratch)) {
            if constexpr (cached) {
                cachedValue = scratch;
            }
            return scratch;
        }
        return defaultValue;
    }

    // Stores the value and logs the change. A previous value that cannot be read, or a failed
    // write, throws before anything is logged or cached.
    void write(const T& value)
    {
        T previous{};
        const bool found = backend.read(key, previous);
        backend.write(key, value);
        internals::logSettingWrite(
            key, found ? fundamentals::Optional<std::string>(toSettingText(previous)) : fundamentals::nullOpt,
            found && previous == value, toSettingText(value));
        if constexpr (cached) {
            cachedValue = value;
        }
    }

    // Stores the value into `staged`, the parsed content of the setting's file that the caller
    // writes once for many settings (file backends only), and logs and caches as write() does.
    template <typename Content>
    void writeStaged(const T& value, Content& staged)
    {
        T previous{};
        const bool found = backend.readStaged(staged, key, previous);
        backend.writeStaged(staged, key, value);
        internals::logSettingWrite(
            key, found ? fundamentals::Optional<std::string>(toSettingText(previous)) : fundamentals::nullOpt,
            found && previous == value, toSettingText(value));
        if constexpr (cached) {
            cachedValue = value;
        }
    }
    // The owner's operations: a new default for the installation source (settings with a rule
    // only), and deleting the stored value together with the cache.
    void refreshDefault(const InstallationSource& source)
    {
        if (defaultValueProvider) {
            defaultValue = defaultValueProvider(source);
        }
    }
    void removeStored()
    {
        backend.remove(key);
        forgetCachedValue();
    }
    void forgetCachedValue()
    {
        if constexpr (cached) {
            cachedValue = fundamentals::nullOpt;
        }
    }

    [[no_unique_address]] mutable std::conditional_t<cached, fundamentals::Optional<T>, internals::NoCache> cachedValue;
    std::string key;
    T defaultValue;
    DefaultProvider<T> defaultValueProvider;
    // For a value that must name something (a language code, a time of day): whether a stored one
    // does, and what the setting takes, for the Warning. Without it every value that converts is
    // taken.
    bool (*accepts)(const T&) = nullptr;
    const char* accepted = "";
    File backend;
};

}  // namespace tolvan::preferences
