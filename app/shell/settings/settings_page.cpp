/*
 * Runs what settings pages share: fitting the template to the screen, attaching the on-screen
 * keyboard, and the OK sequence, which derived pages fill in through their overrides.
 */
#include "app/shell/settings/settings_page.h"

#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"

namespace settings_ui {

CString LengthUnitName() {
  return GetUnitLabel(GetUnitTable()->FindById(IsMetric() ? unit_ids::kMeter : unit_ids::kFoot));
}

CString UnitLabel(const char16_t* metric, const char16_t* feet) { return TranslateText(IsMetric() ? metric : feet); }

}  // namespace settings_ui

CSettingsPage::CSettingsPage(const DialogTemplate& t, CWnd* parent) : CCeDialog(t.id, parent), m_template(t) {
  SetTemplate(&t);
}

BOOL CSettingsPage::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, m_template, 0, false);
  m_keyboardEdits.Attach(this, m_template);
  return TRUE;
}

void CSettingsPage::OnOK() {
  // Both refusals return before StoreValues, so the record stays untouched and the page open.
  if (!UpdateData(TRUE)) return;
  if (!CheckValues()) return;
  StoreValues();
  SaveAppSettings();
  AfterSave();
  EndDialog(IDOK);
}

