#pragma once

#include <cstddef>
#include <iterator>

namespace tolvan::fundamentals {

// A read-only view of a whole container, passed where an operation reads a list in its order and
// keeps nothing of it. The container must outlive the view.
template <typename Container>
class ConstRangeExpression {
public:
    using const_iterator = typename Container::const_iterator;
    using value_type = typename Container::value_type;

    ConstRangeExpression(const Container& container)  // NOLINT: implicit on purpose
        : m_begin(std::cbegin(container)), m_end(std::cend(container))
    {
    }

    const_iterator begin() const { return m_begin; }
    const_iterator end() const { return m_end; }
    std::size_t size() const { return static_cast<std::size_t>(std::distance(m_begin, m_end)); }
    bool empty() const { return m_begin == m_end; }

private:
    const_iterator m_begin;
    const_iterator m_end;
};

}  // namespace tolvan::fundamentals
