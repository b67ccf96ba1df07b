#pragma once

#include "content_system/DiffPatchStatus.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "http/ResponseFetcher.h"

namespace tolvan::content_system {

// The content-system service's answers that the client core asks for outside of a retrieval.
// Blocking; made on worker threads.
class ContentSystemApi : public http::ResponseFetcher {
public:
    ContentSystemApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);
    ~ContentSystemApi() override;

    // How far the service is with a diff patch between the two builds. Throws ResponseFetcherError
    // for a failed request or an unreadable answer, and std::logic_error for an unknown status.
    DiffPatchStatus diffPatchStatus(const fundamentals::QovGameReleaseKey& releaseKey, unsigned long long fromBuildId,
                                    unsigned long long toBuildId);
};

}  // namespace tolvan::content_system
