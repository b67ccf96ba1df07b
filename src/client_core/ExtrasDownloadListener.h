#pragma once

#include "client_core/ListenerBase.h"

#include <cstdint>
#include <string>

namespace tolvan::product_management {
enum class ProductOperationResult : std::int32_t;
}

namespace TolvanClient {

// The end of an extras download, delivered on the main thread.
class ExtrasDownloadListener : public virtual ListenerBase {
public:
    ~ExtrasDownloadListener() override;
    virtual void onExtraDownloadResult(const std::string& gameName, const std::string& extraName,
                                       tolvan::product_management::ProductOperationResult result) = 0;
};

}  // namespace TolvanClient
