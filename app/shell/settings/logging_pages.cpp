/*
 * Moves the logging settings between the application's settings object and the controls of six
 * dialog pages. Each page is laid out by a template in the first half. Where a page has members,
 * its constructor copies the settings into them, DoDataExchange carries them to and from the
 * controls, and StoreValues writes them back, so the exchange must have read the controls before
 * StoreValues runs. The advanced and export pages have no members: OnInitDialog fills the controls
 * and StoreValues reads them directly, which needs the window to exist still. Handlers that enable
 * or disable dependent controls are also called once from OnInitDialog, so the first display obeys
 * the same rules as later taps.
 */
#include "app/shell/settings/logging_pages.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"

using namespace settings_ui;

namespace {

// An auto check box toggles itself before its click is reported, so the click handlers below read
// the new state and never flip it themselves.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// Leaves out ES_NUMBER, which would refuse a decimal point while typing. The fields that add it
// accept typed digits only.
constexpr DWORD kNumberEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// Labels with id -1 are never addressed by the code. 202 and 205 start empty because OnInitDialog
// writes the unit into them.
const DialogTemplate kAutoTemplate{IDD_AUTO_LOGGING, u"#10201:Auto", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"#10202:Min. Time", 6, 8, 56, 10},
                                       {101, kEdit, kNumberEdit, u"", 64, 6, 44, 12},
                                       {-1, kStatic, SS_LEFT, u"#10203:seconds", 112, 8, 40, 10},
                                       {-1, kStatic, SS_LEFT, u"#10204:Min. Distance", 6, 24, 56, 10},
                                       {102, kEdit, kNumberEdit | ES_NUMBER, u"", 64, 22, 44, 12},
                                       {202, kStatic, SS_LEFT, u"", 112, 24, 40, 10},
                                       {104, kButton, kCheck | BS_MULTILINE, u"#10207:Auto-close boundaries within", 6,
                                        40, 146, 12},
                                       {105, kEdit, kNumberEdit | ES_NUMBER, u"", 64, 54, 44, 12},
                                       {205, kStatic, SS_LEFT, u"", 112, 56, 40, 10},
                                       {106, kButton, kCheck, u"#20013:Show Flag/Marker Button", 6, 74, 146, 12},
                                   }};
// Must stay below its template: objects in one source file are initialised in the order they are
// defined, and the registrar takes the finished template. The same holds for each pair that
// follows.
DialogTemplateRegistrar g_auto(kAutoTemplate);

// The three direction buttons need consecutive ids, since CheckRadioButton clears the whole range
// 201 to 203 before it sets one. WS_GROUP on the first opens their group.
const DialogTemplate kOffsetTemplate{IDD_OFFSET, u"#11001:Offset", WS_POPUP, 156, 110, u"MS Sans Serif", 8,
                                     {
                                         {-1, kButton, BS_GROUPBOX, u"#11008:Horizontal Offset", 4, 4, 148, 62},
                                         {101, kEdit, kNumberEdit, u"", 10, 16, 50, 12},
                                         {102, kStatic, SS_LEFT, u"", 64, 18, 40, 10},
                                         {201, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#11003:Left", 10, 32,
                                          60, 12},
                                         {202, kButton, BS_AUTORADIOBUTTON, u"#11004:Right", 80, 32, 60, 12},
                                         {203, kButton, BS_AUTORADIOBUTTON, u"#11005:No Offset", 10, 48, 100, 12},
                                         {-1, kStatic, SS_LEFT, u"#11007:Receiver Height", 6, 74, 70, 10},
                                         {103, kEdit, kNumberEdit | ES_NUMBER, u"", 80, 72, 44, 12},
                                         {104, kStatic, SS_LEFT, u"", 128, 74, 26, 10},
                                     }};
DialogTemplateRegistrar g_offset(kOffsetTemplate);

// 101 and the three boxes 104 to 106 are never visible together; OnInitDialog picks one set. 102
// and 103 are there in both cases.
const DialogTemplate kSampleIdsTemplate{
    IDD_SAMPLE_IDS, u"#18087:Sample IDs", WS_POPUP, 156, 110, u"MS Sans Serif", 8,
    {
        {101, kButton, kCheck, u"#18088:Log Sample IDs by default", 6, 6, 146, 12},
        {102, kButton, kCheck, u"#10303:Check for Unique IDs", 6, 20, 146, 12},
        {103, kButton, kCheck | BS_MULTILINE, u"#10054574:Confirm/display Sample IDs when logging", 6, 34, 146, 16, 0,
         true},
        {104, kButton, kCheck | BS_MULTILINE, u"#10054575:Renumber Target Sample IDs when a point is deleted", 6, 52,
         146, 18},
        {105, kButton, kCheck, u"#10054576:Show navigation path", 6, 72, 146, 12},
        {106, kButton, kCheck, u"#10054577:Continuous Sample IDs", 6, 86, 146, 12},
    }};
DialogTemplateRegistrar g_sampleIds(kSampleIdsTemplate);

// The order of radio buttons 201 to 203 is part of the stored format: the setting holds the
// button's distance from 201, so renumbering them changes the meaning of saved values.
const DialogTemplate kAdvancedLoggingTemplate{
    IDD_ADVANCED_LOGGING, u"#15701:Advanced Logging Options", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    {
        {101, kButton, kCheck, u"#15702:Allow Suspended Logs", 6, 6, 146, 12},
        {102, kButton, kCheck, u"#15703:Enter Attributes Before Logging", 6, 20, 146, 12},
        {103, kButton, kCheck, u"#15704:Default Attributes to Previous Log", 6, 34, 146, 12},
        {104, kButton, kCheck, u"#15705:Enable Implement Switch", 6, 50, 146, 12},
        {201, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#15706:Comm Port:", 14, 64, 60, 12},
        {301, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 80, 63, 60, 80},
        {202, kButton, BS_AUTORADIOBUTTON, u"#15707:Use GPS Comm Settings", 14, 78, 130, 12},
        {203, kButton, BS_AUTORADIOBUTTON, u"#17531:KXB", 14, 92, 130, 12},
        {105, kButton, kCheck, u"#18244:Reverse Implement Switch Logic", 14, 108, 138, 12},
    }};
DialogTemplateRegistrar g_advancedLogging(kAdvancedLoggingTemplate);

const DialogTemplate kJobSettingsTemplate{IDD_JOB_SETTINGS, u"#10054618:Job Settings", WS_POPUP, 156, 40,
                                          u"MS Sans Serif", 8,
                                          {
                                              {101, kButton, kCheck, u"#10054619:Complete jobs automatically", 6, 6, 146, 12},
                                              {102, kButton, kCheck, u"#10054620:Confirm job quantities", 6, 20, 146, 12},
                                          }};
DialogTemplateRegistrar g_jobSettings(kJobSettingsTemplate);

// The three radio ids are neither consecutive nor ascending, so this page works through the
// kAskIds table and not through CheckRadioButton.
const DialogTemplate kFileExportTemplate{
    IDD_FILE_EXPORT, u"#14701:File Export", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#14707:When closing log files...", 4, 4, 148, 52},
        {1339, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#14702:ALWAYS export the log file.", 10, 15, 138,
         12},
        {1335, kButton, BS_AUTORADIOBUTTON, u"#14703:NEVER export the log file.", 10, 28, 138, 12},
        {1334, kButton, BS_AUTORADIOBUTTON, u"#14704:ASK each time a log is saved.", 10, 41, 138, 12},
        {-1, kButton, BS_GROUPBOX, u"#14708:Default Export Types", 4, 60, 148, 66},
        {1338, kButton, kCheck, u"#14705:Arcview Shape File (shp)", 10, 71, 138, 12},
        {1337, kButton, kCheck, u"#14706:MapInfo Interchange File (mif)", 10, 84, 138, 12},
        {1340, kButton, kCheck, u"#18170:GPL File (gpl)", 10, 97, 138, 12},
        {1341, kButton, kCheck, u"#18171:Generic Text Export", 10, 110, 138, 12, 0, true},
    }};
DialogTemplateRegistrar g_fileExport(kFileExportTemplate);

}  // namespace

// ---- auto -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAutoLoggingPage, CSettingsPage)
  ON_BN_CLICKED(104, OnAutoClose)
END_MESSAGE_MAP()

CAutoLoggingPage::CAutoLoggingPage(CWnd* parent) : CSettingsPage(kAutoTemplate, parent) {
  // Field 105 has no label of its own on the page, so it is given the text of check box 104 as its
  // caption.
  SetKeyboardCaption(105, u"#10207:Auto-close boundaries within");
  const CAppSettings& s = *GetAppSettings();
  m_time = s.m_logging.m_RecordingTime;
  m_dist = s.m_logging.m_RecordingDist;
  m_autoClose = s.m_logging.m_AutoCloseDist;
  // There is no separate on/off setting: a stored distance of 0 means off. A stored 25 ticks the
  // box, a stored 0 leaves it clear.
  m_autoCloseOn = m_autoClose != 0 ? 1 : 0;
  m_useFlags = s.m_userPrefs.m_UseFlags ? 1 : 0;
}

// The base call comes first because OnAutoClose reads box 104, which must already show
// m_autoCloseOn by then.
BOOL CAutoLoggingPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CString unit = UnitLabel(u"#10004501:meters", u"#10004502:feet");
  SetText(this, 202, unit);
  SetText(this, 205, unit);
  OnAutoClose();
  return TRUE;
}

// Only the enabled state changes. The number stays in the field, so clearing the box and ticking
// it again brings the same distance back.
void CAutoLoggingPage::OnAutoClose() { Enable(this, 105, IsChecked(this, 104)); }

// Runs in both directions, from members to controls and back. Each range check follows the
// exchange of its own field, so that it tests the value just read.
void CAutoLoggingPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Text(dx, 101, m_time);
  ValidateDoubleRange(dx, m_time, 0, 9999.9);
  DDX_Text(dx, 102, m_dist);
  ValidateDoubleRange(dx, m_dist, 0, 9999.9);
  DDX_Check(dx, 104, m_autoCloseOn);
  DDX_Text(dx, 105, m_autoClose);
  DDX_Check(dx, 106, m_useFlags);
}

void CAutoLoggingPage::StoreValues() {
  CAppSettings& s = *GetAppSettings();
  s.m_logging.m_RecordingTime = m_time;
  s.m_logging.m_RecordingDist = m_dist;
  // Clearing the box discards the distance: with 25 in the field and the box clear, 0 is stored,
  // and the page next opens with the box clear and 0 in the field.
  s.m_logging.m_AutoCloseDist = m_autoCloseOn ? m_autoClose : 0.0;
  s.m_userPrefs.m_UseFlags = m_useFlags != 0;
}

// ---- offset -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COffsetPage, CSettingsPage)
  ON_BN_CLICKED(201, OnDirection)
  ON_BN_CLICKED(202, OnDirection)
  ON_BN_CLICKED(203, OnDirection)
END_MESSAGE_MAP()

COffsetPage::COffsetPage(CWnd* parent) : CSettingsPage(kOffsetTemplate, parent) {
  // The page labels this field Receiver Height, while its keyboard caption calls it Vertical
  // Offset. Both mean the value kept in m_ElevOffsetDist.
  SetKeyboardCaption(103, u"#11009:Vertical Offset");
  SetKeyboardCaption(101, u"#11008:Horizontal Offset");
  m_dist = GetAppSettings()->m_logging.m_OffsetDist;
  m_elev = GetAppSettings()->m_logging.m_ElevOffsetDist;
}

BOOL COffsetPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CString unit = UnitLabel(u"#10004901:meters", u"#10004902:feet");
  SetText(this, 102, unit);
  SetText(this, 104, unit);
  const int dir = GetAppSettings()->m_logging.m_OffsetDir;
  // Direction 1 selects Left and 2 selects Right. Any other stored value, 0 included, falls
  // through to No Offset, so one button is set whatever was stored.
  CheckRadioButton(201, 203, dir == 1 ? 201 : dir == 2 ? 202 : 203);
  // Called by hand because setting a radio button from code sends no click notification.
  OnDirection();
  return TRUE;
}

// No Offset greys only the horizontal distance and its unit. The receiver height applies whichever
// direction is chosen, so it stays open.
void COffsetPage::OnDirection() {
  const bool none = IsChecked(this, 203);
  Enable(this, 101, !none);
  Enable(this, 102, !none);
}

void COffsetPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Text(dx, 101, m_dist);
  ValidateDoubleRange(dx, m_dist, 0, 9999.9);
  DDX_Text(dx, 103, m_elev);
}

// The distance is stored even with No Offset, so it is offered again when a side is chosen later.
// Code that uses it must therefore look at m_OffsetDir too, where 0 means no offset. The direction
// has no member and is read straight from the buttons.
void COffsetPage::StoreValues() {
  CLogSettings& log = GetAppSettings()->m_logging;
  log.m_OffsetDist = m_dist;
  log.m_ElevOffsetDist = m_elev;
  log.m_OffsetDir = IsChecked(this, 201) ? 1 : IsChecked(this, 202) ? 2 : 0;
}

// ---- sample ids -------------------------------------------------------------------------------

CSampleIdsPage::CSampleIdsPage(CWnd* parent) : CSettingsPage(kSampleIdsTemplate, parent) {
  const CAppSettings& s = *GetAppSettings();
  m_use = s.m_logging.m_UseSampleID;
  m_unique = s.m_logging.m_UniqueSampleID;
  m_confirm = s.m_logging.m_ConfirmSampleID;
  m_renumber = s.m_logging.m_AutoRenumber;
  m_showPath = s.m_logging.m_ShowWaypointPath;
  // This one value belongs to the sample grid settings, not to the logging settings; StoreValues
  // has to return it to the same place.
  m_continuous = s.m_sampleGrid.m_ContinuousIDs;
}

// With the attribute mapping module on, 101 is hidden and 104 to 106 appear; with it off, the
// reverse.
BOOL CSampleIdsPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const bool attributes = IsAttributeMappingModuleOn();
  Show(this, 101, !attributes);
  for (int id : {104, 105, 106}) Show(this, id, attributes);
  return TRUE;
}

// Hidden boxes are exchanged as well. They keep the state loaded into them, so confirming the page
// writes back their stored values unchanged.
void CSampleIdsPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Check(dx, 101, m_use);
  DDX_Check(dx, 102, m_unique);
  DDX_Check(dx, 103, m_confirm);
  DDX_Check(dx, 104, m_renumber);
  DDX_Check(dx, 105, m_showPath);
  DDX_Check(dx, 106, m_continuous);
}

// The members are int because DDX_Check works on an int; the comparison with 0 turns each into the
// bool that is stored.
void CSampleIdsPage::StoreValues() {
  CAppSettings& s = *GetAppSettings();
  s.m_logging.m_UseSampleID = m_use != 0;
  s.m_logging.m_UniqueSampleID = m_unique != 0;
  s.m_logging.m_ConfirmSampleID = m_confirm != 0;
  s.m_logging.m_AutoRenumber = m_renumber != 0;
  s.m_logging.m_ShowWaypointPath = m_showPath != 0;
  s.m_sampleGrid.m_ContinuousIDs = m_continuous != 0;
}

// ---- advanced logging -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAdvancedLoggingPage, CSettingsPage)
  ON_BN_CLICKED(104, ApplySwitchRule)
  ON_BN_CLICKED(201, OnRadio)
  ON_BN_CLICKED(202, OnRadio)
  ON_BN_CLICKED(203, OnRadio)
END_MESSAGE_MAP()

CAdvancedLoggingPage::CAdvancedLoggingPage(CWnd* parent) : CSettingsPage(kAdvancedLoggingTemplate, parent) {}

// The controls are the only state of this page. The order matters: box 104 and the radio buttons
// must be set before ApplySwitchRule, which derives the enabled states from them.
BOOL CAdvancedLoggingPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CLogSettings& log = GetAppSettings()->m_logging;
  const bool attributes = IsAttributeMappingModuleOn();
  // Without the module these three start clear whatever is stored, and StoreValues later writes
  // what the boxes show at that time.
  SetChecked(this, 101, attributes && log.m_StackLogs);
  SetChecked(this, 102, attributes && log.m_AttrBeforeLog);
  SetChecked(this, 103, attributes && log.m_DefaultAttrToPrevLog);
  // Only 101 is handled here, because ApplySwitchRule sets the enabled state of 102 and 103
  // further down and would override anything done to them now.
  if (!attributes) Enable(this, 101, false);
  SetChecked(this, 104, log.m_ImpSwitchEnabled);
  SetChecked(this, 105, log.m_ImpSwitchRevLogic);
  // The port number travels as the entry's data, so selecting and storing go by number and do not
  // depend on the entry's position or label.
  for (int port = 1; port <= 9; ++port) ComboAdd(this, 301, PortLabel(port, CString()), static_cast<DWORD_PTR>(port));
  ComboSelectData(this, 301, static_cast<DWORD_PTR>(log.m_ImpSwitchPort));
  const int input = log.m_ImpSwitchOnGPS;
  // A stored 2 selects button 203. A value outside 0 to 2 selects none, which StoreValues takes as
  // a reason to leave the setting alone.
  if (input >= 0 && input <= 2) CheckRadioButton(201, 203, 201 + input);
  ApplySwitchRule();
  return TRUE;
}

// Turning the implement switch on ticks 102 and 103 and locks them. Turning it off unlocks them
// but leaves them ticked; their earlier state is not remembered.
void CAdvancedLoggingPage::ApplySwitchRule() {
  const bool on = IsChecked(this, 104);
  if (on) {
    SetChecked(this, 102, true);
    SetChecked(this, 103, true);
  }
  Enable(this, 102, !on);
  Enable(this, 103, !on);
  for (int id : {201, 202, 203, 105}) Enable(this, id, on);
  // Must come last, because the port list depends on box 104 as well as on the radio choice.
  OnRadio();
}

// The port list is usable only while the switch is enabled and takes its input from a comm port of
// its own, so both conditions are tested on every call.
void CAdvancedLoggingPage::OnRadio() { Enable(this, 301, IsChecked(this, 104) && IsChecked(this, 201)); }

void CAdvancedLoggingPage::StoreValues() {
  CLogSettings& log = GetAppSettings()->m_logging;
  log.m_StackLogs = IsChecked(this, 101);
  log.m_AttrBeforeLog = IsChecked(this, 102);
  log.m_DefaultAttrToPrevLog = IsChecked(this, 103);
  log.m_ImpSwitchEnabled = IsChecked(this, 104);
  log.m_ImpSwitchRevLogic = IsChecked(this, 105);
  // GetCheckedRadioButton returns 0 when no button is set, and the stored input is then kept.
  // Button 202, for example, is stored as 1.
  const int radio = GetCheckedRadioButton(201, 203);
  if (radio) log.m_ImpSwitchOnGPS = radio - 201;
  // The stored port doubles as the default, so a list without a selection leaves it unchanged.
  // Disabled controls can still be read, so the port survives while another input is in use.
  log.m_ImpSwitchPort = static_cast<int>(ComboSelectedData(this, 301, log.m_ImpSwitchPort));
}

// ---- job settings -----------------------------------------------------------------------------

CJobSettingsPage::CJobSettingsPage(CWnd* parent) : CSettingsPage(kJobSettingsTemplate, parent) {
  m_autoComplete = GetAppSettings()->m_userPrefs.m_AutoCompleteJobs;
  m_confirmQtys = GetAppSettings()->m_userPrefs.m_ConfirmJobQtys;
}

// Both boxes pass through int members. StoreValues reads only those members, never the controls.
void CJobSettingsPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Check(dx, 101, m_autoComplete);
  DDX_Check(dx, 102, m_confirmQtys);
}

void CJobSettingsPage::StoreValues() {
  GetAppSettings()->m_userPrefs.m_AutoCompleteJobs = m_autoComplete != 0;
  GetAppSettings()->m_userPrefs.m_ConfirmJobQtys = m_confirmQtys != 0;
}

// ---- file export ------------------------------------------------------------------------------

namespace {
// Ties a check box to the bit that stands for it in m_ExportType.
struct ExportBox {
  int id;
  int bit;
};
// Each box has a bit of its own, so the types combine freely: 1338 and 1340 ticked give 1 + 4 = 5.
// The bits are stored, so a new type needs an unused one.
constexpr ExportBox kExportBoxes[] = {{1338, 1}, {1337, 2}, {1340, 4}, {1341, 8}};
// The position in this table is the stored value: 0 always exports, 1 never does and 2 asks.
// Reordering it would change the meaning of saved settings.
constexpr int kAskIds[] = {1339, 1335, 1334};
}  // namespace

CFileExportPage::CFileExportPage(CWnd* parent) : CSettingsPage(kFileExportTemplate, parent) {}

BOOL CFileExportPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CUserPrefs& p = GetAppSettings()->m_userPrefs;
  // The range test also protects the table index. With a value outside 0 to 2 no radio button is
  // set.
  if (p.m_AskExport >= 0 && p.m_AskExport <= 2) SetChecked(this, kAskIds[p.m_AskExport], true);
  for (const ExportBox& b : kExportBoxes) SetChecked(this, b.id, (p.m_ExportType & b.bit) != 0);
  return TRUE;
}

void CFileExportPage::StoreValues() {
  CUserPrefs& p = GetAppSettings()->m_userPrefs;
  // If no button is set, the loop assigns nothing and the earlier choice remains.
  for (int i = 0; i < 3; ++i)
    if (IsChecked(this, kAskIds[i])) p.m_AskExport = i;
  // Built from zero, not from the old value, so that clearing a box really removes its bit.
  int mask = 0;
  for (const ExportBox& b : kExportBoxes)
    if (IsChecked(this, b.id)) mask |= b.bit;
  p.m_ExportType = mask;
}
