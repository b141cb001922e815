// The Device Setups dialog: lists the device setups of the device setups
// file (sensors or controllers), creates, edits and deletes them in the
// device setup sheet, and returns the one chosen.
#pragma once

#include <functional>

#include "foundation/ui/ce_dialog.h"
#include "vra/device_setups.h"

class CIniFile;

constexpr UINT IDD_DEVICE_SETUPS = 1397;

class CDeviceSetupsDlg : public CCeDialog {
 public:
  // selection: in, the setup to preselect (-2 or less: closing without a
  // choice is allowed); out, the chosen setup or -1. listMode: -1 the user
  // chooses with the radio buttons, 0 sensors, 1 controllers.
  CDeviceSetupsDlg(CWnd* parent, int* selection, int listMode, bool cropSensorsOnly, bool editable);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnNew();
  void OnEdit();
  void OnDelete();
  void OnAdvanced();
  void OnListMode();
  void OnSelChange() { UpdateButtons(); }

  const CDeviceSetupIndex& GetIndex() const { return m_setups; }
  // True when a setup passes the filter of the list mode.
  static bool Passes(int deviceType, int listMode, bool cropSensorsOnly);

 protected:
  void FillList();
  void UpdateButtons();
  int SelectedNumber() const;
  DECLARE_MESSAGE_MAP()

  int* m_selection;
  int m_listMode;
  bool m_cropSensorsOnly;
  bool m_editable;
  CDeviceSetupIndex m_setups;
  CIniFile* m_ini;
};

// Runs the dialog and saves the device setups file when it changed; the
// dialog's result.
INT_PTR RunDeviceSetupsDialog(CWnd* parent, int* selection, int listMode, bool cropSensorsOnly, bool editable);

// The Advanced VRA Options sheet, which the program installs (the settings
// subsystem is built after this one); without it Advanced does nothing.
void SetAdvancedVraOptionsRunner(std::function<void(CWnd* parent)> runner);
const std::function<void(CWnd* parent)>& GetAdvancedVraOptionsRunner();
