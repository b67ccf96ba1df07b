#pragma once

#include "fundamentals/OsCompatibility.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

// The reference rows of other platforms that the main database's start-up fills in. They live
// with the main database, below the layer of the rest of the external-platform model, because its
// start-up fills them in.
namespace tolvan::external_platforms_fundamentals {

// The row of table Platforms that other rows of the platform refer to.
class PlatformEntity : public sql_fundamentals::Entity {
public:
    // Throws TracedError "Illegal supported platform type: <name>." for a platform that is not a
    // valid external platform.
    explicit PlatformEntity(const fundamentals::SupportedPlatform& platform);

    const fundamentals::SupportedPlatform& platform() const { return m_platform; }

    // Inserted, also when the row was already there.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError unless exactly the one row was deleted.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::SupportedPlatform m_platform;
};

// The rows of table OsCompatibilities named by the bits of a compatibility, one per family.
class OsCompatibilityEntity : public sql_fundamentals::Entity {
public:
    // Throws TracedError "Illegal OS compatibility: Unknown." when no family bit is set.
    explicit OsCompatibilityEntity(const fundamentals::OsCompatibility& compatibility);

    // AlreadyUpToDate when every family has its row, else Inserted after adding the missing ones.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError unless every family's row was deleted.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    // True when every family has its row.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::OsCompatibility m_compatibility;
};

// Stores the rows "Windows", "MacOs" and "Linux" of OsCompatibilities that are missing. Never
// throws: a failure is logged as "Adding missing OS compatibilities to Tolvan DB failed: {}".
void addOsCompatibilitiesToDatabase(sql_fundamentals::DatabaseSession& session);
// Stores a Platforms row for every known platform that is a valid external platform, in the
// list's order, until the first failure, which is logged as "Adding missing platforms to Tolvan DB
// failed: {}" and not thrown.
void addPlatformsToDatabase(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::external_platforms_fundamentals
