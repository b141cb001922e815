/*
 * Cuts lines out of a receive buffer, scans numbers from device text, frames outgoing sentences
 * and handles files kept beside the log. A caller can repeat TakeLine() until it returns false and
 * pass the text on to the scans. Nothing is remembered between calls: an unfinished line stays in
 * the caller's buffer.
 */
#include "devices/drivers/driver_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "devices/receive_buffer.h"
#include "foundation/text/text_utils.h"
#include "platform/files.h"

namespace {

// Gives the earliest position of any of the start bytes, whatever their order in `startBytes`, or
// -1 when none is found.
int FindStart(const CReceiveBuffer& buffer, std::string_view startBytes, int from) {
  int first = -1;
  for (char c : startBytes) {
    const int at = buffer.Find(static_cast<BYTE>(c), from);
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  return first;
}

}  // namespace

bool ScanDeviceDouble(const char* text, double& out) {
  double v = 0.0;
  if (!text || std::sscanf(text, "%lf", &v) != 1) return false;
  if (!std::isfinite(v)) {
    out = kNoReading;
    return false;
  }
  out = v;
  return true;
}

bool ScanDeviceLong(const char* text, long& out) {
  if (!text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  out = v;
  return true;
}

bool TakeLine(CReceiveBuffer& buffer, std::string_view startBytes, bool lfAfterCr, std::string& line) {
  while (buffer.Fill() > 0) {
    const int start = FindStart(buffer, startBytes, 0);
    if (start < 0) {
      buffer.Clear();
      return false;
    }
    const int cr = buffer.Find('\r', start);
    // With "zz$A\r\n", start byte "$" and lfAfterCr, start is 2, cr 4 and end 5: the line is "$A"
    // and six bytes are consumed.
    const int end = cr < 0 || !lfAfterCr ? cr : buffer.Find('\n', cr);
    if (end < 0) {
      if (!buffer.IsFull()) return false;
      buffer.Consume(start);
      // The old start byte is now at 0, so the search begins at 1; from 0 it would find the same
      // line again and never finish.
      const int next = FindStart(buffer, startBytes, 1);
      buffer.Consume(next < 0 ? buffer.Fill() : next);
      continue;
    }
    line.assign(reinterpret_cast<const char*>(buffer.Data()) + start, static_cast<size_t>(cr - start));
    buffer.Consume(end + 1);
    return true;
  }
  return false;
}

double DryYield(double wetYield, double moistureFraction, double shrink) {
  // Keeps the dry matter equal: 10 at moisture 0.19 with shrink 0.10 gives 0.81 * 10 / 0.90 = 9.
  // The test on shrink keeps the divisor above zero.
  if (moistureFraction > shrink && shrink < 1.0) return (1.0 - moistureFraction) * wetYield / (1.0 - shrink);
  return wetYield;
}

void AppendToFile(std::FILE* file, const BYTE* bytes, int count) {
  if (!file || count <= 0) return;
  std::fwrite(bytes, 1, static_cast<size_t>(count), file);
  std::fflush(file);
}

std::string NmeaSentence(std::string_view body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", XorChecksum(body));
  std::string s;
  s.reserve(body.size() + 6);
  s += '$';
  s += body;
  s += tail;
  return s;
}

namespace {

// O_CREAT is passed to the open itself because mode "r+b" does not create a file. Once fdopen
// succeeds the stream owns the descriptor; if it fails, the descriptor is closed here.
std::FILE* OpenFile(const CString& path, int flags, const char* mode) {
  const int fd = platform::OpenDeviceFile(path.GetString(), flags | O_CREAT, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  if (!file) close(fd);
  return file;
}

}  // namespace

std::FILE* OpenAppendFile(const CString& path) { return OpenFile(path, O_WRONLY | O_APPEND, "ab"); }

std::FILE* OpenUpdateFile(const CString& path) { return OpenFile(path, O_RDWR, "r+b"); }
