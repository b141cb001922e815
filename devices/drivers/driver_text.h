// Small helpers for drivers that speak text sentences.
#pragma once

#include <cstdio>
#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

#include "platform/cstring.h"

// Writes the bytes to the driver's device.
inline int WriteBytes(CDeviceDriver& driver, const std::string& bytes) {
  return driver.Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The bytes from `from` up to `to` of the buffer, as text.
inline std::string BufferText(const CReceiveBuffer& buffer, int from, int to) {
  return std::string(reinterpret_cast<const char*>(buffer.Data() + from), static_cast<size_t>(to - from));
}

// "%lf" and "%ld" scans of 8-bit device text; false, leaving the output as
// it was, when the text does not begin with a number.
inline bool ScanDeviceDouble(const char* text, double& out) {
  double v = 0.0;
  if (std::sscanf(text, "%lf", &v) != 1) return false;
  out = v;
  return true;
}
inline bool ScanDeviceLong(const char* text, long& out) {
  long v = 0;
  if (std::sscanf(text, "%ld", &v) != 1) return false;
  out = v;
  return true;
}
