// The Variable Rate Layers dialog: binds the prescription (Rx) map and the
// application log of a variable-rate log, and holds "Log Without Control".
// Opened by the map document in one of five modes, some of which run an
// action at once and close.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/image_button.h"

class CMapDocument;
class CLayer;

constexpr UINT IDD_VRA_LAYERS = 1396;
// The dialog's own message that runs the mode's action once it is open.
constexpr UINT WM_VRA_LAYERS_DEFERRED = 0x7E9;

// Rx menu and log menu commands.
enum : UINT {
  kRxOpen = 1002,
  kRxLegend = 1003,
  kRxLabel = 1004,
  kRxClose = 1005,
  kLogNew = 2001,
  kLogOpen = 2002,
  kLogSave = 2003,
  kLogExport = 2004,
  kLogClose = 2005,
  kLogAttributes = 2006,
};

class CVraLayersDlg : public CCeDialog {
 public:
  CVraLayersDlg(CWnd* parent, CMapDocument* document, int mode);

  BOOL OnInitDialog() override;
  void OnRxMenu();
  void OnLogMenu();
  void OnLogWithoutControl();
  void OnBackgroundLayers();
  LRESULT OnDeferredAction(WPARAM, LPARAM);

  void OpenRxMap();
  void OpenJobRxMap();
  void RunRxCommand(UINT command);
  void RunLogCommand(UINT command);
  // The commands each menu offers now.
  std::vector<UINT> RxMenuCommands() const;
  std::vector<UINT> LogMenuCommands() const;

  // The application log of a prescription: "<base>.vgp" (with a job, the
  // Scouting folder's "<job>.vgp") when it exists, else that name less its
  // last four characters with "_<column>_app.vgp".
  static CString ApplicationLogPath(const CString& prescriptionPath, const CString& jobLogPath,
                                    const CString& columnName);

 protected:
  void FillLists();
  void UpdateRxEnable();
  bool HasRxItem() const;
  bool HasLogItem() const;
  bool JobOpen() const;
  UINT TrackMenu(int buttonId, const std::vector<UINT>& commands);
  DECLARE_MESSAGE_MAP()

  CMapDocument* m_document;
  int m_mode;
  BOOL m_logWithoutControl = FALSE;
  CImageButton m_rxMenuButton;
  CImageButton m_logMenuButton;
  CImageList m_images;  // the Rx map's icon, then the application log's
};

// Installs the dialog as the map document's Variable Rate Layers dialog.
void InstallVraLayersDialog();
