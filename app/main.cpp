// plotmark: the field computer program.
//
// For now it starts the foundation (device root, the registry from its hive
// file, the settings record loaded from it, folders, the edition's branding
// library, text translation) and reports what it found. With --gps it reads
// the GPS receiver named by the settings (a serial port or the TCP source) and
// prints every processed fix; the map and the user interface arrive later.
#include <cstdio>
#include <cstring>
#include <string>

#include <cstdlib>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/branding.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "foundation/text/ui_colours.h"
#include "platform/cstring.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/window.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"

namespace {

void Usage() {
  std::printf(
      "usage: plotmark [--root FOLDER] [--libdir FOLDER] [--branding N] [C[PATH]]\n"
      "  --root FOLDER   the folder that stands for the device's file system\n"
      "                  (default: $PLOTMARK_ROOT or ~/.plotmark/device)\n"
      "  --libdir FOLDER the host folder of the program folder's libraries\n"
      "                  (default: $PLOTMARK_LIBDIR, else the program folder)\n"
      "  --branding N    the branding edition (default: none)\n"
      "  C, CPATH        the data folder: the program folder, or PATH\n"
      "  --gps SECONDS   read the GPS receiver for SECONDS and print each fix\n"
      "  --gps-device COMn:=PATH   the host device of a serial port (also\n"
      "                  $PLOTMARK_COMM, \"COM1:=/dev/ttyUSB0;COM2:=...\")\n"
      "  --gps-tcp HOST:PORT       read the TCP source instead of the serial port\n");
}

// Prints every processed fix, as the map would show it.
class CFixPrinter : public CMessageBusListener {
 public:
  int fixes = 0;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusGps && code == BusGpsFix) {
      const auto* fix = reinterpret_cast<const CGpsFix*>(data);
      ++fixes;
      // Ten decimals of a degree (0.01 mm) and the altitude to the millimetre, so RTK precision shows.
      char altitude[32] = "-";
      if (fix->m_altitude != kGpsNoAltitude) std::snprintf(altitude, sizeof altitude, "%.3f", fix->m_altitude);
      std::printf("fix %.3f  lat %.10f  lon %.10f  alt %s  quality %d  sats %d  speed %.2f  heading %.1f\n",
                  fix->m_fixTime, fix->m_latitude, fix->m_longitude, altitude, fix->m_quality, fix->m_satellites,
                  fix->m_speedUsed, fix->m_headingUsed);
      std::fflush(stdout);
    } else if (message == BusGps && code == BusGpsLost) {
      std::printf("GPS lost\n");
      std::fflush(stdout);
    }
    return false;
  }
};

void PrintMapMessage(const char16_t* text) {
  if (text && *text) std::printf("map message: %s\n", platform::ToUtf8(text).c_str());
}

// Runs the receiver for a while on the program's own message loop.
int RunGps(int seconds) {
  CFixPrinter printer;
  SetMapMessageHook(PrintMapMessage);
  CGpsReceiver receiver;
  if (!receiver.Open()) std::printf("the GPS source did not open; retrying while the program runs\n");
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  MSG msg;
  while (static_cast<std::int32_t>(end - GetTickCount()) > 0) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
  receiver.Close();
  SetMapMessageHook(nullptr);
  std::printf("%d fixes\n", printer.fixes);
  return 0;
}

std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

// The exit sequence: every window (the timer service's own among them) goes
// while the window layer is still whole, not in the static destructors, which
// run after the layer's thread-local state is gone.
void Shutdown() {
  EndBranding();
  ResetClientTimers();
  platform::DestroyAllWindows();
  platform::ResetMessageQueue();
  DeleteAppSettings();
}

}  // namespace

int main(int argc, char** argv) {
  CString dataFolderOption;
  bool haveDataFolderOption = false;
  int gpsSeconds = 0;
  std::string gpsTcp;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else if (std::strcmp(argv[i], "--libdir") == 0 && i + 1 < argc) {
      platform::SetProgramLibraryFolder(argv[++i]);
    } else if (std::strcmp(argv[i], "--branding") == 0 && i + 1 < argc) {
      SetBrandingEdition(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--gps") == 0 && i + 1 < argc) {
      gpsSeconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--gps-device") == 0 && i + 1 < argc) {
      std::string map = argv[++i];
      size_t eq = map.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "plotmark: --gps-device wants COMn:=PATH\n");
        return 2;
      }
      platform::MapCommDevice(platform::FromUtf8(map.substr(0, eq)).view(), map.substr(eq + 1));
    } else if (std::strcmp(argv[i], "--gps-tcp") == 0 && i + 1 < argc) {
      gpsTcp = argv[++i];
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
  InitUiColours();
  CreateBackgroundBrush();
  // The edition is known first: the data folder and the settings' defaults depend on it.
  StartBranding();
  DecideDataFolder(haveDataFolderOption, dataFolderOption);

  // What saves cut short left behind in the program's own folders.
  platform::RemoveStaleTemporaryFiles(u"\\Windows");
  platform::RemoveStaleTemporaryFiles(GetProgramFolder());
  // The registry comes first: the settings' defaults read it.
  OpenSettingsRegistry();
  CAppSettings* settings = GetAppSettings();
  CSettingsStore::Load();
  if (HasDataFolder()) {
    platform::RemoveStaleTemporaryFiles(GetDataFolder());
    ApplySettingsFile(JoinPath(GetDataFolder(), kSettingsExportFileName));
  }
  std::printf("%s\n", U8(GetProgramName()).c_str());
  std::printf("device root:     %s\n", platform::GetDeviceRoot().c_str());
  std::printf("program folder:  %s\n", U8(GetProgramFolder()).c_str());
  std::printf("data folder:     %s\n", U8(GetDataFolder()).c_str());
  std::printf("language folder: %s\n", U8(GetLanguageFolder()).c_str());
  std::printf("storage card:    %s\n", U8(GetStorageFolder(1)).c_str());
  std::printf("units:           %s\n", IsMetric() ? "metric" : "imperial");
  std::printf("GPS port:        COM%d: at %d baud\n", settings->m_gpsPort.m_Port, settings->m_gpsPort.m_Baud);
  int rc = 0;
  if (gpsSeconds > 0) {
    if (!gpsTcp.empty()) {
      size_t colon = gpsTcp.rfind(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "plotmark: --gps-tcp wants HOST:PORT\n");
        Shutdown();
        return 2;
      }
      settings->m_gpsPort.m_Port = CGpsReceiver::kTcpPort;
      settings->m_gpsPort.SetWinSockIP(platform::FromUtf8(gpsTcp.substr(0, colon)));
      settings->m_gpsPort.m_WinSockPort = std::atoi(gpsTcp.c_str() + colon + 1);
    }
    rc = RunGps(gpsSeconds);
  }
  Shutdown();
  return rc;
}
