#pragma once

#include "browser/internals/engine/ProcessMessage.h"

#include <optional>
#include <string>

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

}  // namespace tolvan::browser::internals::engine
