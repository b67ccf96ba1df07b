/*
 * Builds the value that describes one load event of a frame; the two factories fix the event kind
 * and fill the field that has no meaning for it.
 */
#include "frontend_communication/FrameLoadEventData.h"

namespace tolvan::frontend_communication {

FrameLoadEventData::FrameLoadEventData(FrameLoadEvent event, std::int64_t frameId, std::string frameName,
                                       std::string url, std::int32_t httpStatusCode, std::string redirectUrl)
    : event(event), frameId(frameId), frameName(std::move(frameName)), url(std::move(url)),
      httpStatusCode(httpStatusCode), redirectUrl(std::move(redirectUrl))
{
}

FrameLoadEventData FrameLoadEventData::CreateLoadEndData(std::int64_t frameId, std::string frameName, std::string url,
                                                         std::int32_t httpStatusCode)
{
    // The braces call the constructor by position. url and redirectUrl are both strings, so the
    // compiler would accept them swapped.
    return {FrameLoadEvent::LoadEnd, frameId, std::move(frameName), std::move(url), httpStatusCode, std::string()};
}

FrameLoadEventData FrameLoadEventData::CreateLoadRedirectData(std::int64_t frameId, std::string frameName,
                                                              std::string url, std::string redirectUrl)
{
    // 0 stands for "no status", as a redirect carries none here.
    return {FrameLoadEvent::LoadRedirect, frameId, std::move(frameName), std::move(url), 0, std::move(redirectUrl)};
}

}  // namespace tolvan::frontend_communication
