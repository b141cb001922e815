/*
 * Lets the user pick a coordinate system, datum and zone for a shape file through three dependent
 * lists. A change runs downwards: the system refills the datums, and the datum refills the zones.
 * The picks are written straight through the caller's pointers while the dialog is open, not just
 * on OK, so the pointed-to values must outlive the dialog and may have changed after a Cancel. OK
 * closes the dialog only when each list that has entries also has a selection.
 */
#include "exchange/dialogs/coord_sys_dlg.h"

#include "foundation/hooks/hook_slot.h"
#include "foundation/text/translate.h"
#include "mapdoc/shapefile/shape_file.h"
#include "positioning/coords/coord_system.h"

namespace {

// A drop-down list takes no typed text, so a combo holds either one of its entries or no
// selection.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kReadOnly = ES_AUTOHSCROLL | ES_READONLY | WS_BORDER;

const DialogTemplate kShapeImportTemplate{
    IDD_SHAPE_IMPORT, u"#11501:Shape File Import", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#11507:File Properties", 4, 4, 148, 10},
        {-1, kStatic, SS_LEFT, u"#11502:File", 8, 20, 36, 10},
        {IDC_IMPORT_FILE, kEdit, kReadOnly, u"", 46, 18, 106, 13},
        {-1, kStatic, SS_LEFT, u"#11503:Type", 8, 36, 36, 10},
        {IDC_IMPORT_TYPE, kEdit, kReadOnly, u"", 46, 34, 106, 13},
        {-1, kStatic, SS_LEFT, u"#11508:Coordinates", 4, 56, 148, 10},
        {-1, kStatic, SS_LEFT, u"#11504:System", 8, 72, 36, 10},
        {IDC_COORD_SYSTEM, kComboBox, kList, u"", 46, 70, 106, 100},
        {-1, kStatic, SS_LEFT, u"#11505:Datum", 8, 90, 36, 10},
        {IDC_COORD_DATUM, kComboBox, kList, u"", 46, 88, 106, 60},
        {-1, kStatic, SS_LEFT, u"#11506:Zone", 8, 108, 36, 10},
        {IDC_COORD_ZONE, kComboBox, kList, u"", 46, 106, 106, 100},
    }};
DialogTemplateRegistrar g_shapeImport(kShapeImportTemplate);

}  // namespace

BEGIN_MESSAGE_MAP(CCoordSysDlgBase, CCeDialog)
  ON_CBN_SELCHANGE(IDC_COORD_SYSTEM, OnSystemChanged)
  ON_CBN_SELCHANGE(IDC_COORD_DATUM, OnDatumChanged)
END_MESSAGE_MAP()

CCoordSysDlgBase::CCoordSysDlgBase(UINT templateId, CWnd* parent, std::int32_t* system, std::int32_t* datum,
                                   std::int32_t* zone, const CString& path, const CString& typeText, bool noFileInfo)
    : CCeDialog(templateId, parent),
      m_noFileInfo(noFileInfo),
      m_system(system),
      m_datum(datum),
      m_zone(zone),
      m_path(path),
      m_typeText(typeText) {}

// Leaves code untouched when nothing is selected; ReadChoices relies on this to keep the caller's
// values while a list is still empty.
bool CCoordSysDlgBase::SelectedCode(int id, std::int32_t& code) {
  CComboBox& combo = Combo(id);
  const int at = combo.GetCurSel();
  if (at == CB_ERR) return false;
  code = static_cast<std::int32_t>(static_cast<INT_PTR>(combo.GetItemData(at)));
  return true;
}

void CCoordSysDlgBase::ReadChoices() {
  SelectedCode(IDC_COORD_SYSTEM, *m_system);
  SelectedCode(IDC_COORD_DATUM, *m_datum);
  SelectedCode(IDC_COORD_ZONE, *m_zone);
}

void CCoordSysDlgBase::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  if (!m_noFileInfo) {
    // "\maps\field.shp" shows as "field.shp"; a path without a backslash leaves the file box
    // empty. The name is a local copy, so the exchange can't alter m_path.
    const int slash = m_path.ReverseFind(u'\\');
    CString file = slash >= 0 ? m_path.Mid(slash + 1) : CString();
    DDX_Text(dx, IDC_IMPORT_FILE, file);
    DDX_Text(dx, IDC_IMPORT_TYPE, m_typeText);
  }
  if (GetDlgItem(IDC_COORD_SYSTEM)) ReadChoices();
}

BOOL CCoordSysDlgBase::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  FillCoordSystemCombo(Combo(IDC_COORD_SYSTEM), *m_system, false);
  // Filling a combo from code sends no CBN_SELCHANGE, so the chain is started by hand to fill the
  // datum and zone lists.
  OnSystemChanged();
  return TRUE;
}

void CCoordSysDlgBase::OnSystemChanged() {
  // The new system must be read before the datums are filled, since the fill works from *m_system.
  ReadChoices();
  const bool datums = FillDatumCombo(Combo(IDC_COORD_DATUM), *m_system, *m_datum);
  Combo(IDC_COORD_DATUM).EnableWindow(datums && Combo(IDC_COORD_DATUM).GetCount() > 0);
  // Called directly because refilling the datum list raises no notification, and the zones would
  // otherwise still belong to the former system.
  OnDatumChanged();
}

// Zones depend on both system and datum, so the choices are read again before the list is
// refilled. An empty list is disabled.
void CCoordSysDlgBase::OnDatumChanged() {
  ReadChoices();
  FillZoneCombo(Combo(IDC_COORD_ZONE), *m_system, *m_datum, *m_zone);
  Combo(IDC_COORD_ZONE).EnableWindow(Combo(IDC_COORD_ZONE).GetCount() > 0);
}

// An empty datum or zone list is no error: it means the system has none, and the caller gets datum
// 0 or zone -1 in place of a leftover value. A list with entries but no selection is refused with
// a message. The local code only receives the result of the test; ReadChoices has already stored
// the values.
bool CCoordSysDlgBase::ValidateCoordinates() {
  ReadChoices();
  auto refuse = [this](const char16_t* text) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(text), TranslateText(u"#10005007:Shape File Import"),
                MB_OK | MB_ICONEXCLAMATION);
    return false;
  };
  std::int32_t code = 0;
  if (!SelectedCode(IDC_COORD_SYSTEM, code)) return refuse(u"#10005006:Invalid system type.");
  if (Combo(IDC_COORD_DATUM).GetCount() > 0) {
    if (!SelectedCode(IDC_COORD_DATUM, code)) return refuse(u"#10005008:Invalid datum.");
  } else {
    *m_datum = 0;
  }
  if (Combo(IDC_COORD_ZONE).GetCount() > 0) {
    if (!SelectedCode(IDC_COORD_ZONE, code)) return refuse(u"#10005009:Invalid zone.");
  } else {
    *m_zone = -1;
  }
  return true;
}

void CCoordSysDlgBase::OnOK() {
  // A refusal leaves the dialog open so that the user can correct the choice.
  if (!ValidateCoordinates()) return;
  EndDialog(IDOK);
}

CShapeImportDlg::CShapeImportDlg(CWnd* parent, const CString& path, const CString& typeText, std::int32_t* system,
                                 std::int32_t* datum, std::int32_t* zone)
    : CCoordSysDlgBase(IDD_SHAPE_IMPORT, parent, system, datum, zone, path, typeText, false) {
  SetTemplate(&kShapeImportTemplate);
}

// Only the import member is replaced; the other shape file dialogs are kept. The references passed
// to the hook become the dialog's pointers, which is sound because DoModal returns before they go
// out of scope.
void InstallShapeImportDialog() {
  InstallScope scope("InstallShapeImportDialog");
  ShapefileDialogs dialogs = GetShapefileDialogs();
  dialogs.import = [](CWnd* owner, const CString& path, const CString& kindText, std::int32_t& system,
                      std::int32_t& datum, std::int32_t& zone) {
    CShapeImportDlg dialog(owner, path, kindText, &system, &datum, &zone);
    return dialog.DoModal() == IDOK;
  };
  SetShapefileDialogs(std::move(dialogs));
}
