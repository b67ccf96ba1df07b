#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace tolvan::product_storage {

// The size on disk of one game and the name of the volume it lies on. The store's own games are
// summed from their recorded files; games of other platforms keep the size their plug-in reported
// in DiskSizes. Only those keys are accepted.
class DiskSizeEntity : public sql_fundamentals::Entity {
public:
    // Both throw a traced error for a key that is neither the store's own nor a valid external one.
    explicit DiskSizeEntity(fundamentals::GameReleaseKey key);
    DiskSizeEntity(fundamentals::GameReleaseKey key, fundamentals::Optional<std::uint64_t> diskSize,
                   fundamentals::Optional<std::string> diskDrive);
    DiskSizeEntity(const DiskSizeEntity& other);
    DiskSizeEntity& operator=(const DiskSizeEntity& other);
    ~DiskSizeEntity() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    const fundamentals::Optional<std::uint64_t>& diskSize() const { return m_diskSize; }
    const fundamentals::Optional<std::string>& diskDrive() const { return m_diskDrive; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // External games only: the size and the stored location of the drive.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Tells the library that the game's local size changed.
    std::function<void()> changeAnnouncement() const override;

private:
    fundamentals::GameReleaseKey m_key;
    fundamentals::Optional<std::uint64_t> m_diskSize;
    fundamentals::Optional<std::string> m_diskDrive;
};

bool operator==(const DiskSizeEntity& left, const DiskSizeEntity& right);

// Every game's size: the own installed games (a base game with its installed downloadable content,
// on the drive of the base game) first, then the external ones. A stored row whose key is not
// accepted is skipped, and a path whose volume cannot be found leaves the drive absent, each with a
// warning: one bad row never hides the other games' sizes.
std::unordered_map<fundamentals::GameReleaseKey, DiskSizeEntity>
allDiskSizes(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::product_storage
