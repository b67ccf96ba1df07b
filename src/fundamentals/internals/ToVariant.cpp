/*
 * Keeps absence apart from emptiness: an empty Optional gives an invalid variant, while a present
 * text of length zero gives a valid one.
 */
#include "fundamentals/internals/ToVariant.h"

#include "fundamentals/QtStringAlgorithms.h"

#include <QVariant>

namespace tolvan::fundamentals::internals {

QVariant ToVariant::operator()(NullOpt) const
{
    return QVariant();
}

QVariant ToVariant::operator()(const Optional<std::string>& value) const
{
    if (!value) {
        return QVariant();
    }
    return QVariant(string_algorithms::toQString(*value));
}

}  // namespace tolvan::fundamentals::internals
