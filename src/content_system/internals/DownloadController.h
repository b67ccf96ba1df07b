#pragma once

namespace tolvan::content_system::internals {

struct PhysicalDownloadId;

// Pauses, resumes or aborts the request in flight for one physical download.
class DownloadController {
public:
    virtual ~DownloadController() = default;
    virtual void pause(const PhysicalDownloadId& id) = 0;
    virtual void unpause(const PhysicalDownloadId& id) = 0;
    virtual void abort(const PhysicalDownloadId& id) = 0;
};

}  // namespace tolvan::content_system::internals
