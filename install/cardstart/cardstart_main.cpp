// cardstart [--root DEVICE] [--unattended] [--headless] [--screen WxH] [install|uninstall]
#include "install/cardstart/cardstart.h"
#include "install/common/install_common.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The device's own screen unless another is named.
  install::ToolDisplay display(args, "Card Install", 240, 320);
  if (!display.ok) return 2;
  return install::RunCardstart(args);
}
