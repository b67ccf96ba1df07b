#pragma once

#include "frontend_communication/FrameLoadEvent.h"

#include <cstdint>
#include <string>

namespace tolvan::frontend_communication {

// One load event of a page frame as the browser host saw it. A plain value.
struct FrameLoadEventData {
    FrameLoadEventData(FrameLoadEvent event, std::int64_t frameId, std::string frameName, std::string url,
                       std::int32_t httpStatusCode, std::string redirectUrl);

    // A finished load with its HTTP status and no redirect.
    static FrameLoadEventData CreateLoadEndData(std::int64_t frameId, std::string frameName, std::string url,
                                                std::int32_t httpStatusCode);
    // A redirect of the frame's request, with status 0.
    static FrameLoadEventData CreateLoadRedirectData(std::int64_t frameId, std::string frameName, std::string url,
                                                     std::string redirectUrl);

    bool operator==(const FrameLoadEventData&) const = default;

    FrameLoadEvent event;
    std::int64_t frameId;
    std::string frameName;
    std::string url;
    std::int32_t httpStatusCode;
    std::string redirectUrl;
};

}  // namespace tolvan::frontend_communication
