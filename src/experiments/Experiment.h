/*
 * Holds an A/B experiment and its id as plain values and gives them a text form for streams and
 * fmt. The constructor of Experiment checks the variant count and the final variant, and there are
 * no setters, so code that takes a modulus by the count or subtracts one from it can rely on a
 * count of at least 2. Streams and formatters both go through str() and text(), which keeps
 * messages the same on either route.
 */
#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"

#include <fmt/core.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace tolvan::experiments {

// The id of an experiment; its text form is the id itself.
class ExperimentId {
public:
    ExperimentId() = default;
    explicit ExperimentId(std::string id) : m_id(std::move(id)) {}

    [[nodiscard]] const std::string& str() const { return m_id; }

    friend bool operator==(const ExperimentId&, const ExperimentId&) = default;
    // Orders ids by their text, so they can serve as keys of ordered containers.
    friend auto operator<=>(const ExperimentId&, const ExperimentId&) = default;

private:
    std::string m_id;
};

// One experiment (an A/B test) of the remote configuration: its id, its number of variants (at
// least 2) and, once it is decided, its final variant (below the count).
class Experiment {
public:
    static constexpr std::uint64_t minimumVariantCount = 2;

    Experiment(ExperimentId id, std::uint64_t variantCount, fundamentals::Optional<std::uint64_t> finalVariant)
        : m_id(std::move(id)), m_variantCount(variantCount), m_finalVariant(finalVariant)
    {
        // The checks read the members, since the id parameter has already been moved from. The
        // count comes first, so the final variant is compared with a valid count.
        if (m_variantCount < minimumVariantCount) {
            throw error_handling::TracedError(
                "Experiment variant count is below the minimum: " + std::to_string(m_variantCount) + " < " +
                std::to_string(minimumVariantCount));
        }
        // Variants count from zero: with 2 variants, 0 and 1 pass and 2 throws. An undecided
        // experiment skips this check.
        if (m_finalVariant.hasValue() && *m_finalVariant >= m_variantCount) {
            throw error_handling::TracedError(
                "The final experiment variant is greater or equal to the variant count: " +
                std::to_string(*m_finalVariant) + " >= " + std::to_string(m_variantCount));
        }
    }

    [[nodiscard]] const ExperimentId& id() const { return m_id; }
    [[nodiscard]] std::uint64_t variantCount() const { return m_variantCount; }
    [[nodiscard]] const fundamentals::Optional<std::uint64_t>& finalVariant() const { return m_finalVariant; }

    // "Experiment ID='{}', variant count={}, final variant={}" with "none" for an undecided one.
    [[nodiscard]] std::string text() const
    {
        return "Experiment ID='" + m_id.str() + "', variant count=" + std::to_string(m_variantCount) +
               ", final variant=" + (m_finalVariant.hasValue() ? std::to_string(*m_finalVariant) : "none");
    }

    // Compares every field, because ExperimentEntity::store uses it to decide whether a stored row
    // needs writing at all.
    friend bool operator==(const Experiment& left, const Experiment& right)
    {
        return left.m_id == right.m_id && left.m_variantCount == right.m_variantCount &&
               left.m_finalVariant == right.m_finalVariant;
    }

private:
    ExperimentId m_id;
    std::uint64_t m_variantCount;
    fundamentals::Optional<std::uint64_t> m_finalVariant;
};

inline std::ostream& operator<<(std::ostream& stream, const ExperimentId& id)
{
    return stream << id.str();
}

inline std::ostream& operator<<(std::ostream& stream, const Experiment& experiment)
{
    return stream << experiment.text();
}

}  // namespace tolvan::experiments

// Deriving from the string formatter inherits its parsing, so width and alignment such as "{:>20}"
// work for ids too.
template <>
struct fmt::formatter<tolvan::experiments::ExperimentId> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::experiments::ExperimentId& id, FormatContext& context) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(id.str()), context);
    }
};

template <>
struct fmt::formatter<tolvan::experiments::Experiment> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::experiments::Experiment& experiment, FormatContext& context) const
    {
        // A string_view does not own its characters, so the text is kept in a local that lives
        // until format has copied it out.
        const std::string text = experiment.text();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};
