// The additive check of the controllers' binary frames.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/types.h"

// The low byte of the sum of the bytes.
inline BYTE ByteSum(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return static_cast<BYTE>(sum);
}
inline BYTE ByteSum(const BYTE* bytes, int count) {
  return ByteSum(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)));
}
