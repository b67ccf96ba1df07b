#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/GamesDbRelease.h"
#include "games_db_data/GamesDbIds.h"

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpResponse;
}  // namespace tolvan::http

namespace tolvan::user_library::internals {

// Blocking reads of single releases from the games database on the calling thread. A release of
// a key carries the library certificate stored for the signed-in user, if any.
class GamesDbApi {
public:
    // The sender must outlive the client.
    explicit GamesDbApi(http::AuthenticatedRequestSender& sender);

    // The release; empty when the games database does not know it (404) or the abort signal is
    // raised. Any other answer, or none, throws http::synchronous_request::UnexpectedHttpStatus.
    fundamentals::Optional<games_db::GamesDbRelease> fetchReleaseData(const games_db_data::ReleaseId& releaseId,
                                                                      const fundamentals::language::Language& language,
                                                                      const fundamentals::AbortSignal& abort,
                                                                      const fundamentals::PauseSignal& pause);
    fundamentals::Optional<games_db::GamesDbRelease> fetchReleaseData(const fundamentals::GameReleaseKey& key,
                                                                      const fundamentals::language::Language& language,
                                                                      const fundamentals::AbortSignal& abort,
                                                                      const fundamentals::PauseSignal& pause);

private:
    http::AuthenticatedRequestSender& m_sender;
};

// The release of a successful games-database answer, keyed by the platform and external id it
// names. An answer that is no JSON object, or names no release, throws TracedError.
games_db::GamesDbRelease gamesDbReleaseOfAnswer(const http::HttpResponse& response,
                                                const fundamentals::language::Language& language,
                                                const fundamentals::AbortSignal& abort,
                                                const fundamentals::PauseSignal& pause);

}  // namespace tolvan::user_library::internals
