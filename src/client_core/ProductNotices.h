#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/ProductId.h"
#include "product_modification/ProductOperationState.h"
#include "scheduling/JobRecords.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

// What the user is shown of product operations, decided from the values alone: the title and icon
// of a notice, the in-game overlay's game event, what a job list means for the pauses, and the
// names and links the details requests work with.
namespace TolvanClient::product_notices {

// The game's title and icon link: the details' title when they have one, else the fallback; the
// icon from the details' images object ("icon"), else empty.
std::pair<std::string, std::string>
titleAndImage(const std::string& fallbackTitle,
              const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details);

// "install_success", "update_failure" and so on; empty for the operations the overlay is not told
// about (repairs and offline processing).
tolvan::fundamentals::Optional<std::string> overlayEventType(tolvan::product_modification::ProductOperationState state,
                                                             bool success);

// {"Command":"GameEvent","Data":{"eventType":…,"gameIcon":…,"gameName":…,"productId":…}}, keys in
// ascending order.
std::string gameEventMessage(const std::string& eventType, const tolvan::fundamentals::ProductId& productId,
                             const std::pair<std::string, std::string>& titleAndImage);

// What a new job list means: the pauses to lift, in order, and whether the queue is busy.
struct JobListOutcome {
    std::vector<tolvan::fundamentals::PauseReason> unpause;
    bool busy = false;

    bool operator==(const JobListOutcome&) const = default;
};
JobListOutcome jobListOutcome(const std::vector<tolvan::scheduling::JobState>& states);

// "Fetch product details of 3 products [10...] in language English for frontend request".
std::string frontendDetailsOperationName(const std::set<tolvan::fundamentals::ProductId>& productIds,
                                         const tolvan::fundamentals::language::Language& language);

// The base game named by a link of the store's games API on the configured API host ("host" or
// "host:port", without scheme); the host is matched literally.
tolvan::fundamentals::Optional<std::string> gamesApiProductId(const std::string& apiHost, const std::string& href);

}  // namespace TolvanClient::product_notices
