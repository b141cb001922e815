// langstart [--unattended] [--headless] [--screen WxH] [--folder DIR] [--user-language HEX]
#include <string>
#include <vector>

#include "install/common/install_common.h"
#include "install/langstart/langstart.h"

// Sets the folder and the language from the surroundings first and lets the arguments replace
// them. The exit code is 2 without a display and otherwise 0, whatever RunLangstart returns.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  install::ToolDisplay display(args, "Install", 640, 480);
  if (!display.ok) return 2;
  std::string folder = install::OwnProgramFolder();
  unsigned user = install::UserDefaultLangId();
  for (size_t i = 0; i < args.size(); ++i) {
    // A switch that lacks its value at the end of the list is passed over, as is an unknown one.
    if (args[i] == "--unattended") install::SetUnattended(true);
    else if (args[i] == "--folder" && i + 1 < args.size()) folder = args[++i];
    else if (args[i] == "--user-language" && i + 1 < args.size()) user = install::ParseHexLangId(args[++i]);
  }
  install::RunLangstart(folder, user);
  return 0;
}
