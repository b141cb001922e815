// The card-image installer: writes a whole installation onto the device's
// storage card (the card image, the language resources, the install script's
// registry settings and the install options for the card installer).
#pragma once

#include <string>

namespace install {

struct SlotfeederOptions {
  std::string programFolder;  // holds "VPM_PocketPC_2577.zip" and "PmRes"
  std::string deviceRoot;
  unsigned delayMs = 0;
  unsigned timeoutMs = 10000;
  std::string script, package, language;
};

// The whole run; 0 when the card was written completely, 1 otherwise.
int RunSlotfeeder(const SlotfeederOptions& options);

}  // namespace install
