// The display and general settings pages: the 3D view, the high-resolution
// display option, the keyboard, the language, the warnings, and the map's
// data items with their picker.
#pragma once

#include <cstdint>

#include "app/shell/settings/settings_page.h"

constexpr UINT IDD_3D_VIEW = 4094;
constexpr UINT IDD_ADVANCED_DISPLAY = 2342;
constexpr UINT IDD_KEYBOARD_SETTINGS = 4115;
constexpr UINT IDD_LANGUAGE_SETTINGS = 4142;
constexpr UINT IDD_ERRORS_WARNINGS = 1383;
constexpr UINT IDD_MAP_DISPLAY_LIST = 4109;
constexpr UINT IDD_SELECT_DATA_ITEM = 4110;

class C3DViewPage : public CSettingsPage {
 public:
  explicit C3DViewPage(CWnd* parent);
  // The shown whole number of a stored distance in decimetres, and back.
  static int ToShown(double stored);
  static double ToStored(int shown);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;

  int m_maxDist, m_elevation, m_offset, m_cursorSize, m_filled;
};

class CAdvancedDisplayPage : public CSettingsPage {
 public:
  explicit CAdvancedDisplayPage(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;
  int m_highRes;
};

class CKeyboardSettingsPage : public CSettingsPage {
 public:
  explicit CKeyboardSettingsPage(CWnd* parent);
  // The registry key of the shell's input-panel exclusion list.
  static constexpr const char16_t* kExclusionKey = u"Software\\Microsoft\\TabletTip\\DisableInPlace";

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void AfterSave() override;
};

class CLanguageSettingsPage : public CSettingsPage {
 public:
  CLanguageSettingsPage(CWnd* parent, bool restartNotice);

 protected:
  BOOL OnInitDialog() override;
  void StoreValues() override;
  void AfterSave() override;
  bool m_restartNotice;
};

class CErrorsWarningsPage : public CSettingsPage {
 public:
  explicit CErrorsWarningsPage(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void StoreValues() override;
  int m_flash, m_beep, m_logBeep, m_confirmClose;
};

// Edits the data-item catalog's display templates in place; OK writes them.
class CMapDisplayListPage : public CSettingsPage {
 public:
  explicit CMapDisplayListPage(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void ShowSlots();
  int m_template = 0;
};

class CSelectDataItemDlg : public CSettingsPage {
 public:
  CSelectDataItemDlg(CWnd* parent, int templateIndex, std::int32_t& itemId);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::int32_t& m_itemId;
  CTreeCtrl m_tree;

 public:
  CTreeCtrl& Tree() { return m_tree; }
};
