/*
 * Reports a fixed scale of 1 and converts coordinates by a given factor, which must not be zero
 * when dividing.
 */
#include "operating_system/Geometry.h"

#include <cmath>

namespace tolvan::operating_system::geometry {

ScaleFactors systemScaling()
{
    return {1.0F, 1.0F};
}

ScaleFactors scalingOfCursorScreen()
{
    return {1.0F, 1.0F};
}

int convertDeviceToLogicalCoordinate(int value, float scale)
{
    // For -3 at scale 2 the quotient -1.5 becomes -2; the cast alone would give -1.
    return static_cast<int>(std::floor(static_cast<float>(value) / scale));
}

int convertLogicalToDeviceCoordinate(int value, float scale)
{
    return static_cast<int>(std::floor(static_cast<float>(value) * scale));
}

}  // namespace tolvan::operating_system::geometry
