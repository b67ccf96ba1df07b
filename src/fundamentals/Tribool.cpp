#include "fundamentals/Tribool.h"

#include <stdexcept>

namespace tolvan::fundamentals {

Tribool operator!(const Tribool& value)
{
    switch (value) {
    case Tribool::No:
        return Tribool::Yes;
    case Tribool::Yes:
        return Tribool::No;
    case Tribool::Unknown:
        return Tribool::Unknown;
    }
    throw std::logic_error("Unhandled trinary state in the negation operator.");
}

Tribool operator&&(const Tribool& left, const Tribool& right)
{
    switch (left) {
    case Tribool::No:
        return Tribool::No;
    case Tribool::Yes:
        return right;
    case Tribool::Unknown:
        switch (right) {
        case Tribool::No:
            return Tribool::No;
        case Tribool::Yes:
        case Tribool::Unknown:
            return Tribool::Unknown;
        }
        throw std::logic_error("Unhandled trinary state in the RHS conjunction operator.");
    }
    throw std::logic_error("Unhandled trinary state in the LHS conjunction operator.");
}

Tribool operator||(const Tribool& left, const Tribool& right)
{
    switch (left) {
    case Tribool::Yes:
        return Tribool::Yes;
    case Tribool::No:
        return right;
    case Tribool::Unknown:
        switch (right) {
        case Tribool::Yes:
            return Tribool::Yes;
        case Tribool::No:
        case Tribool::Unknown:
            return Tribool::Unknown;
        }
        throw std::logic_error("Unhandled trinary state in the RHS disjunction operator.");
    }
    throw std::logic_error("Unhandled trinary state in the LHS disjunction operator.");
}

std::int8_t toWeak(const Tribool& value)
{
    return enum_traits::toWeakChecked(value);
}

Tribool toTribool(const signed char& weak)
{
    return enum_traits::fromWeakChecked<Tribool>(weak);
}

Tribool toTribool(const Optional<bool>& value)
{
    if (!value.hasValue()) {
        return Tribool::Unknown;
    }
    return *value ? Tribool::Yes : Tribool::No;
}

Optional<bool> toOptional(const Tribool& value)
{
    switch (value) {
    case Tribool::No:
        return false;
    case Tribool::Yes:
        return true;
    case Tribool::Unknown:
        break;
    }
    return nullOpt;
}

std::ostream& operator<<(std::ostream& stream, const Tribool& value)
{
    return enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::fundamentals
