#pragma once

#include "product_management/ProductOperationResult.h"

#include <Poco/Dynamic/Var.h>

#include <map>
#include <string>

namespace tolvan::product_management {

// A result with the named values the pages need to explain it (sent as the error's "errorData").
struct ProductOperationResultWithParam {
    ProductOperationResultWithParam(const ProductOperationResult& result,
                                    std::map<std::string, Poco::Dynamic::Var> params = {})
        : result(result), params(std::move(params))
    {
    }

    ProductOperationResult result;
    std::map<std::string, Poco::Dynamic::Var> params;
};

}  // namespace tolvan::product_management
