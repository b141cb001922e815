// Fuzz target: the picture decoders (bitmap, PNG, JPEG and GIF, chosen by the
// file's content as a picture layer chooses them). Any bytes either decode
// into a picture whose pixels fill its size, or are refused with a message;
// nothing throws or stops the program.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gdi/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  platform::Image image;
  std::string error;
  if (platform::DecodeImage(bytes, image, &error)) {
    if (image.width <= 0 || image.height <= 0) std::abort();
    if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
