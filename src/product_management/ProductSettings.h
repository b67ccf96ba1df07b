#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <fmt/core.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <unordered_map>

namespace Poco::Data {
class Row;
}
namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_management {

// What the user chose for one game release: automatic updates, cloud saves, overlay, desktop
// shortcut, custom launch parameters, and the selected build, branch and branch password. One row
// of table ProductSettings per release key; a release without a row has the defaults. The branch
// password is a secret: it is stored protected and no text form shows it. Used by one thread at
// a time.
class ProductSettings : public sql_fundamentals::Entity {
public:
    ProductSettings(fundamentals::GameReleaseKey key, bool autoUpdateEnabled = true, bool cloudStorageEnabled = true,
                    bool overlayEnabled = true, bool desktopShortcut = false, bool customLaunchParameters = false,
                    fundamentals::Optional<std::uint64_t> selectedBuildId = {},
                    fundamentals::Optional<std::string> selectedBranch = {},
                    fundamentals::Optional<std::string> branchPassword = {});
    ProductSettings(const ProductSettings& other) = default;
    ProductSettings(ProductSettings&& other) = default;
    // Every field but the key; the key too when this object has the default key.
    ProductSettings& operator=(const ProductSettings& other);
    ProductSettings& operator=(ProductSettings&& other);
    ~ProductSettings() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }

    // The defaults for the key, replaced by the stored row when one exists.
    static ProductSettings storedSettingsOrDefault(const fundamentals::GameReleaseKey& key,
                                                   sql_fundamentals::DatabaseSession& session);
    // The same on a main-database session of its own.
    static ProductSettings storedSettingsOrDefault(const fundamentals::GameReleaseKey& key);

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError when there is no row.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Announces the changed settings of the release.
    std::function<void()> changeAnnouncement() const override;

    bool operator==(const ProductSettings& other) const;
    bool operator!=(const ProductSettings& other) const { return !(*this == other); }

    bool autoUpdateEnabled;
    bool cloudStorageEnabled;
    bool overlayEnabled;
    bool desktopShortcut;
    bool customLaunchParameters;
    fundamentals::Optional<std::uint64_t> selectedBuildId;
    fundamentals::Optional<std::string> selectedBranch;
    fundamentals::Optional<std::string> branchPassword;

private:
    void assignFrom(const ProductSettings& other);

    fundamentals::GameReleaseKey m_key;
};

// Every stored row, by release key.
std::unordered_map<fundamentals::GameReleaseKey, ProductSettings>
mappedProductSettings(sql_fundamentals::DatabaseSession& session);

// A game updates itself only when its own setting and the global preference are both on.
bool isAutoUpdateEnabled(bool productSetting, bool globalSetting);

// Nothing to remove on this platform; kept for the installation, update and launch paths.
void removeOldOverlay(const std::string& installationPath);

// The editions of the third Halvorn game whose first cloud synchronisation after an installation
// needs the saves folder mended.
const std::set<fundamentals::ProductId>& halvorn3CloudSaveMergeHackIds();
// Deletes the stale "user.settings" of a saves folder that holds exactly one entry; never throws.
void applyHalvorn3CloudSaveMergeHack();

// "key: …; selectedBuildId: …; selectedBranch: …; branchPassword: …; autoUpdateEnabled: …; …" with
// the password masked.
std::string toText(const ProductSettings& settings);
std::ostream& operator<<(std::ostream& stream, const ProductSettings& settings);

}  // namespace tolvan::product_management

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::product_management::ProductSettings> {
    static const std::string& allEntriesSql();
    static tolvan::product_management::ProductSettings toEntity(Poco::Data::Row& row, DatabaseSession& session);
};

template <>
struct fmt::formatter<tolvan::product_management::ProductSettings> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::product_management::ProductSettings& settings,
                                         fmt::format_context& context) const;
};
