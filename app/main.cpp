// plotmark: the field computer program.
//
// For now it starts the foundation (device root, settings record with its
// defaults, folders, program name and text translation) and reports what it
// found; the GPS, the map and the user interface arrive with their own work.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/text/translate.h"
#include "platform/cstring.h"
#include "platform/files.h"

namespace {

void Usage() {
  std::printf(
      "usage: plotmark [--root FOLDER] [C[PATH]]\n"
      "  --root FOLDER   the folder that stands for the device's file system\n"
      "                  (default: $PLOTMARK_ROOT or ~/.plotmark/device)\n"
      "  C, CPATH        the data folder: the program folder, or PATH\n");
}

std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

}  // namespace

int main(int argc, char** argv) {
  CString dataFolderOption;
  bool haveDataFolderOption = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage();
      return 0;
    } else if ((argv[i][0] == 'C' || argv[i][0] == 'c') && (argv[i][1] == 0 || argv[i][1] == '\\' || argv[i][1] == '/')) {
      haveDataFolderOption = true;
      dataFolderOption = platform::FromUtf8(argv[i] + 1);
    } else {
      std::fprintf(stderr, "plotmark: unknown option %s\n", argv[i]);
      Usage();
      return 2;
    }
  }
  if (haveDataFolderOption) SetDataFolder(dataFolderOption.IsEmpty() ? GetProgramFolder() : dataFolderOption);

  CAppSettings* settings = GetAppSettings();
  std::printf("%s\n", U8(GetProgramName()).c_str());
  std::printf("device root:     %s\n", platform::GetDeviceRoot().c_str());
  std::printf("program folder:  %s\n", U8(GetProgramFolder()).c_str());
  std::printf("data folder:     %s\n", U8(GetDataFolder()).c_str());
  std::printf("language folder: %s\n", U8(GetLanguageFolder()).c_str());
  std::printf("storage card:    %s\n", U8(GetStorageFolder(1)).c_str());
  std::printf("units:           %s\n", IsMetric() ? "metric" : "imperial");
  std::printf("GPS port:        COM%d: at %d baud\n", settings->m_gpsPort.m_Port, settings->m_gpsPort.m_Baud);
  std::printf("%s\n", U8(TranslateText(u"#10002002:No GPS data received.")).c_str());
  DeleteAppSettings();
  return 0;
}
