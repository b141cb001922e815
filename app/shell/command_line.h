// The program's command line: the device's own short arguments (a data
// folder, a window size, a second instance, a batch file with its parameters,
// one log layer and one shapefile to open) beside the host options that say
// where the device lives on this machine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/cstring.h"

// The device's arguments, one at a time, after the platform has taken off a
// leading "/" or "-". Nothing is ever an error: what is not an option is a
// file, the batch file or one of its parameters.
class CPlotmarkCommandLineInfo {
 public:
  virtual ~CPlotmarkCommandLineInfo() = default;
  virtual void ParseParam(const CString& argument);

  long m_width = -1;
  long m_height = -1;
  bool m_secondInstance = false;
  // The "C" option: a data folder (empty: the program folder).
  bool m_dataFolderSet = false;
  CString m_dataFolder;
};

// What the command line names to open once the message loop runs.
extern CString g_cmdLineLogLayer;
extern CString g_cmdLineShapefile;
extern CString g_cmdLineBatchFile;
extern CString g_cmdLineBatchParams;
void ResetCommandLineFiles();

// The host's own options (long options only).
struct HostOptions {
  std::string root;
  std::string libdir;
  int branding = -1;
  bool headless = false;
  bool unattended = false;  // dialogs are accepted as they open
  int screenWidth = 480;
  int screenHeight = 640;
  int gpsSeconds = 0;  // the old fix printer: read the receiver this long and end
  std::string gpsTcp;
  std::vector<std::pair<std::string, std::string>> commDevices;  // "COMn:" -> host device
  int gpsSource = -1;  // 0 receiver, 1 simulator, 2 manual; -1 as the settings say
  int quitAfterSeconds = 0;
  std::string deviceMaker;
  // Start up, list every hook of the composition table left empty, and end
  // (status 3 when one is).
  bool checkHooks = false;
  bool help = false;
};

// Splits argv into the host options and the device's arguments. False, with
// one line in `error`, for a host option that lacks or spoils its value.
bool ParseProgramArguments(const std::vector<std::string>& arguments, HostOptions& host,
                           CPlotmarkCommandLineInfo& info, std::string& error);

const char* ProgramUsage();
