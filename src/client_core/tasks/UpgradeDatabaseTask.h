#pragma once

#include "fundamentals/SupportedPlatform.h"
#include "product_storage/TolvanDbInitialization.h"
#include "scheduling/ClientTask.h"
#include "sql_fundamentals/DbInitializationResult.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <string>
#include <unordered_map>

namespace TolvanClient {

// What the database upgrade did to each plug-in platform's key-value database.
using PlatformDatabaseResults =
    std::unordered_map<tolvan::fundamentals::SupportedPlatform, tolvan::sql_fundamentals::DbInitializationResult>;

// The first start-up step: brings the main database to its schema, moves the product-details
// cache of older clients into it, brings every plug-in platform's key-value database to its
// schema and reports a data migration that did not run while the index of older clients is
// still there. Errors of the main or a plug-in database leave the work and no event is raised.
class UpgradeDatabaseTask : public tolvan::scheduling::ClientTask {
public:
    // Raised once at the end, on the sub-system's thread, with the task as sender.
    Poco::BasicEvent<const PlatformDatabaseResults, Poco::FastMutex> platformDatabasesEvent;
    // Raised on the sub-system's thread when the main database could not be used and was set
    // aside, before the work goes on, so that the window can say so.
    Poco::BasicEvent<const tolvan::product_storage::tolvan_db::TolvanDbSetAside, Poco::FastMutex>
        mainDatabaseSetAsideEvent;

    UpgradeDatabaseTask();

    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    // The work goes on, but its result reaches nobody: every subscriber is removed.
    void abort(tolvan::fundamentals::AbortReason reason) override;

protected:
    ~UpgradeDatabaseTask() override;
    void doWorkImpl() override;
};

// The platform whose plug-in wrote the key-value database of the prefix: the known code equal to
// the prefix, else the longest known code it contains (the earlier in the known list among codes
// of one length), else "unknown". "egg" is the platform egg, not gg.
tolvan::fundamentals::SupportedPlatform platformOfKeyValueStoragePrefix(const std::string& prefix);

}  // namespace TolvanClient
