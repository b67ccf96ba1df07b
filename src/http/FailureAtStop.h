#pragma once

#include <exception>
#include <string_view>

namespace tolvan::http {

class RequestSender;

// Logs the failure of work whose requests went through the sender, as the stop decides it:
// | the sender                                         | the line                               |
// | has aborted all its requests (the client stops)    | Info: "<notDone>: the client stops     |
// |                                                    | (<error>)." - the stop was the cause,  |
// |                                                    | no error of a clean run                |
// | anything else                                      | Error: "<failed>: <error>"             |
// `failedWithDetails`: the Error line gives the error whole (a traced error's stack), else its
// short message. Returns whether the stop was the cause, for a caller whose next step differs by
// it too (what it settles, what it tells): the answer is the one the line was made by.
bool logFailureUnlessTheStop(const RequestSender& sender, const std::exception& error, std::string_view failed,
                             std::string_view notDone, bool failedWithDetails = false);
// The same for a failure that came as no exception (a request's end state, an answer that did not
// come): `error` says what went wrong.
bool logFailureUnlessTheStop(const RequestSender& sender, std::string_view error, std::string_view failed,
                             std::string_view notDone);

}  // namespace tolvan::http
