// Small helpers for drivers that speak text sentences.
#pragma once

#include <cstdio>

#include "platform/cstring.h"

// The XOR of the low bytes of the characters from `from` up to the end of the
// text: the checksum of "$...*hh" sentences, taken after the "$".
inline int SentenceChecksum(const CString& text, int from = 1) {
  int sum = 0;
  for (int i = from; i < text.GetLength(); ++i) sum ^= text[i] & 0xFF;
  return sum;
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
