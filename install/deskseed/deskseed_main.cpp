// deskseed [--root DEVICE] [--desktop-registry FILE] [--unattended] [--headless] [--screen WxH]
//          [--device-delay MS] [--device-timeout MS] [/c"Company"] [/d"CeAppMgr"]
//          [/l"Language"] [/p"Package"] [/r"RegSection"] [/t"TargetFolder"] [/h]
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/common/install_common.h"
#include "install/deskseed/deskseed.h"

// Gathers the host's settings in rising order of precedence: the program's own folder and the
// environment first, then the arguments, which overwrite them. An argument the loop does not know
// goes to ParseDeskseedSwitches in its original order.
int main(int argc, char** argv) {
  install::DeskseedHost host;
  host.programFolder = install::OwnProgramFolder();
  if (const char* root = std::getenv("PLOTMARK_ROOT")) host.deviceRoot = root;
  if (const char* reg = std::getenv("PLOTMARK_DESKTOP_REGISTRY")) host.desktopRegistry = reg;
  else if (const char* home = std::getenv("HOME")) host.desktopRegistry = std::string(home) + "/.plotmark/desktop.reg";
  std::vector<std::string> switches;
  std::vector<std::string> args(argv + 1, argv + argc);
  install::ToolDisplay display(args, "Install", 640, 480);
  if (!display.ok) return 2;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Takes the next argument as the value by moving i on, so the loop does not read it again as a
    // switch. At the end of the list it gives an empty string, which atoi turns into 0.
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (a == "--root") host.deviceRoot = value();
    else if (a == "--desktop-registry") host.desktopRegistry = value();
    else if (a == "--program-folder") host.programFolder = value();
    else if (a == "--unattended") install::SetUnattended(true);
    else if (a == "--device-delay") host.delayMs = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (a == "--device-timeout") host.timeoutMs = static_cast<unsigned>(std::atoi(value().c_str()));
    else switches.push_back(a);
  }
  const int status = install::RunDeskseed(host, install::ParseDeskseedSwitches(switches));
  // Only a negative status, meaning that no application manager was started, becomes exit code 1;
  // the manager's own status is not passed on.
  return status < 0 ? 1 : 0;
}
