/*
 * Sends typed settings either to the self-update functions or to the user settings helper, chosen
 * at compile time by the storage policy. On the helper route a Poco exception ends as a log line,
 * so a write or removal that failed this way still returns normally. The self-update route has no
 * catch of its own in write and read, and its errors reach the caller.
 */
#include "preferences/PreferenceImpl.h"

#include "preferences/RunAtStartup.h"
#include "preferences/SelfUpdateSettings.h"
#include "preferences/UserSettingsHelper.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

#include <type_traits>
#include <vector>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

// Used with if constexpr, so the helper need not accept the self-update types, nor the self-update
// functions the other ones.
template <typename Policy>
constexpr bool isSelfUpdatePolicy = std::is_same_v<Policy, SelfUpdateStoragePolicy>;

}  // namespace

template <typename T, typename Policy>
void PreferenceImpl<T, Policy>::write(const std::string& key, const T& value)
{
    if constexpr (isSelfUpdatePolicy<Policy>) {
        writeSelfUpdateSetting(key, value);
    } else {
        try {
            UserSettingsHelper::SetValue(this->storage(), key, value);
        } catch (const Poco::Exception& e) {
            Logger::Error("Could not write preference for key= {}, exception= {}.", key, e.displayText());
        }
    }
}

template <typename T, typename Policy>
void PreferenceImpl<T, Policy>::remove(const std::string& key)
{
    if constexpr (isSelfUpdatePolicy<Policy>) {
        // Nothing is removed on this route: the stored value stays and the caller gets no error.
        Logger::Warning("Attempted to remove a setting '{}' which does not support removing!", key);
    } else {
        try {
            UserSettingsHelper::DeleteValue(this->storage(), key);
        } catch (const Poco::Exception& e) {
            Logger::ExceptionError(e, "Could not remove preference for key= {}", key);
        }
    }
}

template <typename T, typename Policy>
bool PreferenceImpl<T, Policy>::read(const std::string& key, T& out) const
{
    if constexpr (isSelfUpdatePolicy<Policy>) {
        return readSelfUpdateSetting(key, out);
    } else {
        try {
            return UserSettingsHelper::GetValue(this->storage(), key, out);
        } catch (const Poco::Exception& e) {
            Logger::Info("Could not read preference for key: {}, exception= {}.", key, e.displayText());
            // A Poco error looks like a value that is not stored; other exceptions pass through.
            return false;
        }
    }
}

template <typename T, typename Policy>
bool PreferenceImpl<T, Policy>::has(const std::string& key) const
{
    // Catches more than read() does, so an error that read() lets through also becomes false here.
    try {
        T scratch{};
        return read(key, scratch);
    } catch (const std::exception& e) {
        if constexpr (isSelfUpdatePolicy<Policy>) {
            Logger::Warning("Failed to determine if key '{}' exists in file '{}': {}", key, this->storage(), e.what());
        } else {
            Logger::Warning("Failed to determine if key '{}' exists. {}", key, e.what());
        }
        return false;
    }
}

// A new self-update type also needs overloads of the self-update read and write functions that
// accept it.
template class PreferenceImpl<SelfUpdateMountpointSetting, SelfUpdateStoragePolicy>;
template class PreferenceImpl<UpdateFiles, SelfUpdateStoragePolicy>;
template class PreferenceImpl<UpdateSymlinks, SelfUpdateStoragePolicy>;
template class PreferenceImpl<RunAtStartup, StartupStoragePolicy>;
template class PreferenceImpl<std::string, legacy::UserStoragePolicy>;
template class PreferenceImpl<unsigned int, legacy::UserStoragePolicy>;
template class PreferenceImpl<std::vector<std::string>, legacy::UserStoragePolicy>;
template class PreferenceImpl<std::string, legacy::AppStoragePolicy>;

}  // namespace tolvan::preferences
