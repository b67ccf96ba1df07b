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
// short message.
void logFailureUnlessTheStop(const RequestSender& sender, const std::exception& error, std::string_view failed,
                             std::string_view notDone, bool failedWithDetails = false);

}  // namespace tolvan::http
