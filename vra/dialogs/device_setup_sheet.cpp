/*
 * Runs the tabbed editor of one device setup: general data, map, applicator, device options and
 * notes. The type chosen on the general page drives the sheet, which swaps the device page in
 * front of the notes to match. Pages edit their own fields, and the setup's section is written
 * only when the sheet ends with OK. The default sensor is the exception to that storage: it lives
 * in the program's settings as a setup number. The sheet also holds the chosen port, which the
 * general page passes to it on loading and on each change.
 */
#include "vra/dialogs/device_setup_sheet.h"

#include <algorithm>

#include "devices/device_types.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "platform/ui/controls.h"
#include "vra/device_setups.h"

namespace {

constexpr int kMaxDescription = 25;
constexpr int kMaxNotes = 255;
constexpr const char16_t* kSetupCaption = u"#10006902:VRT Setup";

// Each template function builds once, on its first call. Page constructors call it for the id they
// hand to the base, so the template is registered before the page is constructed.
const DialogTemplate& GeneralTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_DEVICE_GENERAL, u"#10006904:General")
                                       .Heading(u"#16101:Description:")
                                       .Edit(101, nullptr)
                                       .Combo(201, u"#16102:Device Type:", -1, true)
                                       .Combo(202, u"#16103:Port:", -1, true)
                                       .Check(301, u"#10054584:Default Real-Time Sensor")
                                       .Register();
  return t;
}

const DialogTemplate& MapTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_DEVICE_MAP, u"#10007801:Map")
                                       .Edit(101, u"#12206:Default Rate")
                                       .Heading(u"#12207:Map Rate Conversion")
                                       .Edit(201, u"#12208:Map Units")
                                       .Edit(202, u"#12209:Controller Units")
                                       .Edit(203, u"#12210:Map Adjustment")
                                       .Register();
  return t;
}

// The units of distance and width start blank, since they depend on the metric setting; ShowValues
// fills them.
const DialogTemplate& ApplicatorTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_DEVICE_APPLICATOR, u"#10006304:Applicator")
                                       .Edit(101, u"#10006305:Feed Delay", -1, 0, false, 201, u"#10006306:sec.")
                                       .Edit(102, u"#10006307:Following Dist.", -1, 0, false, 202, u"")
                                       .Edit(103, u"#10006308:Swath Width", -1, 0, false, 203, u"")
                                       .Register();
  return t;
}

const DialogTemplate& NoOptionsTemplate() {
  static const DialogTemplate& t = CPageTemplateBuilder(IDD_DEVICE_NO_OPTIONS, u"#10054803:Device")
                                       .Text(101, u"#10054585:(No additional setup needed for this device)", 3)
                                       .Register();
  return t;
}

const DialogTemplate& NotesTemplate() {
  // The y of -1 puts the box on the current row, and ES_WANTRETURN makes Enter start a new line
  // instead of pressing the default button.
  static const DialogTemplate& t =
      CPageTemplateBuilder(IDD_DEVICE_NOTES, u"#10007901:Notes")
          .Item({101, kEdit, WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, u"",
                 4, -1, 148, 120},
                124)
          .Register();
  return t;
}

// Only these types offer the default sensor check box and touch its setting.
bool IsRealTimeSensor(int type) { return type == 43 || type == 32; }

}  // namespace

// Maps a type to the one whose list entry stands for it. An unknown type, or one without such an
// entry, comes back unchanged, and the list may then have nothing to select.
int DeviceTypeEntry(int type) {
  const DeviceTypeInfo* info = FindDeviceType(type);
  return info && info->shownAs > 0 ? info->shownAs : type;
}

// The crop sensor restriction overrides the list mode. A type that neither requires VRA control
// nor is sensor-only appears in both the sensor list and the other one.
bool IsDeviceTypeListed(int type, int listMode, bool cropSensorsOnly) {
  if (cropSensorsOnly) return IsCropSensorType(type);
  if (listMode == kSetupListSensors) return !RequiresVraControl(type);
  return !IsSensorOnlyType(type);
}

std::vector<std::pair<CString, int>> DeviceTypeChoices(int listMode, bool cropSensorsOnly) {
  std::vector<std::pair<CString, int>> choices;
  for (int type = kFirstDeviceType; type <= kLastDeviceType; ++type) {
    const DeviceTypeInfo* info = FindDeviceType(type);
    // A type shown under another's entry is skipped, so types sharing an entry give one line in
    // the list.
    if (!info || !info->name || info->shownAs != type) continue;
    if (IsDeviceTypeListed(type, listMode, cropSensorsOnly)) choices.emplace_back(CString(info->name), type);
  }
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
    return a.first.CompareNoCase(b.first) < 0;
  });
  return choices;
}

// ---- General ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDeviceGeneralPage, CDeviceSetupPage)
  ON_CBN_SELCHANGE(201, OnTypeChanged)
  ON_CBN_SELCHANGE(202, OnPortChanged)
END_MESSAGE_MAP()

CDeviceGeneralPage::CDeviceGeneralPage(CDeviceSetupSheet* sheet, CString& description, int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(GeneralTemplate().id, u"#10006904:General", setupNumber, ini),
      m_sheet(sheet),
      m_description(description),
      m_entered(description) {
  m_keyboardEdits.SetCaption(101, u"#16105:Setup Description");
}

void CDeviceGeneralPage::LoadValues() {
  m_type = static_cast<int>(ReadInt(u"ControllerType", u"0", 0));
  m_port = static_cast<int>(ReadInt(u"ControllerPort", u"1", 1));
  m_sheet->SetPort(m_port);
  // The default sensor is one number for the whole program, so this setup is the default exactly
  // when that number is its own.
  m_defaultSensor = GetAppSettings()->m_rateLogging.m_DefaultRTSensor == m_setupNumber;
}

BOOL CDeviceGeneralPage::OnInitDialog() {
  CDeviceSetupPage::OnInitDialog();
  // Comes after the base call, which creates and fills the list; only the type is locked here.
  if (!m_sheet->IsEditable()) Enable(201, false);
  return TRUE;
}

void CDeviceGeneralPage::ShowValues() {
  if (auto* edit = static_cast<CEdit*>(GetDlgItem(101))) edit->SetLimitText(kMaxDescription);
  SetText(101, m_entered);
  std::vector<std::pair<CString, long>> types;
  for (const auto& [name, type] : DeviceTypeChoices(m_sheet->GetListMode(), m_sheet->IsCropSensorsOnly()))
    types.emplace_back(name, type);
  ComboFill(201, types);
  ComboSelectValue(201, DeviceTypeEntry(m_type));
  // OnTypeChanged sets the box from the saved settings, which may differ from what the user has
  // entered here. The entry is put aside first and restored afterwards.
  const bool wasDefault = m_defaultSensor;
  // Needs the type list filled and selected, because it reads the type from there; it also brings
  // in the matching device page.
  OnTypeChanged();
  if (IsRealTimeSensor(static_cast<int>(ComboValue(201, 0)))) SetChecked(301, wasDefault);
  std::vector<std::pair<CString, long>> ports;
  // One-digit numbers keep the sorted list in numeric order.
  for (int port = 0; port <= 9; ++port) {
    CString name;
    name.Format(u"COM%d", port);
    ports.emplace_back(name, port);
  }
  ComboFill(202, ports);
  ComboSelectValue(202, m_port);
}

void CDeviceGeneralPage::OnTypeChanged() {
  const int type = static_cast<int>(ComboValue(201, 0));
  // A network device has no serial port.
  Enable(202, type != 45);
  const bool sensor = IsRealTimeSensor(type);
  Show(301, sensor);
  // Choosing a type resets the box to the saved state, and to unchecked for types that are not
  // real-time sensors.
  SetChecked(301, sensor && GetAppSettings()->m_rateLogging.m_DefaultRTSensor == m_setupNumber);
  m_sheet->AddDevicePages(type);
}

void CDeviceGeneralPage::OnPortChanged() {
  m_port = static_cast<int>(ComboValue(202, 0));
  m_sheet->SetPort(m_port);
}

// Without checks TakeValues answers true, so an incomplete setup does not stop the page from being
// left while the sheet is still being laid out.
BOOL CDeviceGeneralPage::OnKillActive() {
  // The checks wait until the sheet stands on screen.
  if (!m_sheet->IsLayoutDone()) return TakeValues(false) ? TRUE : FALSE;
  return TakeValues(true) ? TRUE : FALSE;
}

bool CDeviceGeneralPage::TakeValues(bool check) {
  // The fields are taken before the checks, so they hold the current entries even when the page
  // refuses to be left.
  m_entered = GetText(101).Left(kMaxDescription);
  // This is the type of the list entry. A setup whose type is shown under another entry therefore
  // takes that entry's type.
  m_type = static_cast<int>(ComboValue(201, 0));
  m_port = static_cast<int>(ComboValue(202, 0));
  m_defaultSensor = IsChecked(301);
  if (!check) return true;
  if (m_entered.IsEmpty()) {
    Message(u"#10006901:You must give this setup a description.", kSetupCaption, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* c = GetDlgItem(101)) c->SetFocus();
    return false;
  }
  // 0 is what ComboValue gives here when nothing is selected.
  if (m_type == 0) {
    Message(u"#10006903:You must select a controller type for this setup.", kSetupCaption,
            MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* c = GetDlgItem(201)) c->SetFocus();
    return false;
  }
  return true;
}

void CDeviceGeneralPage::StoreValues() {
  // Until this point the typed description exists only in m_entered, so cancelling leaves
  // m_description as it was.
  m_description = m_entered;
  Write(u"ControllerType", IntText(m_type));
  Write(u"ControllerPort", IntText(m_port));
  if (IsRealTimeSensor(m_type)) {
    int& defaultSensor = GetAppSettings()->m_rateLogging.m_DefaultRTSensor;
    // Unchecking clears the setting only if this setup held it. With 3 as the default, storing
    // setup 5 unchecked leaves 3, while storing setup 3 unchecked gives -1.
    if (m_defaultSensor) defaultSensor = m_setupNumber;
    else if (defaultSensor == m_setupNumber) defaultSensor = -1;
    SaveAppSettings();
  }
}

// ---- Map --------------------------------------------------------------------------------

CDeviceMapPage::CDeviceMapPage(int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(MapTemplate().id, u"#10007801:Map", setupNumber, ini) {
  m_keyboardEdits.SetCaption(101, u"#12206:Default Rate");
  // These boxes lack the ES_NUMBER style, which would refuse a decimal point, so they are listed
  // here to open the keyboard on its numbers page.
  m_numberEdits = {101, 201, 202, 203};
}

void CDeviceMapPage::LoadValues() {
  // The field's own value is passed as the preset, so a key with unreadable text leaves the field
  // as it was.
  m_defaultRate = ReadReal(u"DefaultRate", u"0.0", m_defaultRate);
  m_mapUnits = ReadReal(u"ConvertMapUnits", u"1.0", m_mapUnits);
  m_controllerUnits = ReadReal(u"ConvertCtrlUnits", u"1.0", m_controllerUnits);
  m_adjustment = ReadReal(u"MapRateAdjustment", u"0.0", m_adjustment);
}

void CDeviceMapPage::ShowValues() {
  SetText(101, ShownReal(m_defaultRate));
  SetText(201, ShownReal(m_mapUnits));
  SetText(202, ShownReal(m_controllerUnits));
  SetText(203, ShownReal(m_adjustment));
}

namespace {
// Takes an edit's number and checks its range (the range message when
// checking); false keeps the page.
bool TakeNumber(CDeviceSetupPage* page, int id, double& value, bool check, double minimum, double maximum) {
  CString text;
  if (CWnd* c = page->GetDlgItem(id)) c->GetWindowText(text);
  double parsed = value;
  const bool number = ParseRealText(text, parsed);
  // Without checks, a text that is no number keeps the old value and the answer is still true.
  if (!check) {
    if (number) value = parsed;
    return true;
  }
  CDataExchange dx(page, TRUE);
  // Names the edit to the exchange before the range test, so that a failure is tied to this box.
  dx.PrepareEditCtrl(id);
  try {
    // A text that is no number is tested as one below the minimum, for example -1 for a range from
    // 0, so it fails like a number out of range. The failure arrives as an exception.
    CCeDialog::ValidateDoubleRange(&dx, number ? parsed : minimum - 1, minimum, maximum);
  } catch (const CUserException&) {
    return false;
  }
  // Reached only after the range test, so a refused entry never gets into the field.
  value = parsed;
  return true;
}
}  // namespace

bool CDeviceMapPage::TakeValues(bool check) {
  // The chain stops at the first bad box, so one message appears at a time and the later fields
  // keep their values. Without checks each call answers true and all four are taken.
  return TakeNumber(this, 101, m_defaultRate, check, 0, 999999.9) &&
         TakeNumber(this, 201, m_mapUnits, check, 0, 999999.9) &&
         TakeNumber(this, 202, m_controllerUnits, check, 0, 999999.9) &&
         TakeNumber(this, 203, m_adjustment, check, -999999.9, 999999.9);
}

void CDeviceMapPage::StoreValues() {
  Write(u"DefaultRate", RealText(m_defaultRate));
  Write(u"ConvertMapUnits", RealText(m_mapUnits));
  Write(u"ConvertCtrlUnits", RealText(m_controllerUnits));
  Write(u"MapRateAdjustment", RealText(m_adjustment));
}

// ---- Applicator -------------------------------------------------------------------------

CDeviceApplicatorPage::CDeviceApplicatorPage(int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(ApplicatorTemplate().id, u"#10006304:Applicator", setupNumber, ini) {
  m_numberEdits = {101, 102, 103};
}

void CDeviceApplicatorPage::LoadValues() {
  m_feedDelay = ReadReal(u"FeedDelay", u"0", m_feedDelay);
  m_followingDistance = ReadReal(u"FollowingDist", u"0", m_followingDistance);
  m_swathWidth = ReadReal(u"SwathWidth", u"0", m_swathWidth);
}

void CDeviceApplicatorPage::ShowValues() {
  SetText(101, ShownReal(m_feedDelay));
  SetText(102, ShownReal(m_followingDistance));
  SetText(103, ShownReal(m_swathWidth));
  // Only the labels follow the metric setting; the numbers are shown and stored without
  // conversion.
  const char16_t* unit = IsMetric() ? u"#10006302:meters" : u"#10006303:feet";
  SetText(202, TranslateText(unit));
  SetText(203, TranslateText(unit));
}

bool CDeviceApplicatorPage::TakeValues(bool check) {
  // Called without checks, so the zero range is not used and the answer, always true, can be
  // ignored. Only the swath width can keep the page from being left.
  TakeNumber(this, 101, m_feedDelay, false, 0, 0);
  TakeNumber(this, 102, m_followingDistance, false, 0, 0);
  return TakeNumber(this, 103, m_swathWidth, check, 0, 9999.9);
}

void CDeviceApplicatorPage::StoreValues() {
  Write(u"FeedDelay", RealText(m_feedDelay));
  Write(u"FollowingDist", RealText(m_followingDistance));
  Write(u"SwathWidth", RealText(m_swathWidth));
}

// ---- no options, Notes --------------------------------------------------------------------

CNoDeviceOptionsPage::CNoDeviceOptionsPage(int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(NoOptionsTemplate().id, u"#10054803:Device", setupNumber, ini) {}

CDeviceNotesPage::CDeviceNotesPage(int setupNumber, CIniFile* ini)
    : CDeviceSetupPage(NotesTemplate().id, u"#10007901:Notes", setupNumber, ini) {
  m_keyboardEdits.SetCaption(101, u"#12102:Notes");
}

// Must stay the counterpart of the encoding in StoreValues: the box accepts line breaks, while an
// INI value is a single line.
void CDeviceNotesPage::LoadValues() { m_notes = DecodeSetupNotes(Read(u"Notes", u"")); }

void CDeviceNotesPage::ShowValues() {
  if (auto* edit = static_cast<CEdit*>(GetDlgItem(101))) edit->SetLimitText(kMaxNotes);
  SetText(101, m_notes);
}

bool CDeviceNotesPage::TakeValues(bool) {
  // The cut to 255 characters applies to the text as typed, before it is encoded.
  m_notes = GetText(101).Left(kMaxNotes);
  return true;
}

void CDeviceNotesPage::StoreValues() { Write(u"Notes", EncodeSetupNotes(m_notes)); }

// ---- the sheet ----------------------------------------------------------------------------

CDeviceSetupSheet::CDeviceSetupSheet(CWnd* parent, CString& description, int setupNumber, CIniFile* ini, int listMode,
                                     bool cropSensorsOnly, bool editable)
    : CCeSheet(TranslateText(u"#10054799:Device Setup"), parent),
      m_description(description),
      m_setupNumber(setupNumber),
      m_listMode(listMode),
      m_cropSensorsOnly(cropSensorsOnly),
      m_editable(editable),
      m_ini(ini) {}

CDeviceSetupSheet::~CDeviceSetupSheet() = default;

// Adds the pages and also runs the sheet, returning the result of DoModal.
INT_PTR CDeviceSetupSheet::AddCommonPages() {
  m_general = std::make_unique<CDeviceGeneralPage>(this, m_description, m_setupNumber, m_ini);
  m_map = std::make_unique<CDeviceMapPage>(m_setupNumber, m_ini);
  m_applicator = std::make_unique<CDeviceApplicatorPage>(m_setupNumber, m_ini);
  m_noOptions = std::make_unique<CNoDeviceOptionsPage>(m_setupNumber, m_ini);
  m_notes = std::make_unique<CDeviceNotesPage>(m_setupNumber, m_ini);
  AddPage(m_general.get());
  AddPage(m_map.get());
  AddPage(m_applicator.get());
  // The device page and the notes must be the last two, in this order, because AddDevicePages
  // replaces them by counting from the end.
  AddPage(m_noOptions.get());
  AddPage(m_notes.get());
  // Set before the sheet runs, since the general page calls AddDevicePages while it is being shown
  // and that compares with this page.
  m_current = m_noOptions.get();
  const INT_PTR result = DoModal();
  // Only pages in the sheet at the end are asked. The page of a type that was tried and then
  // changed is no longer among them, so its keys stay unwritten.
  if (result == IDOK)
    for (int i = 0; i < GetPageCount(); ++i) static_cast<CDeviceSetupPage*>(GetPage(i))->StorePending();
  // The pages belong to this run; the sheet lets go of them before they go.
  while (GetPageCount() > 0) RemovePage(GetPageCount() - 1);
  return result;
}

// Pages are held by kind, so types of one kind share a page. The answer is null until a type of
// that kind has been chosen.
CDeviceSetupPage* CDeviceSetupSheet::FindDevicePage(int deviceType) const {
  auto it = m_devicePages.find(DevicePageKind(deviceType));
  return it == m_devicePages.end() ? nullptr : it->second.get();
}

void CDeviceSetupSheet::AddDevicePages(int deviceType) {
  CDeviceSetupPage* page = m_noOptions.get();
  if (const int kind = DevicePageKind(deviceType)) {
    auto& slot = m_devicePages[kind];
    // Made on first use and then kept, so returning to an earlier type brings back the entries
    // made there.
    if (!slot) slot = CreateDevicePage(deviceType, this, m_setupNumber, m_ini);
    // A page that cannot be made gives the no-options page rather than
    // leaving the page of the type chosen before, which would then store its
    // keys for a device it does not describe.
    if (slot) page = slot.get();
    else m_devicePages.erase(kind);
  }
  // Another type of the same kind keeps its page, and the tabs are not rebuilt.
  if (page == m_current) return;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const int count = GetPageCount();
  if (count >= 2) {
    // Entries are read from the controls, so this has to come before the pages are removed.
    m_current->KeepEntries();
    m_notes->KeepEntries();
    // The last page goes first, which keeps the other index valid: with five pages, 4 and then 3.
    RemovePage(count - 1);
    RemovePage(count - 2);
  }
  AddPage(page);
  AddPage(m_notes.get());
  SetCursor(old);
  // Changed only now, because KeepEntries above needs the page that is being replaced.
  m_current = page;
}
