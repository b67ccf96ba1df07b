#pragma once

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library::internals::gamesdb {

// The games database's list of released games popular of late, as the body it answered (not
// parsed: the pages read it). Blocks the calling thread; a transport failure throws
// ResponseFetcherError, any answer but a success (also the empty one of an abort)
// UnexpectedHttpStatus.
std::string recentlyPopular(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal);

}  // namespace tolvan::user_library::internals::gamesdb
