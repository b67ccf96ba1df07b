#pragma once

#include <string>

// Where the values of a setting live. A policy is chosen at compile time as a base of the setting's
// backend (PreferenceFile or PreferenceImpl); policies have no data and may be used on any thread.
namespace tolvan::preferences {

class StoragePolicy {
public:
    virtual ~StoragePolicy() = default;
    // The file path, or the store name, of the values.
    virtual std::string storage() const = 0;
};

// A JSON settings file.
class FileStoragePolicy : public StoragePolicy {
public:
    // An empty settings file at storage(), with its missing folders; throws the file layer's errors.
    virtual void createStorageFile();
};

// The per-user settings file: "Configuration/config.json" under the per-user root.
class LocalStoragePolicy : public FileStoragePolicy {
public:
    std::string storage() const override;
};

// The machine-wide "config.json".
class SystemStoragePolicy : public FileStoragePolicy {
public:
    std::string storage() const override;
};

// The developer and environment file "environment.json".
class DevStoragePolicy : public FileStoragePolicy {
public:
    std::string storage() const override;
};

// The self-update settings file "selfupdate.json".
class SelfUpdateStoragePolicy : public StoragePolicy {
public:
    std::string storage() const override;
};

// The start-at-login registration, kept by the legacy settings store: "SystemSettings".
class StartupStoragePolicy : public StoragePolicy {
public:
    std::string storage() const override;
};

namespace legacy {

// The legacy per-user store: "UserSettings".
class UserStoragePolicy : public StoragePolicy {
public:
    std::string storage() const override;
};

// The legacy application store: "AppSettings".
class AppStoragePolicy : public StoragePolicy {
public:
    std::string storage() const override;
};

}  // namespace legacy
}  // namespace tolvan::preferences
