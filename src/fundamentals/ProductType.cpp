/*
 * Reads and writes product types through the name table of their EnumTraits, with a failed lookup
 * ending as Unknown.
 */
#include "fundamentals/ProductType.h"

namespace tolvan::fundamentals {

ProductType toProductType(const std::string& text)
{
    return enum_traits::EnumTraits<ProductType>::tryFromValueName(text).valueOr(ProductType::Unknown);
}

std::ostream& operator<<(std::ostream& stream, const ProductType& type)
{
    return enum_traits::writeTo(stream, type);
}

}  // namespace tolvan::fundamentals
