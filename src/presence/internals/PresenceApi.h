#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"
#include "presence/Presence.h"
#include "presence/PresenceInformation.h"

#include <cstdint>
#include <string>

namespace tolvan::presence::internals {

// The one resource "users/{id}/status" of the presence service: read, set and cleared.
http::HttpRequest retrievePresenceStatusRequest(std::uint64_t userId);
http::HttpRequest storePresenceStatusRequest(std::uint64_t userId, const fundamentals::Optional<Presence>& presence,
                                             const fundamentals::Optional<fundamentals::GameReleaseKey>& nowPlaying,
                                             bool forceUpdate);
http::HttpRequest clearPresenceStatusRequest(std::uint64_t userId);

// A successful answer to the retrieve request: "presence" (read as online, with an Error line, when
// it is unreadable) and the optional "game_id" of the store's own platform. Throws for a body that
// is no JSON object and for a game id that is no text or empty.
PresenceInformation readPresenceAnswer(const std::string& body);

// The signed-in user's own presence on the service. Every call blocks until answered or given up;
// one object per operation, never on the main thread.
class PresenceApi : public http::ResponseFetcher {
public:
    PresenceApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);

    // 404 and 410 mean offline; an unreadable "presence" is logged and read as online.
    PresenceInformation userPresence(const std::uint64_t& userId);
    // Offline is never sent: clearPresence is how the user goes offline.
    void setPresence(const fundamentals::Optional<Presence>& presence,
                     const fundamentals::Optional<fundamentals::GameReleaseKey>& nowPlaying, bool forceUpdate);
    void clearPresence();
};

}  // namespace tolvan::presence::internals
