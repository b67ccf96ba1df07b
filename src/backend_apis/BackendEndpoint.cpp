#include "backend_apis/BackendEndpoint.h"

namespace tolvan::backend_apis::http_request {

http::ServiceEndpoint backendEndpoint(const std::string& host)
{
    return http::explodeUrl("https://" + host).endpoint;
}

}  // namespace tolvan::backend_apis::http_request
