// The Background Layers dialog: the map document's background layers in
// drawing order (the top layer first), moved, opened and closed, with the
// field-boundary layer switched on or off; and the Field Layers dialog, the
// background files that the project's "Backgrounds.xml" names for a field.
#pragma once

#include <vector>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/image_button.h"
#include "platform/ui/controls.h"

class CLayer;
class CMapDocument;

constexpr UINT IDD_BACKGROUND_LAYERS = 4064;
constexpr UINT IDD_FIELD_LAYERS = 4118;
constexpr int IDC_BACKGROUND_LIST = 201;
constexpr int IDC_LAYER_MENU = 210;
constexpr int IDC_MOVE_TOP = 211;
constexpr int IDC_MOVE_UP = 212;
constexpr int IDC_MOVE_DOWN = 213;
constexpr int IDC_MOVE_BOTTOM = 214;
constexpr int IDC_SHOW_BOUNDARY = 301;
constexpr int IDC_FIELD_LAYER_LIST = 101;

// The layer menu's commands.
constexpr UINT ID_LAYER_OPEN = 2002;
constexpr UINT ID_LAYER_LEGEND = 2003;
constexpr UINT ID_LAYER_LABEL = 2004;
constexpr UINT ID_LAYER_CLOSE = 2005;
constexpr UINT ID_LAYER_CLOSE_ALL = 2006;
constexpr UINT ID_LAYER_FIELD_LAYERS = 2007;

// The buttons' pictures.
constexpr UINT IDB_LAYER_MENU_BTN = 1096;
constexpr UINT IDB_MOVE_TOP_BTN = 1135;
constexpr UINT IDB_MOVE_UP_BTN = 1137;
constexpr UINT IDB_MOVE_DOWN_BTN = 1133;
constexpr UINT IDB_MOVE_BOTTOM_BTN = 1131;
// Makes the pictures above loadable (the layer menu button is shared with
// the Variable Rate Layers dialog).
void AddLayerButtonPictures();

class CBackgroundLayersDialog : public CCeDialog {
 public:
  CBackgroundLayersDialog(CWnd* parent, CMapDocument& document);
  ~CBackgroundLayersDialog() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  // Refills the list; true when a field-boundary layer exists or a row was added.
  bool FillList();
  // The layer of the first selected row (remembered for the next fill).
  CLayer* GetSelectedLayer();
  CListCtrl& List() { return m_list; }
  // Runs one of the layer menu's commands.
  void RunCommand(UINT command);
  // The commands the layer menu offers now, in order (0 for a separator).
  std::vector<UINT> MenuCommands();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnLayerMenu();
  void OnTop();
  void OnUp();
  void OnDown();
  void OnBottom();
  DECLARE_MESSAGE_MAP()

 private:
  void Move(void (CMapDocument::*move)(CLayer*));
  void OpenFieldLayers();

  CMapDocument& m_document;
  CLayer* m_selected = nullptr;
  CListCtrl m_list;
  CImageList m_images;
  CImageButton m_buttons[5];
  int m_showBoundary;
};

class CFieldLayersDlg : public CCeDialog {
 public:
  CFieldLayersDlg(CWnd* parent, std::int32_t fieldId, std::vector<CString>& names);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void FillList();
  CListCtrl& List() { return m_list; }

 private:
  std::int32_t m_fieldId;
  std::vector<CString>& m_names;
  CListCtrl m_list;
  CImageList m_images;
};

// Makes the map document run these dialogs.
void InstallBackgroundLayerDialogs();
