// slotfeeder [--root DEVICE] [--unattended] [--headless] [--screen WxH] [--program-folder DIR] [--device-delay MS]
//            [--device-timeout MS] [SCRIPT [PACKAGE [LANGUAGE]]]
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/common/install_common.h"
#include "install/slotfeeder/slotfeeder.h"

int main(int argc, char** argv) {
  install::SlotfeederOptions o;
  o.programFolder = install::OwnProgramFolder();
  // Only a default: --root is read later and replaces it.
  if (const char* root = std::getenv("PLOTMARK_ROOT")) o.deviceRoot = root;
  // Number of plain arguments taken so far. Each branch below tests its own position and raises
  // the count only when it matches, so the first goes to script, the second to package, the third
  // to language, and a fourth is dropped.
  int positional = 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  install::ToolDisplay display(args, "Card Install", 640, 480);
  if (!display.ok) return 2;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Moves i on, so the loop does not read the value as an argument of its own. An option at the
    // very end gets an empty string, which atoi turns into 0.
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (a == "--root") o.deviceRoot = value();
    else if (a == "--unattended") install::SetUnattended(true);
    else if (a == "--program-folder") o.programFolder = value();
    else if (a == "--device-delay") o.delayMs = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (a == "--device-timeout") o.timeoutMs = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (positional == 0 && ++positional) o.script = a;
    else if (positional == 1 && ++positional) o.package = a;
    else if (positional == 2 && ++positional) o.language = a;
  }
  return install::RunSlotfeeder(o);
}
