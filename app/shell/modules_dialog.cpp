/*
 * Shows the stored module mask as six check boxes and writes it back on OK. OnInitDialog spreads
 * the mask over the boxes, ApplyDependencies ticks and locks those that other ticked boxes
 * require, at opening and after a tap that can change this, and CheckedMask gathers the bits for
 * OnOK. Until then the boxes alone hold the user's edits.
 */
#include "app/shell/modules_dialog.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/module_eval.h"
#include "foundation/settings/modules.h"

namespace {

const DialogTemplate kModulesTemplate{
    IDD_MODULES,
    u"#10054653:Enable/Disable Modules",
    WS_POPUP,
    156,
    115,
    u"MS Sans Serif",
    8,
    {
        {-1, kButton, BS_GROUPBOX, u"#10054658:Modules", 4, 4, 148, 96},
        {IDC_MODULE_FIELD_RECORDS, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054848:Field Records", 12, 16, 130, 12},
        {IDC_MODULE_MAPPING, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054849:Mapping", 12, 30, 130, 12},
        {IDC_MODULE_ATTRIBUTE_MAPPING, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054850:Mapping with Attributes", 12,
         44, 130, 12},
        {IDC_MODULE_VRA, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054656:VRA", 12, 58, 130, 12},
        {IDC_MODULE_MULTI_PRODUCT_VRA, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054657:Multi-Product VRA", 12, 72,
         130, 12},
        {IDC_MODULE_REAL_TIME_VRA, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054659:Real-Time VRA", 12, 86, 130, 12},
    }};
DialogTemplateRegistrar g_modulesTemplate(kModulesTemplate);

struct BoxBit {
  UINT id;
  int bit;
};
// OnInitDialog and CheckedMask both run over this table, so a module missing here would open
// unticked and lose its bit on OK.
constexpr BoxBit kBoxes[] = {
    {IDC_MODULE_FIELD_RECORDS, kModuleFieldRecords},   {IDC_MODULE_MAPPING, kModuleMapping},
    {IDC_MODULE_ATTRIBUTE_MAPPING, kModuleAttributeMapping}, {IDC_MODULE_VRA, kModuleVra},
    {IDC_MODULE_MULTI_PRODUCT_VRA, kModuleMultiProductVra}, {IDC_MODULE_REAL_TIME_VRA, kModuleRealTimeVra},
};

}  // namespace

// Field Records and Mapping need no handler, as ApplyDependencies tests neither of them.
BEGIN_MESSAGE_MAP(CModulesDlg, CCeDialog)
  ON_BN_CLICKED(IDC_MODULE_VRA, OnDependentClicked)
  ON_BN_CLICKED(IDC_MODULE_MULTI_PRODUCT_VRA, OnDependentClicked)
  ON_BN_CLICKED(IDC_MODULE_REAL_TIME_VRA, OnDependentClicked)
  ON_BN_CLICKED(IDC_MODULE_ATTRIBUTE_MAPPING, OnDependentClicked)
END_MESSAGE_MAP()

CModulesDlg::CModulesDlg(CWnd* parent) : CCeDialog(IDD_MODULES, parent) { SetTemplate(&kModulesTemplate); }

// The leading :: reaches the global function; without it this method would call itself without
// end.
void CModulesDlg::ApplyModuleSettings() { ::ApplyModuleSettings(); }

BOOL CModulesDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kModulesTemplate, 0, false);
  const int mask = GetAppSettings()->m_userPrefs.m_Modules;
  // A negative mask counts as no module: -1 has every bit set and would otherwise tick all six
  // boxes.
  for (const BoxBit& b : kBoxes) CheckDlgButton(b.id, mask >= 0 && (mask & b.bit) ? BST_CHECKED : BST_UNCHECKED);
  ApplyDependencies();
  return TRUE;
}

void CModulesDlg::ApplyDependencies() {
  auto checked = [&](UINT id) { return IsDlgButtonChecked(id) == BST_CHECKED; };
  auto lock = [&](UINT id, bool locked) {
    if (locked) CheckDlgButton(id, BST_CHECKED);
    if (CWnd* box = GetDlgItem(id)) box->EnableWindow(locked ? FALSE : TRUE);
  };
  // VRA is settled first because the Mapping line reads its new state: a tick on Real-Time VRA
  // ticks VRA here, which then ticks Mapping. Unlocking only enables a box again, so its tick
  // stays.
  lock(IDC_MODULE_VRA, checked(IDC_MODULE_MULTI_PRODUCT_VRA) || checked(IDC_MODULE_REAL_TIME_VRA));
  lock(IDC_MODULE_MAPPING, checked(IDC_MODULE_VRA) || checked(IDC_MODULE_ATTRIBUTE_MAPPING));
}

void CModulesDlg::OnDependentClicked() { ApplyDependencies(); }

// Reads the ticks and not the enabled state, so modules that are forced on and locked are in the
// mask too.
int CModulesDlg::CheckedMask() {
  int mask = 0;
  for (const BoxBit& b : kBoxes)
    if (IsDlgButtonChecked(b.id) == BST_CHECKED) mask |= b.bit;
  return mask;
}

void CModulesDlg::OnOK() {
  // The boxes are read while the dialog still stands, before the base class's OnOK ends it.
  GetAppSettings()->m_userPrefs.m_Modules = CheckedMask();
  SaveAppSettings();
  ::ApplyModuleSettings();
  CCeDialog::OnOK();
}
