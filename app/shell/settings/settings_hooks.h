// What the settings menu and its pages reach in subsystems that are built
// apart from the shell: each subsystem registers its dialog or service here
// when it is installed. Items whose action is missing do nothing, services
// that are missing answer as the comments say.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cstring.h"

class CWnd;

// The dialogs that settings menu items open in other subsystems.
enum class SettingsAction {
  kGpsSettings,        // the main window's GPS Settings command
  kPositionMarker,     // map display dialogs
  kGrid,
  kBoundary,
  kPath,
  kPoints,
  kBackground,
  kLaserRangeFinder,
  kTiltCompensation,
  kCustomFormulas,
  kSampleGrid,         // the sample grid settings sheet, empty target file
  kPickLists,          // the Pick List Setup dialog; the pick lists saved afterwards
  kDatabaseTemplates,  // the attribute template list in its manage mode; the templates saved afterwards
  kDeviceSetups,       // the Device Setups dialog; its INI file saved when changed
  kProject,            // the Project dialog; on OK the chosen project is opened
  kFields,             // the Select Field dialog in its manage mode
  kPeople,
  kEquipment,
  kSupplies,
  kLists,
  kFieldHistory,
  kCount
};
using SettingsActionHandler = std::function<void(CWnd* parent)>;
void SetSettingsAction(SettingsAction action, SettingsActionHandler handler);
// Runs the action's handler; false when none is registered.
bool RunSettingsAction(SettingsAction action, CWnd* parent);
// True when the action has a handler.
bool HasSettingsAction(SettingsAction action);
// The action's handler (empty when none).
SettingsActionHandler GetSettingsAction(SettingsAction action);

// The services the pages and menu items ask.
struct SettingsServices {
  // True while a job is open (the jobs subsystem); none: no job.
  std::function<bool()> isJobOpen;
  // Implement switch test after the Advanced Logging page: enable then disable.
  std::function<void()> testImplementSwitch;

  // Device sync and the vehicle-location link. registerDevice returns 0 on
  // success or an error code; without it the sign-on answers 1 (no connection).
  std::function<void()> stopSync;
  std::function<int()> registerDevice;
  std::function<void()> startSync;
  std::function<void()> stopLink;
  std::function<bool(const std::string& host, const CString& deviceName, const CString& rootFolder)> startLink;

  // The guidance manager, while one exists: its swath patterns (name, bit) in
  // display order, and the external lightbar's brightness.
  std::function<bool()> hasGuidanceManager;
  std::function<std::vector<std::pair<CString, int>>()> swathPatterns;
  std::function<void(int level)> setLightbarBrightness;

  // The port and baud search: opened with a port, returns true with the port
  // and baud found. Without it the Comm page's own search runs.
  std::function<bool(CWnd* parent, int& port, int& baud)> autobaud;
};
SettingsServices& GetSettingsServices();
