#pragma once

#include "client_core/ListenerBase.h"

#include <memory>
#include <vector>

namespace tolvan::scheduling {
struct JobPresentationData;
}

namespace tolvan::http {
class BytesPerSecond;
}

namespace TolvanClient {

// The published job list and the download speed, delivered on the main thread.
class JobQueueListener : public virtual ListenerBase {
public:
    ~JobQueueListener() override;
    virtual void
    onJobQueueStateChanged(const std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>& jobs) = 0;
    virtual void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond& speed, bool bandwidthLimitActive) = 0;
};

}  // namespace TolvanClient
