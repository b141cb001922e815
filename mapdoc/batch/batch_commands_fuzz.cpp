// Fuzz target: batch commands from a ".pmb" file and from "PPMB" sentences of
// a receiver whose port takes commands. The first byte chooses: even, the
// rest is a batch file run silently; odd, it is what the receiver sends.
#include <cstdint>

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/gpl_file.h"
#include "mapdoc/logs/log_layer.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_receiver.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("batch-fuzz");
  if (size == 0) return 0;
  CreateDirectoryW(u"\\Storage Card", nullptr);
  CreateDirectoryW(u"\\Storage Card\\Logs", nullptr);
  CreateDirectoryW(u"\\Windows", nullptr);
  DeleteAppSettings();
  InstallLogLayerServices();
  InstallTextLogServices();
  GetAppSettings()->m_userPrefs.m_FileDir = u"\\Storage Card\\Logs";
  GetAppSettings()->m_gpsPort.m_AcceptPortCommands = true;
  {
    CMapDocument document(nullptr);
    InstallBatchCommandTarget(&document);
    if (data[0] % 2 == 0) {
      fuzz_env::PutInput("Storage Card/run.pmb", data + 1, size - 1);
      document.RunBatchFile(u"\\Storage Card\\run.pmb", u"one two", nullptr, true);
    } else {
      CGpsReceiver receiver;
      receiver.AppendAndDispatch(data + 1, static_cast<DWORD>(size - 1));
    }
    InstallBatchCommandTarget(nullptr);
  }
  g_gpsFix = CGpsFix();
  ResetClientTimers();
  platform::ResetMessageQueue();
  platform::RegClearAll();
  DeleteAppSettings();
  fuzz_env::ClearRoot();
  fuzz_env::EndInput();
  return 0;
}
