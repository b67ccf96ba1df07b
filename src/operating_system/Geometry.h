#pragma once

#include <utility>

// Display scaling and the conversion between device and logical coordinates. Stateless.
namespace tolvan::operating_system::geometry {

// Horizontal, then vertical factor.
using ScaleFactors = std::pair<float, float>;

ScaleFactors systemScaling();
ScaleFactors scalingOfCursorScreen();

// value ÷ scale and value × scale in 32-bit floating point, rounded towards minus infinity.
int convertDeviceToLogicalCoordinate(int value, float scale);
int convertLogicalToDeviceCoordinate(int value, float scale);

}  // namespace tolvan::operating_system::geometry
