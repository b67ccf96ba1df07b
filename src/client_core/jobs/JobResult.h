#pragma once

#include "fundamentals/ProductId.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_modification/ProductOperationState.h"

#include <Poco/Dynamic/Var.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace TolvanClient {

// The report of a finished product operation about `T` (the product for install and update jobs,
// an item's name for the extras and cloud-saves tasks). It holds its own copy of the downloadable
// contents, so a result the core keeps stays valid after the reporting job is gone.
template <typename T>
class JobResult {
public:
    JobResult(T subject, const std::set<tolvan::fundamentals::ProductId>& dlcs,
              const tolvan::product_management::ProductOperationResultWithParam& result,
              tolvan::product_modification::ProductOperationState operationState, std::uint64_t number = 0)
        : m_subject(std::move(subject)), m_dlcs(dlcs), m_result(result.result), m_parameters(result.params),
          m_operationState(operationState), m_number(number)
    {
    }

    const T& subject() const { return m_subject; }
    const std::set<tolvan::fundamentals::ProductId>& dlcs() const { return m_dlcs; }
    tolvan::product_management::ProductOperationResult result() const { return m_result; }
    const std::map<std::string, Poco::Dynamic::Var>& parameters() const { return m_parameters; }
    tolvan::product_modification::ProductOperationState operationState() const { return m_operationState; }
    std::uint64_t number() const { return m_number; }

private:
    T m_subject;
    std::set<tolvan::fundamentals::ProductId> m_dlcs;
    tolvan::product_management::ProductOperationResult m_result;
    std::map<std::string, Poco::Dynamic::Var> m_parameters;
    tolvan::product_modification::ProductOperationState m_operationState;
    std::uint64_t m_number;
};

}  // namespace TolvanClient
