// cardstart [--root DEVICE] [--unattended] [install|uninstall]
#include "install/cardstart/cardstart.h"

int main(int argc, char** argv) { return install::RunCardstart(std::vector<std::string>(argv + 1, argv + argc)); }
