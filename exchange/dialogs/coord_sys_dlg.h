// The coordinate-system choice of a file: system, datum and zone combo boxes
// filled by the chosen system, with their checks (CCoordSysDlgBase), and the
// Shape File Import dialog that asks in which system a shapefile is written.
#pragma once

#include <cstdint>

#include "foundation/ui/ce_dialog.h"
#include "platform/ui/controls.h"

constexpr UINT IDD_SHAPE_IMPORT = 1385;
constexpr int IDC_IMPORT_FILE = 101;
constexpr int IDC_IMPORT_TYPE = 102;
constexpr int IDC_COORD_SYSTEM = 103;
constexpr int IDC_COORD_DATUM = 104;
constexpr int IDC_COORD_ZONE = 105;

class CCoordSysDlgBase : public CCeDialog {
 public:
  // noFileInfo: the dialog shows no file name and type (the prescription
  // dialogs); the three choices are the caller's, preselected and set on OK.
  CCoordSysDlgBase(UINT templateId, CWnd* parent, std::int32_t* system, std::int32_t* datum, std::int32_t* zone,
                   const CString& path, const CString& typeText = CString(), bool noFileInfo = false);

  BOOL OnInitDialog() override;
  void OnOK() override;
  // The checks of OK; false (with the message shown) keeps the dialog open.
  bool ValidateCoordinates();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnSystemChanged();
  void OnDatumChanged();
  DECLARE_MESSAGE_MAP()

  CComboBox& Combo(int id) { return *static_cast<CComboBox*>(GetDlgItem(id)); }
  // The selected entry's code of a combo box; false without a selection.
  bool SelectedCode(int id, std::int32_t& code);
  void ReadChoices();

  bool m_noFileInfo;
  std::int32_t* m_system;
  std::int32_t* m_datum;
  std::int32_t* m_zone;
  CString m_path;
  CString m_typeText;
};

class CShapeImportDlg : public CCoordSysDlgBase {
 public:
  CShapeImportDlg(CWnd* parent, const CString& path, const CString& typeText, std::int32_t* system,
                  std::int32_t* datum, std::int32_t* zone);
};

// Makes the shapefile reader ask with the Shape File Import dialog.
void InstallShapeImportDialog();
