/*
 * Builds checksummed sentences for serial devices and opens side files as C streams over
 * descriptors from the platform layer.
 */
#include "devices/drivers/device_text.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

int NmeaChecksum(std::string_view body) {
  int sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  return sum;
}

std::string NmeaSentence(std::string_view body) {
  // An XOR of bytes never exceeds 0xFF, so the tail is five characters and a null, which fits in
  // eight.
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(body));
  std::string s;
  s.reserve(body.size() + 6);
  s += '$';
  s += body;
  s += tail;
  return s;
}

namespace {

std::FILE* OpenFile(const CString& path, int flags, const char* mode) {
  const int fd = platform::OpenDeviceFile(path.GetString(), flags | O_CREAT, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  // A failed fdopen leaves the descriptor with the caller, so it is closed here.
  if (!file) close(fd);
  return file;
}

}  // namespace

std::FILE* OpenAppendFile(const CString& path) { return OpenFile(path, O_WRONLY | O_APPEND, "ab"); }

std::FILE* OpenUpdateFile(const CString& path) { return OpenFile(path, O_RDWR, "r+b"); }
