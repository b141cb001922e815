// The settings pages' common ground: the one OK sequence every page follows
// (read the controls with their range checks, the page's own checks, copy
// into the settings record, save, follow-up actions, close) and small helpers
// that reach a page's controls by id.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/dialog_controls.h"
#include "foundation/ui/keyboard_edits.h"
#include "platform/ui/controls.h"

namespace settings_ui {

using namespace ui_controls;

// The name of the user's length unit: "meters" or "feet" as the program's
// quantities show it.
CString LengthUnitName();
// "meters" / "feet" from the page's own pair of texts.
CString UnitLabel(const char16_t* metric, const char16_t* feet);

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
  // The caption the on-screen keyboard of an edit box shows (set in the
  // constructor); an edit without one shows the text of its label.
  void SetKeyboardCaption(int id, const char16_t* caption) { m_keyboardEdits.SetCaption(id, caption); }

  const DialogTemplate& m_template;
  // Every edit box of the page opens the on-screen keyboard when tapped.
  CKeyboardEditSet m_keyboardEdits;
};
