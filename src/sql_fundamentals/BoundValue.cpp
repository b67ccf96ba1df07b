#include "sql_fundamentals/BoundValue.h"

namespace tolvan::sql_fundamentals {

Poco::Data::AbstractBinding::Ptr BoundValue::pocoBinding() const
{
    return std::visit(
        []<typename T>(const T& value) -> Poco::Data::AbstractBinding::Ptr {
            if constexpr (std::is_same_v<T, Poco::Data::AbstractBinding::Ptr>) {
                return value;
            } else {
                return Poco::Data::Keywords::bind(value);
            }
        },
        m_value);
}

std::size_t BoundValue::columns() const
{
    const auto* binding = std::get_if<Poco::Data::AbstractBinding::Ptr>(&m_value);
    return binding == nullptr ? 1 : (*binding)->numOfColumnsHandled();
}

bool BoundValue::singleRow() const
{
    const auto* binding = std::get_if<Poco::Data::AbstractBinding::Ptr>(&m_value);
    return binding == nullptr || (*binding)->numOfRowsHandled() == 1;
}

void BoundValue::bindTo(Poco::Data::AbstractBinder::Ptr& binder, std::size_t position)
{
    std::visit(
        [&binder, position]<typename T>(T& value) {
            if constexpr (std::is_same_v<T, Poco::Data::AbstractBinding::Ptr>) {
                value->setBinder(binder);
                value->reset();
                value->bind(position);
            } else {
                binder->bind(position, value, Poco::Data::AbstractBinder::PD_IN);
            }
        },
        m_value);
}

}  // namespace tolvan::sql_fundamentals
