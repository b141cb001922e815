// Helpers of the drivers that speak text sentences, and of the monitors that
// keep files beside the log layer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "platform/cstring.h"
#include "platform/types.h"

// Writes the bytes to the driver's device.
inline int WriteBytes(CDeviceDriver& driver, const std::string& bytes) {
  return driver.Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The bytes from `from` up to `to` of the buffer, as text.
inline std::string BufferText(const CReceiveBuffer& buffer, int from, int to) {
  return std::string(reinterpret_cast<const char*>(buffer.Data() + from), static_cast<size_t>(to - from));
}

// "%lf" and "%ld" scans of 8-bit device text; false when the text does not
// begin with a number (the output stays as it was), or when the number is
// none a reading can hold: "nan", "inf" and numbers beyond the type's range
// ("1e999", a 600-digit field) are refused, never stored as themselves. A
// refused double gives kNoReading, so that a driver publishing it publishes
// no reading rather than what it held before; a refused long leaves the
// output as it was.
bool ScanDeviceDouble(const char* text, double& out);
bool ScanDeviceLong(const char* text, long& out);

// Takes the next complete line out of the buffer: from the first of the
// start bytes to the first CR after it (and, with `lfAfterCr`, through the
// first LF after that CR). Bytes before the start go with it. False when no
// line is complete: a buffer without a start byte is emptied, an unfinished
// line waits for more input, and one that has filled the buffer (which would
// never take another byte) is dropped up to the next start byte. `line`
// receives the text from the start byte up to the CR.
bool TakeLine(CReceiveBuffer& buffer, std::string_view startBytes, bool lfAfterCr, std::string& line);

// A yield monitor's dry yield: the wet yield brought to the reference
// moisture `shrink` (fractions) when the grain is wetter than that.
double DryYield(double wetYield, double moistureFraction, double shrink);

// "$" + body + "*" + two upper-case hexadecimal digits + CR LF.
std::string NmeaSentence(std::string_view body);

// Files beside the log layer (device paths): opened for appending, or for
// reading and writing, created when missing; null when they cannot be opened.
std::FILE* OpenAppendFile(const CString& path);
std::FILE* OpenUpdateFile(const CString& path);
// Appends the bytes and flushes them (nothing without a file).
void AppendToFile(std::FILE* file, const BYTE* bytes, int count);
