#pragma once

#include "browser/internals/engine/DraggableRegion.h"
#include "browser/internals/engine/ProcessMessage.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::engine {

// The page's end of the bridge speaks three texts per call: the kind and two payloads. These turn
// such a call into the process message of its kind and back. A page may post anything: only the
// kinds a page sends ("documentReady", "messageClient") become messages, each with the browser's
// identifier at index 0, the kind at index 1 and the first payload at index 2; the second payload
// of a page's call is never read.
std::optional<ProcessMessage> messageFromPage(std::int32_t browserId, const std::string& kind,
                                              const std::string& payload);

// The texts a page receives for a message to it: its kind (index 1) and the payloads at 2 and 3.
struct PageDelivery {
    std::string kind;
    std::string first;
    std::string second;
};
PageDelivery deliveryToPage(const ProcessMessage& message);

// The kind under which the page's bridge reports the rectangles of its "-webkit-app-region"
// elements, as a JSON array of [x, y, width, height, draggable] arrays of numbers.
inline constexpr const char* draggableRegionsKind = "draggableRegions";
// The regions of such a report, in document order; empty when it is not one (not JSON, not an
// array of five numbers each, or more than the client takes).
std::optional<std::vector<DraggableRegion>> draggableRegionsFromPage(const std::string& json);

}  // namespace tolvan::browser::internals::engine
