#pragma once

#include "scheduling/ClientTask.h"

#include <chrono>
#include <string>

namespace TolvanClient {

// Deletes the rows of the client's ETag cache that were requested longer ago than the maximum age.
// Periodic, on the short-tasks sub-system; a failure is logged and the next run tries again.
class PruneETagsDbTask : public tolvan::scheduling::ClientTask {
public:
    explicit PruneETagsDbTask(std::chrono::seconds maximumAge);

    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

protected:
    ~PruneETagsDbTask() override;
    void doWorkImpl() override;

private:
    const std::chrono::seconds m_maximumAge;
};

}  // namespace TolvanClient
