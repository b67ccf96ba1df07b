#pragma once

#include "fundamentals/ProductId.h"

#include <cstdint>
#include <utility>

namespace tolvan::website_data {

// What the install dialog shows of a product. Until the installation-data provider is built it
// holds the product and the outcome of the fetch only.
class InstallationData {
public:
    enum class Result : std::int32_t {
        Undefined = 0,
        BuildSelectionError = 1,
        ContentSystemError = 2,
        NoMatchingDepots = 3,
        Aborted = 4,
        Success = 5,
    };

    // An entry that only names the product.
    explicit InstallationData(fundamentals::ProductId productId) : m_productId(std::move(productId)) {}

    const fundamentals::ProductId& productId() const { return m_productId; }
    Result result() const { return m_result; }
    void setResult(Result result) { m_result = result; }

private:
    fundamentals::ProductId m_productId;
    Result m_result = Result::Undefined;
};

}  // namespace tolvan::website_data
