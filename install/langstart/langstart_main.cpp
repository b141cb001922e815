// langstart [--unattended] [--folder DIR] [--user-language HEX]
#include <cstring>

#include "install/common/install_common.h"
#include "install/langstart/langstart.h"

int main(int argc, char** argv) {
  std::string folder = install::OwnProgramFolder();
  unsigned user = install::UserDefaultLangId();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--unattended")) install::SetUnattended(true);
    else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) folder = argv[++i];
    else if (!std::strcmp(argv[i], "--user-language") && i + 1 < argc) user = install::ParseHexLangId(argv[++i]);
  }
  install::RunLangstart(folder, user);
  return 0;
}
