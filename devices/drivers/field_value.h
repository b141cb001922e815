// The number a controller's unsigned field carries.
#pragma once

#include <cstdint>

// The value truncated to a whole number for a field that holds 0 to
// `maximum`: nothing negative (nor NaN) goes out but 0, and a value beyond
// the field is sent as its largest number rather than wrapping round to a
// small one.
inline std::uint32_t UnsignedField(double value, std::uint32_t maximum) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(maximum)) return maximum;
  return static_cast<std::uint32_t>(value);
}
