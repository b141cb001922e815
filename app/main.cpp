// plotmark: the field computer program.
//
// For now it starts the foundation (device root, the registry from its hive
// file, the settings record loaded from it, folders, the edition's branding
// library, text translation) and reports what it found; the GPS, the map and
// the user interface arrive with their own work.
#include <cstdio>
#include <cstring>
#include <string>

#include <cstdlib>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/branding.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "platform/cstring.h"
#include "platform/files.h"

namespace {

void Usage() {
  std::printf(
      "usage: plotmark [--root FOLDER] [--libdir FOLDER] [--branding N] [C[PATH]]\n"
      "  --root FOLDER   the folder that stands for the device's file system\n"
      "                  (default: $PLOTMARK_ROOT or ~/.plotmark/device)\n"
      "  --libdir FOLDER the host folder of the program folder's libraries\n"
      "                  (default: $PLOTMARK_LIBDIR, else the program folder)\n"
      "  --branding N    the branding edition (default: none)\n"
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
    } else if (std::strcmp(argv[i], "--libdir") == 0 && i + 1 < argc) {
      platform::SetProgramLibraryFolder(argv[++i]);
    } else if (std::strcmp(argv[i], "--branding") == 0 && i + 1 < argc) {
      SetBrandingEdition(std::atoi(argv[++i]));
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

  // The registry comes first: the settings' defaults read it.
  OpenSettingsRegistry();
  CAppSettings* settings = GetAppSettings();
  CSettingsStore::Load();
  if (HasDataFolder()) ApplySettingsFile(JoinPath(GetDataFolder(), kSettingsExportFileName));
  StartBranding();
  std::printf("%s\n", U8(GetProgramName()).c_str());
  std::printf("device root:     %s\n", platform::GetDeviceRoot().c_str());
  std::printf("program folder:  %s\n", U8(GetProgramFolder()).c_str());
  std::printf("data folder:     %s\n", U8(GetDataFolder()).c_str());
  std::printf("language folder: %s\n", U8(GetLanguageFolder()).c_str());
  std::printf("storage card:    %s\n", U8(GetStorageFolder(1)).c_str());
  std::printf("units:           %s\n", IsMetric() ? "metric" : "imperial");
  std::printf("GPS port:        COM%d: at %d baud\n", settings->m_gpsPort.m_Port, settings->m_gpsPort.m_Baud);
  std::printf("%s\n", U8(TranslateText(u"#10002002:No GPS data received.")).c_str());
  EndBranding();
  DeleteAppSettings();
  return 0;
}
