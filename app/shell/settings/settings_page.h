// The settings pages' common ground: the one OK sequence every page follows
// (read the controls with their range checks, the page's own checks, copy
// into the settings record, save, follow-up actions, close) and small helpers
// that reach a page's controls by id.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "platform/ui/controls.h"

namespace settings_ui {

void Enable(CWnd* dlg, int id, bool on);
void Show(CWnd* dlg, int id, bool on);
bool IsChecked(const CWnd* dlg, int id);
void SetChecked(CWnd* dlg, int id, bool on);
CString GetText(const CWnd* dlg, int id);
void SetText(CWnd* dlg, int id, const CString& text);

// Combo boxes and list boxes by id: entries with item data.
void ComboClear(CWnd* dlg, int id);
int ComboAdd(CWnd* dlg, int id, const CString& text, DWORD_PTR data);
int ComboCount(const CWnd* dlg, int id);
// Selects the entry with this item data; false (and no selection) when none has it.
bool ComboSelectData(CWnd* dlg, int id, DWORD_PTR data);
// The selected entry's item data, or `none` while nothing is selected.
long long ComboSelectedData(const CWnd* dlg, int id, long long none);
int ComboSelection(const CWnd* dlg, int id);
CString ComboSelectedText(const CWnd* dlg, int id);

// A translated message box owned by the page.
int Message(CWnd* owner, const char16_t* text, const char16_t* caption, UINT type);

// The name of the user's length unit: "meters" or "feet" as the program's
// quantities show it.
CString LengthUnitName();
// "meters" / "feet" from the page's own pair of texts.
CString UnitLabel(const char16_t* metric, const char16_t* feet);

// "COM%ld" followed by ": " and the friendly name when one is known.
CString PortLabel(int port, const CString& friendlyName);

}  // namespace settings_ui

// A settings page on a full-screen dialog.
class CSettingsPage : public CCeDialog {
 public:
  CSettingsPage(const DialogTemplate& t, CWnd* parent);

  BOOL OnInitDialog() override;
  // Controls into members (range checks), the page's checks, the members into
  // the settings record, the save, the follow-up; then the page closes.
  void OnOK() override;

 protected:
  // Runs after the controls were read; false keeps the page open.
  virtual bool CheckValues() { return true; }
  virtual void StoreValues() {}
  virtual void AfterSave() {}

  const DialogTemplate& m_template;
};

// A page of a settings property sheet.
class CSettingsSheetPage : public CCePage {
 public:
  CSettingsSheetPage(const DialogTemplate& t, const char16_t* tabTitle);
  BOOL OnInitDialog() override;

 protected:
  const DialogTemplate& m_template;
};
