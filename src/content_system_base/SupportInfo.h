#pragma once

#include <string>

namespace tolvan::content_system_base {

// Which support file of a product is run at installation, and with which arguments, as the build's
// repository manifest names it ("temp_executable", "temp_arguments").
struct SupportInfo {
    std::string productId;
    std::string executable;
    std::string arguments;
};

}  // namespace tolvan::content_system_base
