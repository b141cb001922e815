/*
 * Lays out the guidance settings dialogs in code and moves their values between the controls and
 * the m_guidance part of the application settings. Each layout is a table given to a registrar at
 * start-up and again to CSettingsPage by the page's constructor. OnInitDialog fills the controls
 * from the settings, handlers adjust the enabled state or working copies, and StoreValues writes
 * the result back. Control ids are local to a page, so table, message map and methods must agree
 * on them. The lightbar page also sends brightness while it is edited, and the Beamrow page closes
 * and reopens its port around a save.
 */
#include "app/shell/settings/guidance_pages.h"

#include "app/shell/settings/comm_page.h"
#include "guidance/manager/guidance_manager.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "guidance/engine/lightbar_output.h"
#include "foundation/ui/dialog_styles.h"

using namespace settings_ui;

namespace {

constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// A drop-down list without an edit field, so the user can pick only entries the page added, and a
// selection carries the item data given with it.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// Controls with id -1 are not addressed again by the code. Label 202 has an id and no text because
// OnInitDialog puts the current length unit there.
const DialogTemplate kHeadlandsTemplate{IDD_HEADLANDS_ALERT, u"#18249:Holmtrack Settings", WS_POPUP, 156, 70,
                                        u"MS Sans Serif", 8,
                                        {
                                            {-1, kButton, BS_GROUPBOX, u"#18250:Headlands Alert", 4, 2, 148, 60},
                                            {101, kButton, kCheck, u"#18251:Display countdown to headlands", 10, 14, 140, 12},
                                            {201, kStatic, SS_LEFT, u"#18252:when within", 18, 30, 50, 10},
                                            {102, kEdit, kEditStyle, u"", 70, 28, 40, 12},
                                            {202, kStatic, SS_LEFT, u"", 114, 30, 36, 10},
                                            {103, kButton, kCheck, u"#18254:Audible alert", 18, 44, 130, 12},
                                        }};
// Objects at namespace scope in one file are built in the order they are defined, so a registrar
// has to stay below its template to receive a finished table.
DialogTemplateRegistrar g_headlands(kHeadlandsTemplate);

// WS_GROUP on 301 and 303 splits the four radio buttons into two independent pairs. Without it on
// 303, choosing an indicator movement would clear the choice of indicator size.
const DialogTemplate kDisplayTemplate{IDD_GUIDANCE_DISPLAY, u"#18249:Holmtrack Settings", WS_POPUP, 156, 130,
                                      u"MS Sans Serif", 8,
                                      {
                                          {-1, kButton, BS_GROUPBOX, u"#18270:Zoom level", 4, 2, 148, 26},
                                          {-1, kStatic, SS_LEFT, u"#18271:Look ahead", 10, 14, 50, 10},
                                          {101, kEdit, kEditStyle, u"", 64, 12, 40, 12},
                                          {201, kStatic, SS_LEFT, u"", 108, 14, 40, 10},
                                          {-1, kButton, BS_GROUPBOX, u"#18273:Indicator size", 4, 30, 148, 44},
                                          {301, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"", 10, 42, 12, 12},
                                          {102, kEdit, kEditStyle, u"", 24, 42, 40, 12},
                                          {202, kStatic, SS_LEFT, u"", 68, 44, 40, 10},
                                          {302, kButton, BS_AUTORADIOBUTTON, u"", 10, 58, 12, 12},
                                          {103, kEdit, kEditStyle | ES_NUMBER, u"", 24, 58, 40, 12},
                                          {203, kStatic, SS_LEFT, u"#18274:pixels", 68, 60, 40, 10},
                                          {-1, kButton, BS_GROUPBOX, u"#20000:Indicator movement", 4, 76, 148, 26},
                                          {303, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#20001:Moving", 10,
                                           88, 60, 12},
                                          {304, kButton, BS_AUTORADIOBUTTON, u"#20002:Stationary", 80, 88, 68, 12},
                                      }};
DialogTemplateRegistrar g_display(kDisplayTemplate);

// Two radio groups start at 201 (port source) and 205 (day or night). Field 207 is read-only: the
// level changes only through the spin control 208 and the two preset buttons, which keeps typed
// text out of it.
const DialogTemplate kLightbarTemplate{
    IDD_GUIDANCE_LIGHTBAR, u"#18249:Holmtrack Settings", WS_POPUP, 156, 140, u"MS Sans Serif", 8,
    {
        {-1, kButton, BS_GROUPBOX, u"#18263:Lightbar", 4, 2, 148, 130},
        {101, kButton, kCheck, u"#18264:External lightbar", 10, 12, 130, 12},
        {201, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#17204:Use GPS Comm Settings", 18, 26, 130, 12},
        {202, kButton, BS_AUTORADIOBUTTON, u"#18266:Comm port:", 18, 40, 56, 12},
        {203, kComboBox, kList, u"", 76, 39, 72, 80},
        {-1, kButton, BS_GROUPBOX, u"#18284:Brightness", 18, 54, 130, 30},
        {205, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#18285:Day", 24, 66, 36, 12},
        {206, kButton, BS_AUTORADIOBUTTON, u"#18286:Night", 62, 66, 40, 12},
        {207, kEdit, kEditStyle | ES_READONLY, u"", 104, 65, 24, 12},
        {208, kUpDown, 0, u"", 128, 65, 12, 12},
        {102, kButton, kCheck, u"#18267:On-Screen lightbar", 10, 92, 130, 12},
        {204, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18268:Settings", 18, 108, 60, 14},
    }};
DialogTemplateRegistrar g_lightbar(kLightbarTemplate);

// Builds the rows in a loop so that their number follows kLights. Light i uses label 4020 + i,
// edit kFirstValue + i and unit 4030 + i; with kFirstValue at 4011 the edits take 4011 to 4017.
// More than nine lights would make the edits run into the labels at 4020.
std::vector<DialogItem> OnScreenItems() {
  std::vector<DialogItem> items{
      {-1, kButton, BS_GROUPBOX, u"#18269:On-Screen Lightbar", 4, 2, 148, 102},
      {4001, kStatic, SS_LEFT, u"#10048955:Lights", 10, 12, 54, 10},
      {4002, kStatic, SS_LEFT, u"#10048956:Correction (L/R)", 64, 12, 84, 10},
  };
  for (int i = 0; i < COnScreenLightbarDlg::kLights; ++i) {
    // Rows are 11 units apart: the first is at 24 and the seventh at 24 + 6 * 11 = 90, ending at
    // 100, inside the group box that ends at 104. Another row would need a taller box and lower
    // check boxes.
    const int y = 24 + i * 11;
    items.push_back({4020 + i, kStatic, SS_LEFT, u"", 10, y + 1, 54, 10});
    items.push_back({COnScreenLightbarDlg::kFirstValue + i, kEdit, kEditStyle, u"", 64, y, 50, 10});
    items.push_back({4030 + i, kStatic, SS_LEFT, u"", 118, y + 1, 26, 10});
  }
  items.push_back({101, kButton, kCheck, u"#18280:Switch left and right lights", 6, 108, 146, 12});
  items.push_back({102, kButton, kCheck, u"#18288:Display Lightbar on the Map Tab", 6, 122, 146, 12});
  return items;
}
const DialogTemplate kOnScreenTemplate{IDD_ONSCREEN_LIGHTBAR, u"#18249:Holmtrack Settings", WS_POPUP, 156, 140,
                                       u"MS Sans Serif", 8, OnScreenItems()};
DialogTemplateRegistrar g_onScreen(kOnScreenTemplate);

// The two labels have ids, 1251 and 1252, so that OnUse can grey them together with their lists.
const DialogTemplate kBeamrowTemplate{IDD_BEAMROW_LIGHTBAR, u"#18293:Beamrow Lightbar", WS_POPUP, 156, 60,
                                      u"MS Sans Serif", 8,
                                      {
                                          {101, kButton, kCheck, u"#18294:Use Beamrow Lightbar", 6, 4, 146, 12},
                                          {1251, kStatic, SS_LEFT, u"#18295:Comm Port", 12, 22, 50, 10},
                                          {201, kComboBox, kList, u"", 70, 20, 80, 80},
                                          {1252, kStatic, SS_LEFT, u"#18296:Baud Rate", 12, 38, 50, 10},
                                          {202, kComboBox, kList, u"", 70, 36, 80, 80},
                                      }};
DialogTemplateRegistrar g_beamrow(kBeamrowTemplate);

// LBS_MULTIPLESEL lets several patterns be chosen independently. The list must stay without
// LBS_SORT, because an entry's position is also its bit in the stored mask.
const DialogTemplate kSwathTemplate{
    IDD_SWATH_PATTERNS, u"#18500:Swath Pattern List", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18501:Select displayed swath patterns", 4, 4, 148, 10},
        {101, kListBox, LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 16, 148, 108},
    }};
DialogTemplateRegistrar g_swath(kSwathTemplate);

CString Number(const char16_t* format, double value) {
  CString text;
  text.Format(format, value);
  return text;
}

CString Integer(long value) {
  CString text;
  text.Format(u"%ld", value);
  return text;
}

// The port lists of the lightbar pages, labelled with the ports' names.
void FillPorts(CWnd* dlg, int id, int first, int last) {
  CString names[kMaxComPorts];
  int defaultPort = 8;
  EnumerateComPorts(names, kMaxComPorts, defaultPort, 0);
  // The port number is stored as item data, so saving does not depend on the label's wording.
  // Ports at or beyond kMaxComPorts get an empty name instead of reading past the array.
  for (int port = first; port <= last; ++port)
    ComboAdd(dlg, id, PortLabel(port, port < kMaxComPorts ? names[port] : CString()), static_cast<DWORD_PTR>(port));
}

}  // namespace

// The page object is a temporary that lives until DoModal returns. A value outside the enumeration
// opens nothing and counts as cancelled.
INT_PTR ShowGuidanceSettingsPage(GuidanceSettingsPage page, CWnd* parent) {
  switch (page) {
    case GuidanceSettingsPage::kSwathPatterns: return CSwathPatternsDlg(parent).DoModal();
    case GuidanceSettingsPage::kIndicator: return CGuidanceDisplayPage(parent).DoModal();
    case GuidanceSettingsPage::kLightbar: return CGuidanceLightbarPage(parent).DoModal();
    case GuidanceSettingsPage::kHeadlands: return CHeadlandsAlertPage(parent).DoModal();
    case GuidanceSettingsPage::kBeamrow: return CBeamrowLightbarPage(parent).DoModal();
  }
  return IDCANCEL;
}

// ---- headlands --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHeadlandsAlertPage, CSettingsPage)
  ON_BN_CLICKED(101, OnCountdown)
END_MESSAGE_MAP()

CHeadlandsAlertPage::CHeadlandsAlertPage(CWnd* parent) : CSettingsPage(kHeadlandsTemplate, parent) {
  SetKeyboardCaption(102, u"#18252:when within");
}

BOOL CHeadlandsAlertPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CGuidanceSettings& g = GetAppSettings()->m_guidance;
  SetChecked(this, 101, g.m_HeadlandsCountdown);
  SetText(this, 102, Number(u"%0.1lf", g.m_HeadlandsDistance));
  SetChecked(this, 103, g.m_HeadlandsAudible);
  SetText(this, 202, LengthUnitName());
  // Called directly so that the distance and sound controls match the loaded check box before the
  // user has clicked anything.
  OnCountdown();
  return TRUE;
}

// Only greys the two dependent controls. Their contents stay, and StoreValues saves them even when
// the countdown is off, so the distance is still there when it is turned on again.
void CHeadlandsAlertPage::OnCountdown() {
  const bool on = IsChecked(this, 101);
  Enable(this, 102, on);
  Enable(this, 103, on);
}

void CHeadlandsAlertPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDV_NumberText(dx, 102, NumberText::kDecimal);
}

void CHeadlandsAlertPage::StoreValues() {
  CGuidanceSettings& g = GetAppSettings()->m_guidance;
  g.m_HeadlandsCountdown = IsChecked(this, 101);
  // Reads the text as shown, and OnInitDialog writes it with one decimal: a stored 12.34 appears
  // as 12.3, and that is the text parsed here.
  g.m_HeadlandsDistance = ParseDecimal(GetText(this, 102).GetString());
  g.m_HeadlandsAudible = IsChecked(this, 103);
}

// ---- guidance display -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGuidanceDisplayPage, CSettingsPage)
  ON_BN_CLICKED(301, OnSizeOption)
  ON_BN_CLICKED(302, OnSizeOption)
END_MESSAGE_MAP()

CGuidanceDisplayPage::CGuidanceDisplayPage(CWnd* parent) : CSettingsPage(kDisplayTemplate, parent) {
  SetKeyboardCaption(102, u"#18272:ft");
  SetKeyboardCaption(103, u"#1827:pixels");
}

BOOL CGuidanceDisplayPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CGuidanceSettings& g = GetAppSettings()->m_guidance;
  SetText(this, 101, Number(u"%0.2lf", g.GetLookAheadDist()));
  SetText(this, 102, Number(u"%0.2lf", g.GetIndicatorSizeDist()));
  SetText(this, 103, Integer(g.m_IndicatorSizePixels));
  // A stored option of 1 selects the size in pixels, and other values fall back to the size as a
  // distance. The movement choice below works the same way, with 1 for stationary.
  CheckRadioButton(301, 302, g.m_IndicatorSizeOption == 1 ? 302 : 301);
  CheckRadioButton(303, 304, g.m_IndicatorMovement == 1 ? 304 : 303);
  const CString unit = LengthUnitName();
  SetText(this, 201, unit);
  SetText(this, 202, unit);
  OnSizeOption();
  return TRUE;
}

// Leaves only the edit beside the chosen radio button enabled. Both sizes are still saved, so
// switching the option later brings back the other figure.
void CGuidanceDisplayPage::OnSizeOption() {
  Enable(this, 102, IsChecked(this, 301));
  Enable(this, 103, IsChecked(this, 302));
}

void CGuidanceDisplayPage::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDV_NumberText(dx, 101, NumberText::kDecimal);
  DDV_NumberText(dx, 102, NumberText::kDecimal);
  // Pixels are restricted to whole numbers, in line with ES_NUMBER on the edit and
  // ParseIntegerPart in StoreValues.
  DDV_NumberText(dx, 103, NumberText::kWhole);
}

void CGuidanceDisplayPage::StoreValues() {
  CGuidanceSettings& g = GetAppSettings()->m_guidance;
  g.m_LookAheadDist = ParseDecimal(GetText(this, 101).GetString());
  g.m_IndicatorSizeDist = ParseDecimal(GetText(this, 102).GetString());
  g.m_IndicatorSizePixels = ParseIntegerPart(GetText(this, 103).GetString());
  g.m_IndicatorSizeOption = IsChecked(this, 302) ? 1 : 0;
  g.m_IndicatorMovement = IsChecked(this, 304) ? 1 : 0;
}

// ---- lightbar ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGuidanceLightbarPage, CSettingsPage)
  ON_BN_CLICKED(101, ApplyEnableRules)
  ON_BN_CLICKED(102, ApplyEnableRules)
  ON_BN_CLICKED(201, ApplyEnableRules)
  ON_BN_CLICKED(202, ApplyEnableRules)
  ON_BN_CLICKED(205, OnDay)
  ON_BN_CLICKED(206, OnNight)
  ON_BN_CLICKED(204, OnOnScreenSettings)
  ON_NOTIFY(UDN_DELTAPOS, 208, OnSpin)
END_MESSAGE_MAP()

CGuidanceLightbarPage::CGuidanceLightbarPage(CWnd* parent) : CSettingsPage(kLightbarTemplate, parent) {
  const CGuidanceSettings& g = GetAppSettings()->m_guidance;
  m_brightness = g.m_ExternalLBBrightness;
  m_day = g.m_ExternalLBBrightnessDay;
  m_night = g.m_ExternalLBBrightnessNight;
}

BOOL CGuidanceLightbarPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CGuidanceSettings& g = GetAppSettings()->m_guidance;
  SetChecked(this, 101, g.m_ExternalLightbar);
  // Options 1 and 2 both appear as the GPS port choice, while StoreValues writes 1 for that choice
  // and 0 for a separate port. A stored 2 therefore becomes 1 after a save.
  const bool gpsComm = g.m_ExternalLBOptions == 1 || g.m_ExternalLBOptions == 2;
  CheckRadioButton(201, 202, gpsComm ? 201 : 202);
  // The list must be filled before ComboSelectData can find the entry whose item data is the
  // stored port.
  FillPorts(this, 203, 1, 9);
  ComboSelectData(this, 203, static_cast<DWORD_PTR>(g.m_ExternalLBCommPort));
  // The current level decides which preset is ticked: with day 8, night 3 and current 3, Night is.
  // If both presets are equal Day wins, and if neither matches both buttons stay clear.
  if (m_brightness == m_day) SetChecked(this, 205, true);
  else if (m_brightness == m_night) SetChecked(this, 206, true);
  SetChecked(this, 102, g.m_OnScreenLightbar);
  // Passing false fills in the number without sending it, so merely opening the page does not
  // touch the lightbar.
  ShowBrightness(false);
  ApplyEnableRules();
  return TRUE;
}

// Recomputes the enabled state from the check boxes and radio buttons, so one handler serves four
// controls in any order of clicks. The port list needs both the external lightbar and the separate
// port option; the on-screen settings button depends on its own check box alone.
void CGuidanceLightbarPage::ApplyEnableRules() {
  const bool external = IsChecked(this, 101);
  for (int id : {201, 202, 205, 206, 208}) Enable(this, id, external);
  Enable(this, 203, external && IsChecked(this, 202));
  Enable(this, 204, IsChecked(this, 102));
}

// Shows the working level and, if asked, passes it to the guidance manager at once so the user
// sees the effect while adjusting. Without a manager only the number changes.
void CGuidanceLightbarPage::ShowBrightness(bool send) {
  SetText(this, 207, Integer(m_brightness));
  if (!send) return;
  if (CGuidanceManager* manager = CGuidanceManager::GetInstance()) manager->SetLightbarBrightness(m_brightness);
}

// Makes the day level current. The Day button is ticked from then on, so later spin steps change
// m_day as well.
void CGuidanceLightbarPage::OnDay() {
  m_brightness = m_day;
  ShowBrightness(true);
}

void CGuidanceLightbarPage::OnNight() {
  m_brightness = m_night;
  ShowBrightness(true);
}

// Applies a spin step to the current level and to the ticked preset. The delta is subtracted, so
// -1 raises the level by one; at 10 the sum of 11 is cut back to 10, and the lower limit is 1. The
// zero result lets the control go on with its own position change.
void CGuidanceLightbarPage::OnSpin(NMHDR* header, LRESULT* result) {
  const auto* updown = reinterpret_cast<const NMUPDOWN*>(header);
  m_brightness -= updown->iDelta;
  if (m_brightness < 1) m_brightness = 1;
  if (m_brightness > 10) m_brightness = 10;
  // With neither preset ticked, the step changes the current level only and both presets keep
  // their values.
  if (IsChecked(this, 205)) m_day = m_brightness;
  else if (IsChecked(this, 206)) m_night = m_brightness;
  ShowBrightness(true);
  *result = 0;
}

void CGuidanceLightbarPage::OnOnScreenSettings() {
  COnScreenLightbarDlg dialog(this);
  dialog.DoModal();
}

void CGuidanceLightbarPage::StoreValues() {
  CGuidanceSettings& g = GetAppSettings()->m_guidance;
  g.m_ExternalLightbar = IsChecked(this, 101);
  g.m_ExternalLBOptions = IsChecked(this, 201) ? 1 : 0;
  g.m_ExternalLBBrightness = m_brightness;
  g.m_ExternalLBBrightnessDay = m_day;
  g.m_ExternalLBBrightnessNight = m_night;
  // With nothing selected in the list, the stored port is left as it was.
  if (ComboSelection(this, 203) >= 0) g.m_ExternalLBCommPort = static_cast<int>(ComboSelectedData(this, 203, 1));
  g.m_OnScreenLightbar = IsChecked(this, 102);
}

// ---- on-screen lightbar -----------------------------------------------------------------------

COnScreenLightbarDlg::COnScreenLightbarDlg(CWnd* parent) : CSettingsPage(kOnScreenTemplate, parent) {}

double COnScreenLightbarDlg::ToShown(int light, int stored) {
  if (stored == 0) return IsMetric() ? 25.0 * (light + 1) : light + 1.0;
  return IsMetric() ? stored / 1000.0 * 100.0 : stored / 1000.0;
}

int COnScreenLightbarDlg::ToStored(double shown) {
  const double value = IsMetric() ? shown / 100.0 : shown;
  // The cast cuts off toward zero, so the tiny push away from zero keeps a product that lands just
  // below a whole number from losing one. Thus 25 cm gives 250 and -1.25 ft gives -1250.
  return static_cast<int>(value * 1000.0 + (value >= 0 ? 1e-9 : -1e-9));
}

BOOL COnScreenLightbarDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CGuidanceSettings& g = GetAppSettings()->m_guidance;
  const CString unit = IsMetric() ? u"cm" : u"ft";
  for (int i = 0; i < kLights; ++i) {
    CString name;
    // The translated text serves as the format, so a translation has to keep its single %d. Lights
    // are numbered from 1 on screen and from 0 in the settings.
    name.Format(TranslateText(u"#10048957:Light %d"), i + 1);
    SetText(this, 4020 + i, name);
    SetText(this, kFirstValue + i, Number(u"%.2lf", ToShown(i, g.m_OnScreenLBLightOffset[i])));
    SetText(this, 4030 + i, unit);
  }
  SetChecked(this, 101, g.m_OnScreenLightbarSwitched);
  SetChecked(this, 102, g.m_OnScreenLightbar && g.m_OnScreenLightbarOnMap);
  return TRUE;
}

void COnScreenLightbarDlg::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  // Thresholds may be negative, hence the signed check here and the handling of both signs in
  // ToStored.
  for (int i = 0; i < kLights; ++i) DDV_NumberText(dx, kFirstValue + i, NumberText::kSignedDecimal);
}

void COnScreenLightbarDlg::StoreValues() {
  CGuidanceSettings& g = GetAppSettings()->m_guidance;
  for (int i = 0; i < kLights; ++i) g.m_OnScreenLBLightOffset[i] = ToStored(ParseDecimal(GetText(this, kFirstValue + i).GetString()));
  g.m_OnScreenLightbarSwitched = IsChecked(this, 101);
  g.m_OnScreenLightbarOnMap = IsChecked(this, 102);
}

// ---- Beamrow ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBeamrowLightbarPage, CSettingsPage)
  ON_BN_CLICKED(101, OnUse)
END_MESSAGE_MAP()

CBeamrowLightbarPage::CBeamrowLightbarPage(CWnd* parent) : CSettingsPage(kBeamrowTemplate, parent) {}

BOOL CBeamrowLightbarPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CGuidanceSettings& g = GetAppSettings()->m_guidance;
  SetChecked(this, 101, g.m_UseBeamrow);
  FillPorts(this, 201, 0, 9);
  // An extra entry beyond the numbered ports. Its item data 2002 lies outside 0 to 9, so it is
  // stored and selected again through the same port field without a special case.
  ComboAdd(this, 201, u"BSP2", 2002);
  ComboSelectData(this, 201, static_cast<DWORD_PTR>(g.m_BeamrowCommPort));
  // Each rate is both the label and the item data, so StoreValues gets the number without parsing
  // text.
  for (int baud : {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600})
    ComboAdd(this, 202, Integer(baud), static_cast<DWORD_PTR>(baud));
  ComboSelectData(this, 202, static_cast<DWORD_PTR>(g.m_BeamrowCommBaud));
  OnUse();
  return TRUE;
}

void CBeamrowLightbarPage::OnUse() {
  const bool on = IsChecked(this, 101);
  for (int id : {201, 202, 1251, 1252}) Enable(this, id, on);
}

void CBeamrowLightbarPage::StoreValues() {
  // The port is closed before its number and rate change. AfterSave opens it again only if the
  // lightbar is in use, so clearing the check box leaves it closed.
  CloseLightbarPort();
  CGuidanceSettings& g = GetAppSettings()->m_guidance;
  g.m_UseBeamrow = IsChecked(this, 101);
  g.m_BeamrowCommPort = static_cast<int>(ComboSelectedData(this, 201, g.m_BeamrowCommPort));
  g.m_BeamrowCommBaud = static_cast<int>(ComboSelectedData(this, 202, g.m_BeamrowCommBaud));
}

// Looks at the setting that StoreValues wrote, not at the check box. A failed open only brings up
// a message; the saved choices are not undone here.
void CBeamrowLightbarPage::AfterSave() {
  if (GetAppSettings()->m_guidance.m_UseBeamrow && !OpenLightbarPort())
    Message(this, u"Unable to open the Beamrow lightbar port.", u"#18293:Beamrow Lightbar", MB_OK | MB_ICONEXCLAMATION);
}

// ---- swath patterns ---------------------------------------------------------------------------

CSwathPatternsDlg::CSwathPatternsDlg(CWnd* parent) : CSettingsPage(kSwathTemplate, parent) {}

BOOL CSwathPatternsDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  CGuidanceManager* manager = CGuidanceManager::GetInstance();
  // Without a manager there are no patterns to list. The list stays empty, and StoreValues then
  // leaves the stored mask alone.
  if (!manager) return TRUE;
  const int mask = GetAppSettings()->m_guidance.m_SwathPatterns;
  int index = 0;
  for (const SwathPatternEntry& pattern : manager->GetSwathPatterns()) {
    SendDlgItemMessage(101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pattern.name.GetString()));
    SendDlgItemMessage(101, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<int>(pattern.modeBit));
    // Bit i of the mask belongs to the i-th pattern in the manager's order, so a mask of 5 selects
    // the first and third. Stopping before bit 31 keeps the shift within a positive int.
    if (index < 31 && (mask & (1 << index))) SendDlgItemMessage(101, LB_SETSEL, TRUE, index);
    ++index;
  }
  return TRUE;
}

// Merges the selection into the stored mask instead of building a new one. With a mask of 11 (bits
// 0, 1 and 3) and two listed patterns of which only the first is selected, bit 1 is cleared and
// bit 3 kept, giving 9.
void CSwathPatternsDlg::StoreValues() {
  const int count = static_cast<int>(SendDlgItemMessage(101, LB_GETCOUNT));
  if (count <= 0 && !CGuidanceManager::GetInstance()) return;
  // Bits beyond the list's entries (patterns this manager does not offer)
  // are kept as they were; only the listed entries' bits are set here.
  int mask = GetAppSettings()->m_guidance.m_SwathPatterns;
  for (int i = 0; i < count && i < 31; ++i) {
    // LB_GETSEL returns a positive value for a selected entry, zero for an unselected one and a
    // negative one on error, so an error counts as not selected.
    if (SendDlgItemMessage(101, LB_GETSEL, static_cast<WPARAM>(i)) > 0) mask |= 1 << i;
    else mask &= ~(1 << i);
  }
  GetAppSettings()->m_guidance.m_SwathPatterns = mask;
}
