#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace Poco::Data {
class Row;
}

namespace tolvan::external_platforms_fundamentals {

// One row of table InstalledExternalProducts: a game of another platform that its plug-in reports
// as installed on this machine. Read by row id when it holds one, else by key.
class InstalledExternalProduct : public sql_fundamentals::Entity {
public:
    // The default key and row id 0; no check.
    InstalledExternalProduct();
    // The default key and the row id; no check.
    explicit InstalledExternalProduct(const unsigned int& databaseId);
    // Throws TracedError "The external product platform cannot be QOV." for the store's own
    // platform and "The external product identifier for '<platform>' cannot be empty." for an empty
    // product id of any platform but "unknown".
    explicit InstalledExternalProduct(fundamentals::GameReleaseKey key);
    InstalledExternalProduct(const fundamentals::SupportedPlatform& platform, const std::string& productId);
    // A row as read: no check beyond the key's own.
    InstalledExternalProduct(fundamentals::GameReleaseKey key, unsigned int databaseId);

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    const fundamentals::SupportedPlatform& platform() const { return m_key.platform(); }
    const std::string& identifier() const { return m_key.platformProductId(); }
    std::uint32_t databaseId() const { return m_databaseId; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserted (with the platform and settings rows made as needed) or AlreadyUpToDate; InvalidData
    // for a platform that is not a valid external platform.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // By key; throws TracedError when there is no such row.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Tells the library that the product changed.
    std::function<void()> changeAnnouncement() const override;

    // By key alone.
    friend bool operator==(const InstalledExternalProduct& left, const InstalledExternalProduct& right)
    {
        return left.m_key == right.m_key;
    }
    friend bool operator<(const InstalledExternalProduct& left, const InstalledExternalProduct& right)
    {
        return left.m_key < right.m_key;
    }

private:
    void insert(sql_fundamentals::DatabaseSession& session) const;

    mutable std::uint32_t m_databaseId = 0;
    fundamentals::GameReleaseKey m_key;
};

// "<platform> -- '<product id>'".
std::ostream& operator<<(std::ostream& stream, const InstalledExternalProduct& product);

// Deletes every installed product of the platform and returns their keys; pushes no event.
std::vector<fundamentals::GameReleaseKey>
removeInstalledExternalProductsFor(sql_fundamentals::DatabaseSession& session,
                                   const fundamentals::SupportedPlatform& platform);
// The installed products of the platform with their row ids, in the database's order.
std::vector<InstalledExternalProduct> allInstalledExternalProductsFor(sql_fundamentals::DatabaseSession& session,
                                                                      const fundamentals::SupportedPlatform& platform);
// The keys of the installed products of the given platforms, read in one statement: grouped by
// platform in the order given, each platform's in the database's order; rows of other platforms
// are left out.
std::vector<fundamentals::GameReleaseKey>
installedExternalProductKeysOf(sql_fundamentals::DatabaseSession& session,
                               const std::vector<fundamentals::SupportedPlatform>& platforms);

}  // namespace tolvan::external_platforms_fundamentals

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::external_platforms_fundamentals::InstalledExternalProduct> {
    static const std::string& allEntriesSql();
    static tolvan::external_platforms_fundamentals::InstalledExternalProduct toEntity(Poco::Data::Row& row,
                                                                                      DatabaseSession& session);
};
