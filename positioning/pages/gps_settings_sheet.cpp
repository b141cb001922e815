/*
 * Builds and runs a tabbed dialog that edits the GPS port settings: five pages made here, plus one
 * that an installed factory may supply. The pages share one working copy held by the sheet, and
 * each gets a pointer to it. A page fills its controls in OnInitDialog and writes back through
 * DoDataExchange, OnOK or both; where OnOK parses a number box, DoDataExchange has the check that
 * refuses bad text. DoModal puts the copy into the application settings only after OK and only
 * when IsChanged finds a difference from the reference taken at construction. The dialog templates
 * at the top must agree with the control ids and radio order that the pages use.
 */
#include "positioning/pages/gps_settings_sheet.h"

#include <cmath>

#include <vector>

#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "foundation/ui/dialog_controls.h"

using namespace ui_controls;

namespace {

// The factory sits in a function-local static, which is constructed on the first call. An
// installer that runs during static initialization therefore finds it ready, whatever the order of
// the source files.
GpsCommPageFactory& CommPageFactory() {
  static GpsCommPageFactory factory;
  return factory;
}
ComPortNamesHook& PortNames() {
  static ComPortNamesHook hook;
  return hook;
}

constexpr DWORD kNumberEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// A drop-down list takes no typed text, so the pages deal with two cases: one of the added items
// is chosen, or none is.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// DDX_Radio numbers the buttons by their order from the one with WS_GROUP, so this order decides
// the stored value: receiver 0, simulation 1, manual 2. Swapping two rows would change the meaning
// of saved settings. Controls with id -1 are not addressed by the code.
const DialogTemplate kSourceTemplate{
    IDD_GPS_SOURCE_PAGE, u"#10007701:Source", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#14405:GPS Source", 4, 4, 148, 62},
        {CGpsSourcePage::kReceiver, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#14402:GPS Receiver on COM Port", 10, 16, 138, 12},
        {CGpsSourcePage::kSimulation, kButton, BS_AUTORADIOBUTTON, u"#14403:GPS Simulation", 10, 32, 138, 12},
        {CGpsSourcePage::kManual, kButton, BS_AUTORADIOBUTTON, u"#14404:Manual Location Entry", 10, 48, 138, 12},
    }};
const DialogTemplate kQualityTemplate{
    IDD_GPS_QUALITY_PAGE, u"#10048796:Quality", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18116:Minimum GPS Quality", 6, 6, 144, 10},
        {CGpsQualityPage::kQuality, kComboBox, kList, u"", 6, 18, 144, 90},
        {CGpsQualityPage::kChecksum, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18114:Honor NMEA Checksum", 6, 38, 144, 12},
        {CGpsQualityPage::kMaxHdop, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18118:Maximum HDOP", 6, 56, 80, 12},
        {CGpsQualityPage::kMaxHdopEdit, kEdit, kNumberEdit, u"", 90, 55, 60, 12},
    }};
// Each pair of direction buttons begins with its own WS_GROUP. Without the second one, choosing in
// front or behind would clear the choice between right and left, as all four would form one group.
const DialogTemplate kOffsetTemplate{
    IDD_GPS_OFFSET_PAGE, u"#10048948:Offset", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {CGpsOffsetPage::kSideways, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18257:GPS receiver location is", 4, 4, 148, 10},
        {CGpsOffsetPage::kSidewaysDist, kEdit, kNumberEdit, u"", 12, 16, 34, 12},
        {CGpsOffsetPage::kSidewaysUnit, kStatic, SS_LEFT, u"", 48, 18, 20, 10},
        {CGpsOffsetPage::kRight, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#18259:right of center", 70, 14, 82, 10},
        {CGpsOffsetPage::kLeft, kButton, BS_AUTORADIOBUTTON, u"#18260:left of center", 70, 25, 82, 10},
        {CGpsOffsetPage::kForward, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18257:GPS receiver location is", 4, 40, 148, 10},
        {CGpsOffsetPage::kForwardDist, kEdit, kNumberEdit, u"", 12, 52, 34, 12},
        {CGpsOffsetPage::kForwardUnit, kStatic, SS_LEFT, u"", 48, 54, 20, 10},
        {CGpsOffsetPage::kInFront, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#18261:in front of implement", 70, 50, 82, 10},
        {CGpsOffsetPage::kBehind, kButton, BS_AUTORADIOBUTTON, u"#18262:behind implement", 70, 61, 82, 10},
        {-1, kStatic, SS_LEFT, u"#18290:GPS receiver height:", 4, 80, 84, 10},
        {CGpsOffsetPage::kHeight, kEdit, kNumberEdit, u"", 90, 78, 36, 12},
        {CGpsOffsetPage::kHeightUnit, kStatic, SS_LEFT, u"", 128, 80, 24, 10},
    }};
// The three pattern buttons are stored by position through DDX_Radio: boundary 0, north-south 1,
// east-west 2. Their order here is part of the settings format.
const DialogTemplate kSimulationTemplate{
    IDD_GPS_SIMULATION_PAGE, u"#10007601:Simulation", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#13409:Pattern", 4, 2, 148, 50},
        {CGpsSimulationPage::kBoundary, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#13402:Boundary", 10, 12, 138, 10},
        {CGpsSimulationPage::kNorthSouth, kButton, BS_AUTORADIOBUTTON, u"#13403:Swathing North-South", 10, 24, 138, 10},
        {CGpsSimulationPage::kEastWest, kButton, BS_AUTORADIOBUTTON, u"#13404:Swathing East-West", 10, 36, 138, 10},
        {-1, kStatic, SS_LEFT, u"#13405:Speed", 6, 60, 50, 10},
        {CGpsSimulationPage::kSpeed, kEdit, kNumberEdit, u"", 58, 58, 50, 12},
        {CGpsSimulationPage::kSpeedUnit, kStatic, SS_LEFT, u"", 112, 60, 40, 10},
        {-1, kStatic, SS_LEFT, u"#13406:Swath", 6, 76, 50, 10},
        {CGpsSimulationPage::kSwath, kEdit, kNumberEdit, u"", 58, 74, 50, 12},
        {CGpsSimulationPage::kSwathUnit, kStatic, SS_LEFT, u"", 112, 76, 40, 10},
        {CGpsSimulationPage::kClearLog, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#13407:Clear log after each pass", 6, 94, 146, 12},
    }};
// The captions of the five lists carry the ids 201 to 205 rather than -1, because ApplyEnableRule
// greys them together with their lists.
const DialogTemplate kOutputTemplate{
    IDD_GPS_OUTPUT_PAGE, u"#10007951:Output", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {CGpsOutputPage::kOutputNmea, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17502:Output NMEA to Comm Port", 4, 2, 148, 12},
        {201, kStatic, SS_LEFT, u"#10402:Port", 8, 18, 50, 10},
        {CGpsOutputPage::kPort, kComboBox, kList, u"", 62, 16, 90, 100},
        {202, kStatic, SS_LEFT, u"#10403:Baud Rate", 8, 32, 50, 10},
        {CGpsOutputPage::kBaud, kComboBox, kList, u"", 62, 30, 90, 100},
        {203, kStatic, SS_LEFT, u"#10404:Data Bits", 8, 46, 50, 10},
        {CGpsOutputPage::kDataBits, kComboBox, kList, u"", 62, 44, 90, 60},
        {204, kStatic, SS_LEFT, u"#10405:Parity", 8, 60, 50, 10},
        {CGpsOutputPage::kParity, kComboBox, kList, u"", 62, 58, 90, 80},
        {205, kStatic, SS_LEFT, u"#10406:Stop Bits", 8, 74, 50, 10},
        {CGpsOutputPage::kStopBits, kComboBox, kList, u"", 62, 72, 90, 60},
        {CGpsOutputPage::kDebugLog, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#18283:Log raw GPS output to text file.", 4, 92, 148, 12},
    }};
// Objects in one source file are initialized in the order of their definition, so the registrars
// must stay below the templates they are given.
DialogTemplateRegistrar g_source(kSourceTemplate), g_quality(kQualityTemplate), g_offset(kOffsetTemplate),
    g_simulation(kSimulationTemplate), g_output(kOutputTemplate);

// The label of the unit in which the program shows lengths.
CString LengthLabel() {
  return GetDisplayLengthUnitLabel(CQuantity(-1.0, unit_ids::kFoot));
}

CString Number(const char16_t* format, double value) {
  CString text;
  text.Format(format, value);
  return text;
}

// Does not report bad text itself. Its callers are the OnOK methods, and they count on the
// DDV_NumberText checks in DoDataExchange having refused anything that is not a number.
double ReadNumber(const CWnd* page, int id) { return ParseDecimal(GetText(page, id).GetString()); }

// Sets up a box before its window exists: the page constructors call it, and DDX_Control ties the
// object to the control later. A null caption leaves the caption untouched.
void NumberKeyboard(CKeyboardEdit& edit, const char16_t* caption) {
  edit.SetNumbersFirst(true);
  if (caption) edit.SetCaption(TranslateText(caption));
}

}  // namespace

// Replaces the factory for sheets opened from now on, since DoModal asks for it on each run.
// Passing an empty function takes the Comm page away again.
void SetGpsCommPageFactory(GpsCommPageFactory factory) { CommPageFactory() = std::move(factory); }
void SetComPortNamesHook(ComPortNamesHook hook) { PortNames() = std::move(hook); }
const GpsCommPageFactory& GetGpsCommPageFactory() { return CommPageFactory(); }
const ComPortNamesHook& GetComPortNamesHook() { return PortNames(); }
// The array is indexed by port number, so it needs at least upper entries even when lower is above
// 0: for the ports 1 to 9 the caller passes ten strings and leaves entry 0 unused.
void GetComPortNames(CString* names, int upper, int lower) {
  if (PortNames()) PortNames()(names, upper, lower);
}

// ---- page base ------------------------------------------------------------------------------------

// ---- Source -----------------------------------------------------------------------------------------

CGpsSourcePage::CGpsSourcePage(CGpsSettingsSheet*, CCommSettings* settings)
    : CGpsSheetPage(kSourceTemplate, u"#10007701:Source", settings) {}

void CGpsSourcePage::DoDataExchange(CDataExchange* dx) {
  CGpsSheetPage::DoDataExchange(dx);
  // The choice goes straight into the working copy whenever the page's data is saved, which is why
  // this page has no OnOK. Choosing simulation stores 1.
  DDX_Radio(dx, kReceiver, m_settings->m_Source);
}

// ---- Quality ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGpsQualityPage, CGpsSheetPage)
  ON_BN_CLICKED(CGpsQualityPage::kMaxHdop, OnMaxHdopClicked)
END_MESSAGE_MAP()

CGpsQualityPage::CGpsQualityPage(CGpsSettingsSheet*, CCommSettings* settings)
    : CGpsSheetPage(kQualityTemplate, u"#10048796:Quality", settings) {
  NumberKeyboard(m_maxHdopEdit, u"#18118:Maximum HDOP");
}

void CGpsQualityPage::DoDataExchange(CDataExchange* dx) {
  CGpsSheetPage::DoDataExchange(dx);
  DDX_Control(dx, kMaxHdopEdit, m_maxHdopEdit);
  // A text that is no number is refused and the page stays open, rather
  // than stored as 0 (a maximum HDOP of 0 would let no fix be recorded).
  DDV_NumberText(dx, kMaxHdopEdit, NumberText::kDecimal);
}

// Fills the list before selecting in it, and sets the check box before applying the enable rule
// that reads it. The base call comes first so that the controls are attached when the rest runs.
BOOL CGpsQualityPage::OnInitDialog() {
  CGpsSheetPage::OnInitDialog();
  // The number is kept as item data because it differs from the list position: there is no entry
  // for 3, so quality 4 stands at position 3 and quality 5 at position 4.
  const struct {
    const char16_t* text;
    int quality;
  } items[] = {{u"#10049026:0 - Position invalid (no minimum)", 0},
               {u"#10049027:1 - Standard position (no differential)", 1},
               {u"#10049028:2 - Differential corrected position", 2},
               {u"#10049029:4 - RTK fixed integers", 4},
               {u"#10049030:5 - RTK floating integers", 5}};
  for (const auto& item : items) ComboAdd(this, kQuality, TranslateText(item.text), static_cast<DWORD_PTR>(item.quality));
  // Looks for the item data, not the position. A stored value without an entry, such as 3, leaves
  // the list with nothing chosen.
  ComboSelectData(this, kQuality, static_cast<DWORD_PTR>(m_settings->m_MinGPSQuality));
  SetChecked(this, kChecksum, m_settings->m_CheckNmeaChecksum);
  SetChecked(this, kMaxHdop, m_settings->m_RecordOnlyWithMaxHDOP);
  SetText(this, kMaxHdopEdit, Number(u"%.1lf", m_settings->m_MaxHDOP));
  // Setting a check mark from code sends no click message, so the handler is called once by hand
  // to give the HDOP box its starting state.
  OnMaxHdopClicked();
  return TRUE;
}

void CGpsQualityPage::OnMaxHdopClicked() { Enable(this, kMaxHdopEdit, IsChecked(this, kMaxHdop)); }

// Moves the controls into the working copy, not into the application settings. The stored quality
// is passed as the fallback, so a 3 that the list could not show comes back as 3.
void CGpsQualityPage::OnOK() {
  // A quality list without a choice keeps the stored minimum.
  m_settings->m_MinGPSQuality = static_cast<int>(ComboSelectedData(this, kQuality, m_settings->m_MinGPSQuality));
  m_settings->m_CheckNmeaChecksum = IsChecked(this, kChecksum);
  m_settings->m_RecordOnlyWithMaxHDOP = IsChecked(this, kMaxHdop);
  m_settings->m_MaxHDOP = ReadNumber(this, kMaxHdopEdit);
}

// ---- Offset -----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGpsOffsetPage, CGpsSheetPage)
  ON_BN_CLICKED(CGpsOffsetPage::kSideways, ApplyEnableRules)
  ON_BN_CLICKED(CGpsOffsetPage::kForward, ApplyEnableRules)
END_MESSAGE_MAP()

CGpsOffsetPage::CGpsOffsetPage(CGpsSettingsSheet*, CCommSettings* settings)
    : CGpsSheetPage(kOffsetTemplate, u"#10048948:Offset", settings) {
  NumberKeyboard(m_height, u"#18290:GPS receiver height:");
  NumberKeyboard(m_sideways, nullptr);
  NumberKeyboard(m_forward, nullptr);
}

// Attaches the keyboard boxes to their controls and checks the three numbers. The values
// themselves are not exchanged here: OnInitDialog shows them and OnOK reads them, because the
// distances have to be split into size and side.
void CGpsOffsetPage::DoDataExchange(CDataExchange* dx) {
  CGpsSheetPage::DoDataExchange(dx);
  DDX_Control(dx, kHeight, m_height);
  DDX_Control(dx, kSidewaysDist, m_sideways);
  DDX_Control(dx, kForwardDist, m_forward);
  // The directions are chosen by the radio buttons: the numbers are sizes.
  // A text that is no number is refused rather than taken as 0.
  for (int id : {kSidewaysDist, kForwardDist, kHeight}) DDV_NumberText(dx, id, NumberText::kDecimal);
}

// Shows each signed distance as a size plus a side. Positive means left or behind, and negative
// means right or in front: -1.5 sideways appears as "1.50" with right of center chosen.
BOOL CGpsOffsetPage::OnInitDialog() {
  CGpsSheetPage::OnInitDialog();
  const CCommSettings& s = *m_settings;
  SetChecked(this, kSideways, s.m_HOffset);
  SetChecked(this, kForward, s.m_VOffset);
  // Magnitudes: a zero stored with its side's sign (-0.0) shows "0.00".
  SetText(this, kSidewaysDist, Number(u"%0.2lf", std::fabs(s.m_HOffsetDist)));
  SetText(this, kForwardDist, Number(u"%0.2lf", std::fabs(s.m_VOffsetDist)));
  // Zero has no side and falls to right and, below, to in front. CheckRadioButton clears the whole
  // id range before it sets one button, so the two ids of a pair must stay next to each other with
  // nothing else between them.
  CheckRadioButton(kRight, kLeft, s.m_HOffsetDist > 0 ? kLeft : kRight);
  CheckRadioButton(kInFront, kBehind, s.m_VOffsetDist > 0 ? kBehind : kInFront);
  SetText(this, kHeight, Number(u"%0.2lf", s.m_AntennaHeight));
  const CString unit = LengthLabel();
  for (int id : {kSidewaysUnit, kForwardUnit, kHeightUnit}) SetText(this, id, unit);
  // The check marks were set from code, which sends no clicks, so the boxes and buttons get their
  // enabled state here.
  ApplyEnableRules();
  return TRUE;
}

// Serves both check boxes and works out both groups anew each time, so it does not matter which
// one was clicked. The height box belongs to neither group and stays usable with both offsets off.
void CGpsOffsetPage::ApplyEnableRules() {
  const bool sideways = IsChecked(this, kSideways), forward = IsChecked(this, kForward);
  for (int id : {kSidewaysDist, kRight, kLeft}) Enable(this, id, sideways);
  for (int id : {kForwardDist, kInFront, kBehind}) Enable(this, id, forward);
}

void CGpsOffsetPage::OnOK() {
  CCommSettings& s = *m_settings;
  // Taken as the settings hold them: feet unless metric, as the receiver reads them.
  s.m_HOffset = IsChecked(this, kSideways);
  // The switches are stored apart from the distances. An offset that is turned off still has its
  // distance and side saved below, ready for the next time it is turned on.
  s.m_VOffset = IsChecked(this, kForward);
  // The side gives the sign; a zero distance stays a plain zero (0 x -1
  // would be -0.0, which the settings would keep and show as "-0.00").
  auto signedDistance = [](double distance, bool positive) {
    // A distance of 1.5 with left chosen gives 1.5 x 1.0 = 1.5, and with right chosen 1.5 x -1.0 =
    // -1.5.
    const double value = distance * (positive ? 1.0 : -1.0);
    // Negative zero compares equal to 0.0, so this one test catches both zeros and returns the
    // positive one.
    return value == 0.0 ? 0.0 : value;
  };
  // One button of each pair is enough to know the side: when left is not checked, the distance
  // counts as right. This must remain the reverse of the choice made in OnInitDialog.
  s.m_HOffsetDist = signedDistance(ReadNumber(this, kSidewaysDist), IsChecked(this, kLeft));
  s.m_VOffsetDist = signedDistance(ReadNumber(this, kForwardDist), IsChecked(this, kBehind));
  s.m_AntennaHeight = ReadNumber(this, kHeight);
}

// ---- Simulation -------------------------------------------------------------------------------------

CGpsSimulationPage::CGpsSimulationPage(CGpsSettingsSheet*, CCommSettings* settings)
    : CGpsSheetPage(kSimulationTemplate, u"#10007601:Simulation", settings) {
  NumberKeyboard(m_speed, u"#13405:Speed");
  NumberKeyboard(m_swath, u"#13406:Swath");
}

// Only the unit labels are set here; the numbers come from DoDataExchange. They are shown as
// stored, without conversion, so the label tells how the stored number is to be read.
BOOL CGpsSimulationPage::OnInitDialog() {
  CGpsSheetPage::OnInitDialog();
  SetText(this, kSpeedUnit, IsMetric() ? CString(u"km/hr") : CString(u"mph"));
  SetText(this, kSwathUnit, LengthLabel());
  return TRUE;
}

// Carries every value of this page in both directions, so there is no OnOK. DDX_Text refuses a
// speed or swath that is not a number, and the sheet then stays open.
void CGpsSimulationPage::DoDataExchange(CDataExchange* dx) {
  CGpsSheetPage::DoDataExchange(dx);
  DDX_Control(dx, kSpeed, m_speed);
  DDX_Control(dx, kSwath, m_swath);
  DDX_Radio(dx, kBoundary, m_settings->m_SimPattern);
  DDX_Text(dx, kSpeed, m_settings->m_SimSpeed);
  DDX_Text(dx, kSwath, m_settings->m_SimSwath);
  // DDX_Check works on an int, so the flag passes through a local. On loading, the local keeps its
  // value and the last line writes the same flag back; on saving, it brings the state of the box.
  int clear = m_settings->m_SimClearLog ? 1 : 0;
  DDX_Check(dx, kClearLog, clear);
  m_settings->m_SimClearLog = clear != 0;
}

// ---- Output -----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGpsOutputPage, CGpsSheetPage)
  ON_BN_CLICKED(CGpsOutputPage::kOutputNmea, ApplyEnableRule)
END_MESSAGE_MAP()

CGpsOutputPage::CGpsOutputPage(CGpsSettingsSheet*, CCommSettings* settings)
    : CGpsSheetPage(kOutputTemplate, u"#10007951:Output", settings) {}

BOOL CGpsOutputPage::OnInitDialog() {
  CGpsSheetPage::OnInitDialog();
  const CCommSettings& s = *m_settings;
  SetChecked(this, kOutputNmea, s.m_OutputNMEA);
  SetChecked(this, kDebugLog, s.m_DoDebugLog);
  // Ten strings let the port number serve as the index: ports 1 to 9 use entries 1 to 9, and entry
  // 0 stays empty.
  CString names[10];
  GetComPortNames(names, 10, 1);
  for (int port = 1; port <= 9; ++port) ComboAdd(this, kPort, PortLabel(port, names[port]), static_cast<DWORD_PTR>(port));
  // The value 9000 lies outside the port numbers 1 to 9, so one setting can hold either a serial
  // port or this choice.
  ComboAdd(this, kPort, u"WinSock", 9000);
  // The rate itself is the item data. A stored rate that is not in this row shows as no choice,
  // and OnOK then keeps it.
  for (int baud : {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600}) {
    CString text;
    text.Format(u"%d", baud);
    ComboAdd(this, kBaud, text, static_cast<DWORD_PTR>(baud));
  }
  // The letter is the stored form of the parity. It travels as item data and is cast back to a
  // character in OnOK, so the translated text can vary freely.
  const struct {
    const char16_t* text;
    char16_t letter;
  } parities[] = {{u"#10004701:None", u'N'}, {u"#10004702:Even", u'E'}, {u"#10004703:Odd", u'O'},
                  {u"#10004704:Mark", u'M'}, {u"#10004705:Space", u'S'}};
  for (const auto& p : parities) ComboAdd(this, kParity, TranslateText(p.text), static_cast<DWORD_PTR>(p.letter));
  ComboAdd(this, kDataBits, u"7", 7);
  ComboAdd(this, kDataBits, u"8", 8);
  ComboAdd(this, kStopBits, u"1", 1);
  ComboAdd(this, kStopBits, u"2", 2);
  // Selecting searches the item data, so these calls must follow the filling of the lists.
  ComboSelectData(this, kPort, static_cast<DWORD_PTR>(s.m_OutPort));
  ComboSelectData(this, kBaud, static_cast<DWORD_PTR>(s.m_OutBaud));
  ComboSelectData(this, kParity, static_cast<DWORD_PTR>(s.m_OutParity));
  ComboSelectData(this, kDataBits, static_cast<DWORD_PTR>(s.m_OutWordSize));
  ComboSelectData(this, kStopBits, static_cast<DWORD_PTR>(s.m_OutStopBits));
  ApplyEnableRule();
  return TRUE;
}

void CGpsOutputPage::ApplyEnableRule() {
  const bool on = IsChecked(this, kOutputNmea);
  // The ids 101 to 105 are the lists and 201 to 205 their captions. The debug log box, 301, is
  // left out on purpose of the rule: it can be ticked whether or not NMEA output is on.
  for (int id : {101, 102, 103, 104, 105, 201, 202, 203, 204, 205}) Enable(this, id, on);
}

void CGpsOutputPage::OnOK() {
  CCommSettings& s = *m_settings;
  // A list without a choice keeps what the setting held.
  s.m_OutputNMEA = IsChecked(this, kOutputNmea);
  // Each list is read even while it is greyed, so turning the output off does not lose the port
  // settings.
  s.m_OutPort = static_cast<int>(ComboSelectedData(this, kPort, s.m_OutPort));
  s.m_OutBaud = static_cast<int>(ComboSelectedData(this, kBaud, s.m_OutBaud));
  s.m_OutParity = static_cast<char16_t>(ComboSelectedData(this, kParity, s.m_OutParity));
  s.m_OutWordSize = static_cast<int>(ComboSelectedData(this, kDataBits, s.m_OutWordSize));
  s.m_OutStopBits = static_cast<int>(ComboSelectedData(this, kStopBits, s.m_OutStopBits));
  s.m_DoDebugLog = IsChecked(this, kDebugLog);
}

// ---- the sheet --------------------------------------------------------------------------------------

CGpsSettingsSheet::CGpsSettingsSheet(CWnd* parent)
    : CCeSheet(TranslateText(u"#10002101:GPS Settings"), parent, 0),
      m_working(GetAppSettings()->m_gpsPort),
      m_reference(GetAppSettings()->m_gpsPort) {}

// The pages live on this stack frame and point into m_working, so they are valid just for the
// length of the call. That is why the sheet's page list is emptied before returning.
INT_PTR CGpsSettingsSheet::DoModal() {
  CGpsSourcePage source(this, &m_working);
  std::unique_ptr<CPropertyPage> comm;
  // The Comm page can be missing in two ways: no factory is installed, or the factory returns
  // null. The test before AddPage covers both.
  if (CommPageFactory()) comm = CommPageFactory()(*this, m_working);
  CGpsQualityPage quality(this, &m_working);
  CGpsOffsetPage offset(this, &m_working);
  CGpsSimulationPage simulation(this, &m_working);
  CGpsOutputPage output(this, &m_working);
  // The order of these calls is the order of the tabs, with Comm second when there is one.
  AddPage(&source);
  if (comm) AddPage(comm.get());
  AddPage(&quality);
  AddPage(&offset);
  AddPage(&simulation);
  AddPage(&output);
  const INT_PTR result = CCeSheet::DoModal();
  // The pages go with this call: the sheet forgets them.
  while (GetPageCount() > 0) RemovePage(0);
  // OK alone is not enough. When the values equal the reference, the settings are left untouched
  // and the caller gets 2, the same as after Cancel.
  if (result == IDOK && IsChanged()) {
    GetAppSettings()->m_gpsPort = m_working;
    return 1;
  }
  return 2;
}

// Compares field by field, so a new setting edited on a page must be added here: if it were the
// only change, OK would drop it. Doubles are compared exactly, but 0.0 and -0.0 count as equal, so
// the sign of a zero is not a change.
bool CGpsSettingsSheet::IsChanged() const {
  const CCommSettings& a = m_working;
  const CCommSettings& b = m_reference;
  return a.m_Source != b.m_Source || a.m_Port != b.m_Port || a.m_Baud != b.m_Baud || a.m_Parity != b.m_Parity ||
         a.m_WordSize != b.m_WordSize || a.m_StopBits != b.m_StopBits || a.m_WinSockIP != b.m_WinSockIP ||
         a.m_WinSockPort != b.m_WinSockPort || a.m_SimPattern != b.m_SimPattern || a.m_SimSpeed != b.m_SimSpeed ||
         a.m_SimSwath != b.m_SimSwath || a.m_SimClearLog != b.m_SimClearLog || a.m_OutputNMEA != b.m_OutputNMEA ||
         a.m_DoDebugLog != b.m_DoDebugLog || a.m_OutPort != b.m_OutPort || a.m_OutBaud != b.m_OutBaud ||
         a.m_OutParity != b.m_OutParity || a.m_OutWordSize != b.m_OutWordSize || a.m_OutStopBits != b.m_OutStopBits ||
         a.m_MinGPSQuality != b.m_MinGPSQuality || a.m_RecordOnlyWithMaxHDOP != b.m_RecordOnlyWithMaxHDOP ||
         a.m_MaxHDOP != b.m_MaxHDOP || a.m_CheckNmeaChecksum != b.m_CheckNmeaChecksum || a.m_HOffset != b.m_HOffset ||
         a.m_VOffset != b.m_VOffset || a.m_HOffsetDist != b.m_HOffsetDist || a.m_VOffsetDist != b.m_VOffsetDist ||
         a.m_AntennaHeight != b.m_AntennaHeight;
}
