/*
 * Runs the dialogs for the measurement system, the custom area unit and the coordinate system.
 * Unit lists come from the built-in unit table, filtered by category and by metric or US, and
 * carry unit ids as entry data. Lists that depend on one another are refilled in a chain: the
 * system fills the area and length units and the length unit fills the cutoff units, just as the
 * coordinate system fills the datums and the datum fills the zones. The custom unit dialog opens
 * from the measurement page, which rereads the settings when it closes with OK. Storing new units
 * also converts the guidance's last swath width, and AfterSave then announces the units on the
 * message bus.
 */
#include "app/shell/settings/measurement_pages.h"

#include <cmath>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "positioning/coords/coord_system.h"

using namespace settings_ui;

namespace {

// A drop-down list takes no typed text, so it holds either one of its entries or no selection at
// all; the code below handles both.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// Stands for a list without a selection. It has to be a value that no real unit id uses.
constexpr DWORD kNoUnit = 0x80000000u;

// The lower controls read as one sentence: Display length as [106] after [107] [203], where 203
// repeats the chosen length unit. Button 301 shows the custom unit's name as its caption.
const DialogTemplate kMeasurementTemplate{
    IDD_MEASUREMENT_SYSTEM, u"#10501:Measurement System", WS_POPUP, 156, 140, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#10508:Units", 4, 2, 148, 26},
        {101, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#10502:US - English", 10, 13, 70, 12},
        {102, kButton, BS_AUTORADIOBUTTON, u"#10503:Metric", 84, 13, 60, 12},
        {-1, kStatic, SS_LEFT, u"#18187:Area units:", 6, 34, 60, 10},
        {103, kComboBox, kList, u"", 70, 32, 80, 80},
        // Two lines: the label is wider than its column on the narrow screen.
        {-1, kStatic, SS_LEFT, u"#18304:Custom Area units:", 6, 48, 62, 18},
        {301, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 70, 48, 80, 14},
        {-1, kStatic, SS_LEFT, u"#18188:Length units:", 6, 68, 60, 10},
        {104, kComboBox, kList, u"", 70, 66, 80, 80},
        {105, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"", 6, 86, 10, 12},
        {201, kStatic, SS_LEFT, u"#18189:Display length as", 18, 88, 60, 10},
        {106, kComboBox, kList, u"", 80, 86, 70, 80},
        {202, kStatic, SS_LEFT, u"#18190:after", 18, 104, 30, 10},
        {107, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u"", 50, 102, 40, 12},
        {203, kStatic, SS_LEFT, u"", 94, 104, 56, 10},
    }};
DialogTemplateRegistrar g_measurement(kMeasurementTemplate);

// The last row reads as an equation, "1 name = number unit", made of 102, 103 and 104.
const DialogTemplate kCustomTemplate{IDD_CUSTOM_MEASUREMENT, u"#18308:Custom Measurement", WS_POPUP, 156, 70,
                                     u"MS Sans Serif", 8,
                                     {
                                         {1309, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18309:Use Custom Area Units", 6,
                                          4, 146, 12},
                                         {1310, kStatic, SS_LEFT, u"#18310:Name", 6, 22, 40, 10},
                                         {101, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u"", 50, 20, 100, 12},
                                         {102, kStatic, SS_LEFT, u"", 6, 40, 60, 10},
                                         {103, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u"", 66, 38, 40, 12},
                                         {104, kComboBox, kList, u"", 110, 38, 42, 80},
                                     }};
DialogTemplateRegistrar g_custom(kCustomTemplate);

const DialogTemplate kCoordinateTemplate{IDD_COORDINATE_SYSTEM, u"#15401:Coordinate System", WS_POPUP, 156, 70,
                                         u"MS Sans Serif", 8,
                                         {
                                             {-1, kButton, BS_GROUPBOX, u"#15405:Coordinates", 4, 2, 148, 60},
                                             {-1, kStatic, SS_LEFT, u"#15402:System", 10, 14, 40, 10},
                                             {103, kComboBox, kList, u"", 50, 12, 98, 80},
                                             {204, kStatic, SS_LEFT, u"#15403:Datum", 10, 30, 40, 10},
                                             {104, kComboBox, kList, u"", 50, 28, 98, 80},
                                             {205, kStatic, SS_LEFT, u"#15404:Zone", 10, 46, 40, 10},
                                             {105, kComboBox, kList, u"", 50, 44, 98, 80},
                                         }};
DialogTemplateRegistrar g_coordinate(kCoordinateTemplate);

// The system's units: the built-in units of this module's own table, filled
// whenever it is empty. They are there whether or not a job's project (whose
// Units list may not be loaded yet) is current, so the lists never come up
// empty.
CStaticUnitTable& SystemUnits() {
  CStaticUnitTable& table = GetStaticUnitTable();
  if (table.GetRecordCount() == 0) BuildBuiltInUnitTable(table);
  return table;
}

// The units of a category for a system: the system's own and those of both,
// in ascending id order.
std::vector<const CUnitRecord*> UnitsOf(const char16_t* category, bool metric) {
  // The pointers are borrowed from the unit table, which keeps ownership. Use them at once and do
  // not hold them across a rebuild of the table.
  std::vector<const CUnitRecord*> units;
  for (const auto& u : SystemUnits().GetUnits()) {
    if (!u || u->GetType() != category) continue;
    if (u->GetMetric() == (metric ? kUnitMetric : kUnitCustomary) || u->GetMetric() == kUnitEither) units.push_back(u.get());
  }
  std::sort(units.begin(), units.end(), [](const CUnitRecord* a, const CUnitRecord* b) { return a->GetId() < b->GetId(); });
  return units;
}

// Fills a unit combo and selects `current`, else the entry of the default's text.
void FillUnits(CWnd* dlg, int id, const char16_t* category, bool metric, int current, const char16_t* metricDefault,
               const char16_t* usDefault) {
  ComboClear(dlg, id);
  for (const CUnitRecord* u : UnitsOf(category, metric)) ComboAdd(dlg, id, u->GetDesc(), u->GetId());
  // The cast through DWORD keeps an id with its top bit set from being sign-extended where
  // DWORD_PTR has 64 bits, which would stop it from matching the entry's data.
  if (ComboSelectData(dlg, id, static_cast<DWORD_PTR>(static_cast<DWORD>(current)))) return;
  // The default is found by its translated text, not by its id, so it matches only if the unit's
  // description reads exactly the same.
  const CString fallback = TranslateText(metric ? metricDefault : usDefault);
  for (int i = 0; i < ComboCount(dlg, id); ++i) {
    // The text helper reads the selected entry, so each entry is selected in turn to compare it.
    // Setting the selection from code sends no change notification, so no handler runs during the
    // search.
    dlg->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(i));
    if (ComboSelectedText(dlg, id) == fallback) return;
  }
  // Without this the last entry tried would stay selected and look like the user's choice.
  dlg->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(-1));
}

// Gives the id as the int the settings use. Without a selection it returns kNoUnit converted to
// int, so callers must compare against that same conversion.
int SelectedUnit(CWnd* dlg, int id) {
  return static_cast<int>(static_cast<DWORD>(ComboSelectedData(dlg, id, kNoUnit)));
}

}  // namespace

// ---- measurement system -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMeasurementSystemPage, CSettingsPage)
  ON_BN_CLICKED(101, OnSystem)
  ON_BN_CLICKED(102, OnSystem)
  ON_CBN_SELCHANGE(104, FillCutoffList)
  ON_BN_CLICKED(105, OnCutoffBox)
  ON_BN_CLICKED(301, OnCustom)
END_MESSAGE_MAP()

CMeasurementSystemPage::CMeasurementSystemPage(CWnd* parent) : CSettingsPage(kMeasurementTemplate, parent) {
  SetKeyboardCaption(107, u"#18190:after");
}

// Reads the button, not the stored setting, so the lists follow a choice that has not been saved
// yet.
bool CMeasurementSystemPage::Metric() const { return IsChecked(this, 102); }

BOOL CMeasurementSystemPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CUserPrefs& p = GetAppSettings()->m_userPrefs;
  // Has to precede FillUnitLists, which asks Metric() which units to offer.
  CheckRadioButton(101, 102, p.m_IsMetric ? 102 : 101);
  SetText(this, 301, p.m_CustName);
  // A cutoff of 0 means the feature is off. The box is set before the lists are filled because
  // FillCutoffList may have to clear it again.
  SetChecked(this, 105, p.m_DistCutoff != 0);
  CString cutoff;
  cutoff.Format(u"%ld", static_cast<long>(p.m_DistCutoff));
  SetText(this, 107, cutoff);
  FillUnitLists();
  return TRUE;
}

// Each list starts from the stored unit, so a selection not yet stored is not carried over. If the
// stored unit is absent from the new system's list, hectares and meters or acres and feet are
// chosen. The cutoff list comes last because it depends on the length unit just selected.
void CMeasurementSystemPage::FillUnitLists() {
  const CUserPrefs& p = GetAppSettings()->m_userPrefs;
  FillUnits(this, 103, u"area", Metric(), p.m_AreaUnits, u"#10048572:hectares", u"#10048570:acres");
  FillUnits(this, 104, u"length", Metric(), p.m_LengthUnits, u"#10048910:meters", u"#10048906:feet");
  FillCutoffList();
}

// Only units with a greater conversion factor than the chosen length unit are offered, since the
// point is to switch to a larger unit for long distances. Without a length unit the list stays
// empty.
void CMeasurementSystemPage::FillCutoffList() {
  ComboClear(this, 106);
  const CUnitRecord* length = SystemUnits().FindById(static_cast<DWORD>(SelectedUnit(this, 104)));
  if (length) {
    for (const CUnitRecord* u : UnitsOf(u"length", Metric()))
      if (u->GetUnitConv() > length->GetUnitConv()) ComboAdd(this, 106, u->GetDesc(), u->GetId());
  }
  // If the stored cutoff unit is not among the larger units, the first entry, the one with the
  // lowest id, takes its place.
  if (!ComboSelectData(this, 106, static_cast<DWORD_PTR>(static_cast<DWORD>(GetAppSettings()->m_userPrefs.m_CutoffLengthUnits))) &&
      ComboCount(this, 106) > 0)
    SendDlgItemMessage(106, CB_SETCURSEL, 0);
  // With no larger unit to switch to, the box is cleared and locked, and StoreValues then writes a
  // cutoff of 0. When units are available again the box is unlocked but not ticked.
  if (ComboCount(this, 106) == 0) {
    SetChecked(this, 105, false);
    Enable(this, 105, false);
  } else {
    Enable(this, 105, true);
  }
  SetText(this, 203, length ? length->GetDesc() : CString());
  // Clearing the box from code triggers no click, so the dependent fields are brought into line
  // here.
  OnCutoffBox();
}

void CMeasurementSystemPage::OnCutoffBox() {
  const bool on = IsChecked(this, 105);
  for (int id : {106, 107, 201, 202, 203}) Enable(this, id, on);
}

void CMeasurementSystemPage::OnSystem() { FillUnitLists(); }

void CMeasurementSystemPage::OnCustom() {
  CCustomMeasurementDlg custom(this);
  // After a cancel the settings are as they were, so nothing needs refreshing. After OK the new
  // name is read from the settings for the button's caption.
  if (custom.DoModal() != IDOK) return;
  FillUnitLists();
  SetText(this, 301, GetAppSettings()->m_userPrefs.m_CustName);
}

// Only checks that the text is a whole number. No member receives it; StoreValues parses the field
// itself.
void CMeasurementSystemPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDV_NumberText(dx, 107, NumberText::kWhole);
}

void CMeasurementSystemPage::StoreValues() {
  CUserPrefs& p = GetAppSettings()->m_userPrefs;
  // The guidance's last swath width is kept in the display's length unit:
  // a change of unit converts it, so 60 ft are offered as 18.29 m, never as
  // 60 m.
  const CQuantity swathLength(-1.0, unit_ids::kFoot);
  // Must be taken before the setters below, because the old width can only be converted if the
  // unit it was kept in is still known.
  const DWORD swathUnitBefore = GetDisplayLengthUnit(swathLength);
  // A list without a choice keeps the stored unit: "no unit" is never stored.
  if (const int area = SelectedUnit(this, 103); area != static_cast<int>(kNoUnit)) SetAreaUnit(p, area);
  if (const int length = SelectedUnit(this, 104); length != static_cast<int>(kNoUnit)) SetLengthUnit(p, length);
  if (const int cutoff = SelectedUnit(this, 106); cutoff != static_cast<int>(kNoUnit)) SetDistanceUnit(p, cutoff);
  // A clear box is stored as 0 whatever the field holds. A ticked box with 0 in the field is
  // stored the same way and so comes back clear.
  p.m_DistCutoff = IsChecked(this, 105) ? ParseIntegerPart(GetText(this, 107).GetString()) : 0;
  p.m_IsMetric = Metric();
  const DWORD swathUnitAfter = GetDisplayLengthUnit(swathLength);
  double& swathWidth = GetAppSettings()->m_guidance.m_LastSwathWidth;
  // A width of 0 has nothing to convert, and an unchanged unit leaves the number exactly as it
  // was, free of rounding.
  if (swathUnitAfter != swathUnitBefore && swathWidth != 0.0) {
    const CQuantity converted = CQuantity(swathWidth, swathUnitBefore).ConvertTo(swathUnitAfter);
    // The result is accepted only if it really is in the new unit; otherwise the old number stays.
    if (converted.GetUnitId() == swathUnitAfter) swathWidth = converted.GetValue();
  }
}

// Depends on StoreValues having run, since it sends the system from the settings and not from the
// buttons: 1 for metric, 0 for US.
void CMeasurementSystemPage::AfterSave() {
  CMessageBus::Send(BusUnitsApplied, 1, GetAppSettings()->m_userPrefs.m_IsMetric ? 1 : 0);
}

// ---- custom measurement -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomMeasurementDlg, CSettingsPage)
  ON_BN_CLICKED(1309, OnUse)
  ON_EN_CHANGE(101, OnName)
END_MESSAGE_MAP()

CCustomMeasurementDlg::CCustomMeasurementDlg(CWnd* parent) : CSettingsPage(kCustomTemplate, parent) {}

// Square metres in one unit; a square foot is 0.3048 x 0.3048 = 0.09290304. The result 0 marks a
// unit without a factor, and callers must test for it before dividing.
double CCustomMeasurementDlg::AreaFactor(int unitId) {
  switch (static_cast<DWORD>(unitId)) {
    case unit_ids::kHectare: return 10000.0;
    case unit_ids::kAcre: return 4046.85642;
    case unit_ids::kDekare: return 1000.0;
    case unit_ids::kSquareFoot: return 0.09290304;
    default: return 0.0;
  }
}

BOOL CCustomMeasurementDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CUserPrefs& p = GetAppSettings()->m_userPrefs;
  // There is no separate flag: a custom unit counts as in use when it has a name.
  SetChecked(this, 1309, !p.m_CustName.IsEmpty());
  SetText(this, 101, p.m_CustName);
  FillUnits(this, 104, u"area", p.m_IsMetric, p.m_CustUnit, u"#10048572:hectares", u"#10048570:acres");
  const double factor = AreaFactor(p.m_CustUnit);
  // The conversion is kept in square metres and shown in the chosen unit: 20234.2821 with acres
  // gives 20234.2821 / 4046.85642 = 5. Without a factor the stored number is shown as it is.
  double shown = factor > 0 ? p.m_CustConversion / factor : p.m_CustConversion;
  RoundToDecimalsByText(shown, 5);
  CString text;
  text.Format(u"%.5lf", shown);
  SetText(this, 103, text);
  OnName();
  OnUse();
  return TRUE;
}

// Runs on every change of the name, so the label follows the typing: the name "Plot" gives "1 Plot
// = ".
void CCustomMeasurementDlg::OnName() {
  CString label;
  label.Format(u"1 %s = ", GetText(this, 101).GetString());
  SetText(this, 102, label);
}

void CCustomMeasurementDlg::OnUse() {
  const bool on = IsChecked(this, 1309);
  for (int id : {1310, 101, 102, 103, 104}) Enable(this, id, on);
}

// Checks that the number is a decimal before StoreValues parses the same text.
void CCustomMeasurementDlg::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDV_NumberText(dx, 103, NumberText::kDecimal);
}

void CCustomMeasurementDlg::StoreValues() {
  CUserPrefs& p = GetAppSettings()->m_userPrefs;
  if (IsChecked(this, 1309)) {
    const int unit = SelectedUnit(this, 104);
    const double factor = AreaFactor(unit);
    const double shown = ParseDecimal(GetText(this, 103).GetString());
    p.m_CustUnit = unit;
    // The reverse of the division in OnInitDialog: 2.5 hectares are stored as 2.5 x 10000 = 25000
    // square metres. Both places must use the same factors, or the value would drift each time the
    // dialog is confirmed.
    p.m_CustConversion = factor > 0 ? shown * factor : shown;
    p.SetCustName(GetText(this, 101));
  } else {
    // The empty name is what switches the custom unit off. m_CustUnit is left alone, so the same
    // unit is offered when the dialog is opened again.
    p.m_CustConversion = 0;
    p.SetCustName(CString());
  }
}

// ---- coordinate system ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCoordinateSystemPage, CSettingsPage)
  ON_CBN_SELCHANGE(103, OnSystem)
  ON_CBN_SELCHANGE(104, OnDatum)
END_MESSAGE_MAP()

CCoordinateSystemPage::CCoordinateSystemPage(CWnd* parent) : CSettingsPage(kCoordinateTemplate, parent) {}

BOOL CCoordinateSystemPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // The three list members must be attached to their controls before the fill functions are given
  // them.
  m_system.SubclassDlgItem(103, this);
  m_datum.SubclassDlgItem(104, this);
  m_zone.SubclassDlgItem(105, this);
  const CDisplaySettings& d = GetAppSettings()->m_display;
  FillCoordSystemCombo(m_system, d.m_LatLongStyle, true);
  OnSystem();
  return TRUE;
}

// A new system invalidates the datum and the zone, so it refills the datums and then goes on to
// OnDatum for the zones. Where there are no datums the list is hidden, while its label is only
// greyed.
void CCoordinateSystemPage::OnSystem() {
  const CDisplaySettings& d = GetAppSettings()->m_display;
  const int system = static_cast<int>(ComboSelectedData(this, 103, 0));
  const bool datums = FillDatumCombo(m_datum, system, d.m_GCTPDatum);
  Show(this, 104, datums);
  Enable(this, 204, datums);
  OnDatum();
}

// Zones depend on both the system and the datum, so both are read again from the lists. An absent
// selection counts as 0. Without zones, the list and its label are both hidden.
void CCoordinateSystemPage::OnDatum() {
  const CDisplaySettings& d = GetAppSettings()->m_display;
  const int system = static_cast<int>(ComboSelectedData(this, 103, 0));
  const int datum = static_cast<int>(ComboSelectedData(this, 104, 0));
  const bool zones = FillZoneCombo(m_zone, system, datum, d.m_GCTPZone);
  Show(this, 105, zones);
  Show(this, 205, zones);
}

// Besides checking, this copies the selections into the id members that StoreValues writes, so it
// must have returned true before StoreValues runs. Each failure shows a message and stops at the
// first list that lacks a choice.
bool CCoordinateSystemPage::CheckValues() {
  const char16_t* caption = u"#10005007:Shape File Import";
  if (ComboSelection(this, 103) < 0) {
    Message(this, u"#10005006:Invalid system type.", caption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_systemId = static_cast<int>(ComboSelectedData(this, 103, 0));
  // An empty list is valid, because some systems may have no datum to choose; only a filled list
  // without a selection is refused. The zone is treated the same way.
  if (ComboCount(this, 104) > 0 && ComboSelection(this, 104) < 0) {
    Message(this, u"#10005008:Invalid datum.", caption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_datumId = ComboCount(this, 104) > 0 ? static_cast<int>(ComboSelectedData(this, 104, 0)) : 0;
  if (ComboCount(this, 105) > 0 && ComboSelection(this, 105) < 0) {
    Message(this, u"#10005009:Invalid zone.", caption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // A system without zones stores -1, while a missing datum is stored as 0 above.
  m_zoneId = ComboCount(this, 105) > 0 ? static_cast<int>(ComboSelectedData(this, 105, -1)) : -1;
  return true;
}

// Writes the ids gathered by the last CheckValues and does not look at the lists again.
void CCoordinateSystemPage::StoreValues() {
  CDisplaySettings& d = GetAppSettings()->m_display;
  d.m_LatLongStyle = m_systemId;
  d.m_GCTPDatum = m_datumId;
  d.m_GCTPZone = m_zoneId;
}
