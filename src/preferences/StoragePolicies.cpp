#include "preferences/StoragePolicies.h"

#include "fundamentals/Constants.h"
#include "preferences/SelfUpdateSettings.h"
#include "preferences/internals/SettingsFiles.h"

namespace tolvan::preferences {

void FileStoragePolicy::createStorageFile()
{
    internals::createEmptySettingsFile(storage());
}

std::string LocalStoragePolicy::storage() const
{
    return fundamentals::constants::userConfigurationFilePath;
}

std::string SystemStoragePolicy::storage() const
{
    return fundamentals::constants::globalConfigurationFilePath;
}

std::string DevStoragePolicy::storage() const
{
    return fundamentals::constants::environmentFilePath;
}

std::string SelfUpdateStoragePolicy::storage() const
{
    return selfUpdateFilePath();
}

std::string StartupStoragePolicy::storage() const
{
    return "SystemSettings";
}

namespace legacy {

std::string UserStoragePolicy::storage() const
{
    return "UserSettings";
}

std::string AppStoragePolicy::storage() const
{
    return "AppSettings";
}

}  // namespace legacy
}  // namespace tolvan::preferences
