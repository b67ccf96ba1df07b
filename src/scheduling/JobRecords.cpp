#include "scheduling/JobRecords.h"

#include <array>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace tolvan::scheduling {

namespace {

// The stored number of each phase, in the order of the enumerators.
constexpr std::array<std::int32_t, 13> jobRecordsStoredPhases = {0, 1, 7, 8, 9, 10, 16, 17, 11, 12, 13, 14, 15};

}  // namespace

std::ostream& operator<<(std::ostream& stream, const JobState& state)
{
    return fundamentals::enum_traits::writeTo(stream, state);
}

std::ostream& operator<<(std::ostream& stream, const JobAddingCode& code)
{
    return fundamentals::enum_traits::writeTo(stream, code);
}

std::ostream& operator<<(std::ostream& stream, const ProductOperationPhase& phase)
{
    return fundamentals::enum_traits::writeTo(stream, phase);
}

std::int32_t toWeak(ProductOperationPhase phase)
{
    const auto index = static_cast<std::int32_t>(phase);
    if (index < 0 || index >= static_cast<std::int32_t>(jobRecordsStoredPhases.size())) {
        fundamentals::enum_traits::internals::throwUnrecognisedEnumerator("ProductOperationPhase",
                                                                          static_cast<long long>(index));
    }
    return jobRecordsStoredPhases[static_cast<std::size_t>(index)];
}

ProductOperationPhase toProductOperationPhase(std::int32_t stored)
{
    for (std::size_t index = 0; index < jobRecordsStoredPhases.size(); ++index) {
        if (jobRecordsStoredPhases[index] == stored) {
            return static_cast<ProductOperationPhase>(index);
        }
    }
    throw std::logic_error("Unrecognised ProductOperationPhase, " + std::to_string(stored) +
                           ", to enumeration mapping.");
}

JobClassification::JobClassification(JobType jobType, fundamentals::ProductId productId,
                                     fundamentals::Optional<fundamentals::GameReleaseKey> parentGameReleaseKey)
    : JobClassification(jobType, std::move(productId), {}, std::move(parentGameReleaseKey))
{
}

JobClassification::JobClassification(JobType jobType, fundamentals::ProductId productId,
                                     fundamentals::Optional<client_base::ExtrasId> extrasId,
                                     fundamentals::Optional<fundamentals::GameReleaseKey> parentGameReleaseKey)
    : m_jobType(jobType), m_productId(std::move(productId)), m_extrasId(std::move(extrasId)),
      m_parentGameReleaseKey(std::move(parentGameReleaseKey))
{
}

std::string JobClassification::toDebugString() const
{
    return fundamentals::string_algorithms::toString(m_jobType) + " (" + m_productId.str() + ")";
}

bool operator==(const JobClassification& left, const JobClassification& right)
{
    return left.m_jobType == right.m_jobType && left.m_productId == right.m_productId &&
           left.m_extrasId == right.m_extrasId && left.m_parentGameReleaseKey == right.m_parentGameReleaseKey;
}

std::string JobPresentationData::toDebugString() const
{
    return classification.toDebugString() + " id: " + std::to_string(jobId) +
           " state: " + fundamentals::enum_traits::EnumTraits<JobState>::toValueName(state);
}

}  // namespace tolvan::scheduling
