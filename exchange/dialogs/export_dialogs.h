// The export dialogs: "Export Log File?" when a changed log closes, "Export
// File" (which types and where) and the shapefile dialog (which kinds of
// objects, boundaries as lines).
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "mapdoc/layers/layer.h"

constexpr UINT IDD_EXPORT_LOG = 1361;
constexpr UINT IDD_EXPORT_FILE = 1362;
constexpr UINT IDD_EXPORT_FORMAT = 4070;

// "Export Log File?".
constexpr int IDC_EXPORT_YES = 1340;
constexpr int IDC_EXPORT_NO = 1336;
constexpr int IDC_EXPORT_ALWAYS = 1339;
constexpr int IDC_EXPORT_NEVER = 1335;
constexpr int IDC_EXPORT_ASK = 1334;
// "Export File".
constexpr int IDC_EXPORT_SHAPEFILES = 101;
constexpr int IDC_EXPORT_MIF = 102;
constexpr int IDC_EXPORT_GPL = 103;
constexpr int IDC_EXPORT_GENERIC = 104;
constexpr int IDC_EXPORT_FOLDER = 105;
constexpr int IDC_EXPORT_BROWSE = 106;
// The shapefile dialog.
constexpr int IDC_EXPORT_AS_LINES = 1302;
constexpr int IDC_EXPORT_BOUNDARIES = 1303;
constexpr int IDC_EXPORT_PATHS = 1306;
constexpr int IDC_EXPORT_POINTS = 1307;
constexpr int IDC_EXPORT_BOUNDARIES_NAME = 1317;
constexpr int IDC_EXPORT_PATHS_NAME = 1321;
constexpr int IDC_EXPORT_POINTS_NAME = 1322;

class CExportLogDlg : public CCeDialog {
 public:
  // answer: 0 export, 1 do not; future: 0 always, 1 never, 2 ask. Both are
  // stored only on OK.
  CExportLogDlg(CWnd* parent, int* answer, int* future);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  int* m_answer;
  int* m_future;
};

class CExportFileDlg : public CCeDialog {
 public:
  CExportFileDlg(CWnd* parent, CLayer& layer, LayerExportChoices& choices);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnBrowse();
  DECLARE_MESSAGE_MAP()

 private:
  CLayer& m_layer;
  LayerExportChoices& m_choices;
};

class CExportFormatDlg : public CCeDialog {
 public:
  CExportFormatDlg(CWnd* parent, CLayer& layer, LayerExportChoices& choices);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnAsLines();
  DECLARE_MESSAGE_MAP()

 private:
  CLayer& m_layer;
  LayerExportChoices& m_choices;
};

// Makes layers and the map document run these dialogs.
void InstallExportDialogs();
