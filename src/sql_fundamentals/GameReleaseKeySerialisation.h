#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/Entity.h"

namespace tolvan::sql_fundamentals {

// The row of table ReleaseKeys for one release key. Rows that name a key store it first (it is
// idempotent); a key that may not be stored (see isStorableReleaseKey) is refused as InvalidData.
class GameReleaseKeySerialisation : public Entity {
public:
    explicit GameReleaseKeySerialisation(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}
    ~GameReleaseKeySerialisation() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }

    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    // Throws GeneralDatabaseError unless exactly one row was deleted.
    void remove(DatabaseSession& session) const override;
    bool exists(DatabaseSession& session) const override;

private:
    fundamentals::GameReleaseKey m_key;
};

// The platform "unknown" stands for a release nobody can resolve: such keys are never stored.
bool hasUnknownPlatform(const fundamentals::GameReleaseKey& key);
// False for a key of the platform "unknown" or with an empty platform product id.
bool isStorableReleaseKey(const fundamentals::GameReleaseKey& key);

}  // namespace tolvan::sql_fundamentals
