// The settings of a sampling grid in a three-page sheet (Setup: shape, size,
// sample point pattern and first sample id; Options: whether later grids ask;
// Export: formats and object types), and the First Sample ID dialog of the
// grid tool's Renum button. Every page checks its values when it is left.
#pragma once

#include "foundation/settings/app_settings.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"

constexpr UINT IDD_SAMPLE_GRID_CREATE = 1348;
constexpr UINT IDD_SAMPLE_GRID_OPTIONS = 4123;
constexpr UINT IDD_SAMPLE_GRID_EXPORT = 1349;
constexpr UINT IDD_FIRST_SAMPLE_ID = 1372;

class CSampleGridCreatePage : public CCePage {
 public:
  explicit CSampleGridCreatePage(CSampleGridSettings& settings);
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void ShowShapeControls();
  void OnShape();
  DECLARE_MESSAGE_MAP()

  CSampleGridSettings& m_settings;
  CKeyboardEdit m_sizeX, m_sizeY, m_startId;
};

class CSampleGridOptionsPage : public CCePage {
 public:
  explicit CSampleGridOptionsPage(CSampleGridSettings& settings);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  CSampleGridSettings& m_settings;
};

class CSampleGridExportPage : public CCePage {
 public:
  CSampleGridExportPage(CSampleGridSettings& settings, const CString& baseName);
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;
  void OnOK() override;
  // The export mode the boxes give (0: shapefile without an object type).
  int ModeFromBoxes();

 protected:
  void EnableTypes();
  DECLARE_MESSAGE_MAP()

  CSampleGridSettings& m_settings;
  CString m_baseName;
  CKeyboardEdit m_fileName;
};

class CSampleGridSheet {
 public:
  CSampleGridSheet(CWnd* parent, const CString& baseName);
  // 1 when the sheet ended with OK (the changed settings saved), else 2.
  int Run();
  bool IsChanged() const;
  CSampleGridSettings& Working() { return m_working; }

 private:
  CWnd* m_parent;
  CString m_baseName;
  CSampleGridSettings m_working, m_start;
};

class CFirstSampleIdDlg : public CCeDialog {
 public:
  explicit CFirstSampleIdDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  CKeyboardEdit m_edit;
};
